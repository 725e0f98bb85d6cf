// Output names: member names mapped to safe paths under the destination, 8.3 names on
// short-name volumes, the name character sets (OEM, UTF-8 flag, Unicode Path field), and
// the file restore (times, attributes, replacing read-only files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/unpack_fixture.h"
#include "unpack/engine.h"

namespace {

using Records = std::vector<std::string>;

// Method 0 stores the bytes as they are, so these tests don't depend on inflating. Fields not set
// here keep ZipMember's defaults, and the tests change them on the returned member where a case
// needs it.
ZipMember Named(const std::string& name, const std::string& data = "x") {
  ZipMember m;
  m.name = name;
  m.data = data;
  m.method = 0;
  return m;
}

// The drive's host folder tree below C:\out, and whatever else appeared on C:.
TEST_F(UnpackTest, MemberNamesNeverLeadOutOfTheDestination) {
  // The expected paths show that parent steps are dropped, not resolved: a/../../b.txt keeps its a
  // and becomes a/b.txt. A backslash separates components just as a slash does. The characters : ?
  // * turn into underscores, while control characters vanish. A version suffix goes when it is a
  // semicolon and digits (;3), but ;v2.txt stays.
  struct Case {
    std::string name;
    std::string expected;  // path below C:\out, "" when nothing is written
  } cases[] = {
      {"../x.txt", "x.txt"},
      {"../../../../etc/evil.txt", "etc/evil.txt"},
      {"a/../../b.txt", "a/b.txt"},
      {"/abs/path.txt", "abs/path.txt"},
      {"C:/Windows/win.ini", "C_/Windows/win.ini"},
      {"sub/..\\..\\..\\esc.txt", "sub/esc.txt"},
      {"x?y*z.txt", "x_y_z.txt"},
      {"readme.txt;3", "readme.txt"},
      {"keep;v2.txt", "keep;v2.txt"},
      {"ctl\x01\x1F" "chars.txt", "ctlchars.txt"},
      {"./dot/./file.txt", "dot/file.txt"},
  };
  std::vector<ZipMember> members;
  // The data of a member is its own expected path, and no two of those are equal, so a file
  // written under another case's name fails the comparison too.
  for (const Case& c : cases) members.push_back(Named(c.name, c.expected));
  PutArchive("C:\\names.zup", ZipBuild(members));
  EXPECT_EQ(Unpack("C:\\names.zup", "C:\\out"), kUnpackOk);
  for (const Case& c : cases) {
    std::string win = "C:\\out\\" + c.expected;
    for (char& ch : win) {
      if (ch == '/') ch = '\\';
    }
    EXPECT_EQ(FileOnC(win), c.expected) << c.name;
  }
  // Nothing but the archive and the destination on C: (besides what the prefix made).
  for (const auto& entry : std::filesystem::directory_iterator(DriveC())) {
    // This looks at the top level of the drive. Had ../x.txt been resolved from C:\out, its file
    // would lie here as C:\x.txt.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "out" || name == "names.zup" || name == "ProgramData" || name == "users" ||
                name == "windows" || name == "Documents and Settings")
        << name;
  }
}

TEST_F(UnpackTest, LongNamesAreCutAndOverLongPathsRefused) {
  const std::string longName(300, 'n');
  const std::string deep = std::string(150, 'd') + "/" + std::string(100, 'e') + "/f.txt";  // 258 characters
  PutArchive("C:\\long.zup", ZipBuild({Named(longName, "long"), Named(deep, "deep"), Named("ok.txt", "ok")}));
  const int r = Unpack("C:\\long.zup", "C:\\out");
  EXPECT_EQ(r, kUnpackArchiveErrors);  // the cut name (a remark) and the path that cannot be made
  // The name is cut to 259 characters, the path (root included) to 259 as well.
  const std::string expected = std::string("C:\\out\\") + std::string(259 - 7, 'n');
  EXPECT_EQ(FileOnC(expected), "long");
  // This is the last member, so finding it shows that a refused path does not end the run.
  EXPECT_EQ(FileOnC("C:\\out\\ok.txt"), "ok");
}

// A member whose local header has an empty name writes nothing. The buffer its name would
// be read into still held the previous member's output path, which was once taken as the
// name, writing the file again below the destination under C_\out.
TEST_F(UnpackTest, AnEmptyLocalNameWritesNothing) {
  std::vector<ZipMember> m = {Named("a.txt", "a"), Named("b.txt", "b"), Named("c.txt", "c")};
  // The emptied name sits between two ordinary members: a.txt has been written before it, and
  // c.txt must still be written after it.
  m[1].localName = "";
  PutArchive("C:\\empty.zup", ZipBuild(m));
  EXPECT_EQ(Unpack("C:\\empty.zup", "C:\\out"), kUnpackArchiveErrors);
  EXPECT_EQ(FileOnC("C:\\out\\a.txt"), "a");
  EXPECT_EQ(FileOnC("C:\\out\\c.txt"), "c");
  EXPECT_FALSE(ExistsOnC("C:\\out\\b.txt"));
  EXPECT_FALSE(ExistsOnC("C:\\out\\C_"));
}

TEST_F(UnpackTest, FoldersAreRecordedAsTheyAreCreated) {
  // Making this folder also makes C:\out, so neither may appear among the records below; F records
  // stand for folders that the run itself created.
  std::filesystem::create_directories(HostPath("C:\\out\\exists"));
  std::vector<ZipMember> m = {Named("a/b/c.txt", "c"), Named("a/b/d.txt", "d"), Named("exists/"), Named("new/")};
  // 0x10 is the DOS directory attribute, given here to the two names that end in a slash.
  m[2].externalAttributes = 0x10;
  m[3].externalAttributes = 0x10;
  PutArchive("C:\\tree.zup", ZipBuild(m));
  OpenLog();
  EXPECT_EQ(Unpack("C:\\tree.zup", "C:\\out"), kUnpackOk);
  // a and a/b are recorded once although two members lie in them, and each parent comes before
  // what it holds. Folder records keep the archive's slash after the destination, while file
  // records use backslashes throughout; a reader of the log has to take both.
  EXPECT_EQ(LogRecords(), (Records{"FC:\\out/a", "FC:\\out/a/b", "DC:\\out\\a\\b\\c.txt",
                                   "DC:\\out\\a\\b\\d.txt", "FC:\\out/new"}));
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C:\\out\\new")));
}

TEST_F(UnpackTest, BackslashSeparatedNamesMakeFoldersWithARemark) {
  PutArchive("C:\\dos.zup", ZipBuild({Named("dir\\sub\\file.txt", "f")}));
  // With no slash in the name at all, the backslashes count as separators and earn a remark. The
  // name sub/..\..\..\esc.txt in the first test, which has a slash too, is expected to pass
  // without one.
  EXPECT_EQ(Unpack("C:\\dos.zup", "C:\\out"), kUnpackRemark);
  EXPECT_EQ(FileOnC("C:\\out\\dir\\sub\\file.txt"), "f");
}

TEST_F(UnpackTest, RootsOfDrivesAndTheCurrentFolder) {
  PutArchive("C:\\r.zup", ZipBuild({Named("root.txt", "r")}));
  OpenLog();
  // This destination already ends in its separator, and the record must not show a second one.
  EXPECT_EQ(Unpack("C:\\r.zup", "C:\\"), kUnpackOk);
  EXPECT_EQ(FileOnC("C:\\root.txt"), "r");
  std::filesystem::create_directories(HostPath("C:\\cwd"));
  SetCurrentDirectoryA("C:\\cwd");
  // A drive letter without a backslash means the current folder of that drive, here C:\cwd. The
  // record keeps that form, C:.\root.txt, so it says where the file is only while the current
  // folder is known.
  EXPECT_EQ(Unpack("C:\\r.zup", "C:"), kUnpackOk);
  EXPECT_EQ(FileOnC("C:\\cwd\\root.txt"), "r");
  EXPECT_EQ(LogRecords(), (Records{"DC:\\root.txt", "DC:.\\root.txt"}));
}

TEST_F(UnpackTest, ShortNameVolumesGetEightDotThreeNames) {
  // 12 is the length of an 8.3 name: 8 characters, the dot and 3 more. This limit is what switches
  // the engine to short names for a destination on C:.
  SetVolumes("# test volumes\nc: maxname=12 label=GAMECD fs=CDFS\n");
  const char* names[] = {"LongFilename.text", "archive.tar.gz", ".profile", "index_of_files", "contents",
                         "my dir/a b.txt"};
  const char* expected[] = {"LongFile.tex", "archive_.gz", "_.pro", "index_of.fil", "contents", "my_dir\\a_b.txt"};
  std::vector<ZipMember> m;
  // The long name doubles as the data, which ties each short name on the disk to the member it
  // came from.
  for (const char* n : names) m.push_back(Named(n, n));
  PutArchive("C:\\short.zup", ZipBuild(m));
  EXPECT_EQ(Unpack("C:\\short.zup", "C:\\out"), kUnpackOk);
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(FileOnC(std::string("C:\\out\\") + expected[i]), names[i]) << names[i];
  }
}

TEST(MapToShortName, ComponentsAsAnEightDotThreeVolumeTakesThem) {
  // The last dot separates the extension and earlier ones become underscores: archive.tar.gz gives
  // archive_tar, cut to archive_, then .gz. A leading dot that is also the last gets an underscore
  // before it. With no dot, the last underscore can take its place: a+b,c;d=e[f]g becomes
  // a_b_c_d_e_f_g, then a_b_c_d_e_f.g, and the base is cut to 8 characters. A name with neither,
  // such as verylongname, is just cut.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"LongFilename.text", "LongFile.tex"}, {"archive.tar.gz", "archive_.gz"}, {".profile", "_.pro"},
               {"index_of_files", "index_of.fil"},  {"contents", "contents"},         {"a+b,c;d=e[f]g", "a_b_c_d_.g"},
               {"readme", "readme"},                {"verylongname", "verylong"},     {".", ""},
               {"..", ".."},                        {".a.b", "_a.b"},                 {"name .txt", "name_.txt"}};
  static EngineState e;  // large for a test's stack
  for (const Case& c : cases) {
    char path[kBuildPathSize] = "";
    // The object is static, so the state of the previous case would carry over without this. It
    // also clears shortPath, which is why the pointer is set after it.
    memset(&e, 0, sizeof e);
    e.shortPath = path;
    e.shortEnd = 0;
    MapToShortName(e, c.in);
    EXPECT_STREQ(path, c.out) << c.in;
  }
}

TEST(NameCharsets, EscapesAndUtf8) {
  char out[16];
  // The return value is the length of the escape. #U takes four hex digits; larger code points
  // take #L with at least six, so 1F600 is padded to 01f600 and 7FFFFFFF needs eight.
  EXPECT_EQ(EscapeCodePoint(0xE9, out), 6);
  EXPECT_STREQ(out, "#U00e9");
  EscapeCodePoint(0x1F600, out);
  EXPECT_STREQ(out, "#L01f600");
  EscapeCodePoint(0x7FFFFFFF, out);
  EXPECT_STREQ(out, "#L7fffffff");
  char name[kMemberNameSize];
  // The result tells whether the name was cut, not whether the conversion worked: it is false
  // here, and true below, where 600 characters are cut to 259. As 259 is 43 escapes of 6 plus 1,
  // that cut falls inside an escape.
  EXPECT_FALSE(Utf8ToLocal("Caf\xC3\xA9.txt", name, sizeof name));
  EXPECT_STREQ(name, "Caf#U00e9.txt");
  EXPECT_TRUE(Utf8IsValid("\xF8\x88\x80\x80\x80"));  // 5-byte forms decode
  // The refused strings are a continuation byte with no lead, a lead byte followed by something
  // else, and a byte that can never begin a sequence.
  EXPECT_FALSE(Utf8IsValid("\x80"));
  EXPECT_FALSE(Utf8IsValid("\xC3("));
  EXPECT_FALSE(Utf8IsValid("\xFE"));
  std::string many;
  for (int i = 0; i < 100; ++i) many += "\xE2\x82\xAC";  // 100 euro signs: 600 characters escaped
  EXPECT_TRUE(Utf8ToLocal(many.c_str(), name, sizeof name));
  EXPECT_EQ(strlen(name), 259u);
}

TEST_F(UnpackTest, NamesFromDosHostsAreConvertedFromTheOemCodePage) {
  std::vector<ZipMember> m = {Named("dos\x81.txt", "dos"), Named("unix\x81.txt", "unix"), Named("v25\x81.txt", "v25")};
  // Host system 3 is Unix, whose names are not taken as OEM text.
  m[1].hostSystem = 3;
  m[2].hostVersion = 25;  // the central name is converted, the local one (extracted) is not
  PutArchive("C:\\oem.zup", ZipBuild(m));
  EXPECT_EQ(Unpack("C:\\oem.zup", "C:\\out"), kUnpackOk);
  // The host folder holds names in UTF-8, so the files are looked up there directly. A converted
  // 0x81 appears as C3 BC; one left alone becomes U+0081, which is C2 81.
  EXPECT_EQ(ReadHostFile(HostPath("C:\\out") + "/dos\xC3\xBC.txt"), "dos");    // 0x81 -> 0xFC (u umlaut)
  EXPECT_EQ(ReadHostFile(HostPath("C:\\out") + "/unix\xC2\x81.txt"), "unix");  // kept: 1252 byte 0x81
  EXPECT_EQ(ReadHostFile(HostPath("C:\\out") + "/v25\xC2\x81.txt"), "v25");
}

TEST_F(UnpackTest, Utf8NamesAreEscapedForFoldersAndKeptForFiles) {
  std::vector<ZipMember> m = {Named("sub/"), Named("sub/Caf\xC3\xA9.txt", "cafe"), Named("d\xC3\xA9j\xC3\xA0/f.txt", "f"),
                              Named("x", "field")};
  // Bit 11 (0x0800) marks a member's name as UTF-8. The fourth member goes without it and brings
  // its name in a Unicode Path field instead.
  for (int i = 0; i < 3; ++i) m[i].flags = 0x0800;
  m[3].centralExtra = ZipUnicodePathField("x", "Unicode\xE2\x82\xAC.txt");
  m[3].localExtra = m[3].centralExtra;
  PutArchive("C:\\utf8.zup", ZipBuild(m));
  OpenLog();
  // The folder of the third member is created under its escaped name, but its file is opened under
  // the real one, where no such folder exists. That write fails, f.txt gets no D record, and the
  // member after it is still extracted.
  EXPECT_EQ(Unpack("C:\\utf8.zup", "C:\\out"), kUnpackWriteFailed);
  EXPECT_EQ(ReadHostFile(HostPath("C:\\out") + "/sub/Caf\xC3\xA9.txt"), "cafe");
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C:\\out") + "/d#U00e9j#U00e0"));
  EXPECT_EQ(FileOnC("C:\\out\\Unicode#U20ac.txt"), "field");
  EXPECT_EQ(LogRecords(), (Records{"FC:\\out", "FC:\\out/sub", "DC:\\out\\sub\\Caf\xC3\xA9.txt", "FC:\\out/d#U00e9j#U00e0",
                                   "DC:\\out\\Unicode#U20ac.txt"}));
}

TEST_F(UnpackTest, UnicodePathFieldsAreCheckedBeforeUse) {
  std::vector<ZipMember> m = {Named("badcrc.txt", "1"), Named("badver.txt", "2"), Named("Caf\xC3\xA9.txt", "3")};
  // A field counts only with version 1 and the checksum of the header's name. The first has a
  // wrong checksum and the second a wrong version, so both members keep their header names,
  // without even a remark.
  m[0].localExtra = ZipUnicodePathField("badcrc.txt", "other.txt", 1, 12345);
  m[1].localExtra = ZipUnicodePathField("badver.txt", "other.txt", 2);
  // Size 5 is the version byte and the 4-byte checksum, with no name after them.
  m[2].localExtra = ZipUnicodePathField("Caf\xC3\xA9.txt", "");  // size 5: the header's name is UTF-8
  PutArchive("C:\\field.zup", ZipBuild(m));
  EXPECT_EQ(Unpack("C:\\field.zup", "C:\\out"), kUnpackOk);
  EXPECT_EQ(FileOnC("C:\\out\\badcrc.txt"), "1");
  EXPECT_EQ(FileOnC("C:\\out\\badver.txt"), "2");
  EXPECT_EQ(FileOnC("C:\\out\\Caf#U00e9.txt"), "3");
}

TEST_F(UnpackTest, FilesGetTheArchivesTimeAndAttributesAndReplaceReadOnlyOnes) {
  std::vector<ZipMember> m = {Named("ro.txt", "new"), Named("plain.txt", "plain")};
  m[0].externalAttributes = 0x21;  // read-only, archive
  WriteHostFile(HostPath("C:\\out\\ro.txt"), "old");
  // Clearing the host's write bits is how a read-only file looks to the platform layer, so the run
  // has to get past that before it can write the new bytes.
  chmod(HostPath("C:\\out\\ro.txt").c_str(), 0444);
  PutArchive("C:\\attr.zup", ZipBuild(m));
  EXPECT_EQ(Unpack("C:\\attr.zup", "C:\\out"), kUnpackOk);
  EXPECT_EQ(FileOnC("C:\\out\\ro.txt"), "new");
  struct stat st;
  ASSERT_EQ(stat(HostPath("C:\\out\\ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  ASSERT_EQ(stat(HostPath("C:\\out\\plain.txt").c_str(), &st), 0);
  // The second member has no read-only attribute and must stay writable, so the bit checked above
  // comes from the archive and not from a general setting.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  FILETIME local, utc;
  // The date is in the upper 16 bits and the time in the lower 16. DOS times are local, so they go
  // through UTC before being compared with the host's.
  ASSERT_TRUE(DosDateTimeToFileTime(kZipDefaultDosTime >> 16, kZipDefaultDosTime & 0xFFFF, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  const uint64_t ticks = (static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
  // Ticks are 100 ns long and count from 1601, so they are divided by 10000000 and moved by the
  // 11644473600 seconds up to 1970. st still describes plain.txt here.
  EXPECT_EQ(static_cast<int64_t>(st.st_mtime), static_cast<int64_t>(ticks / 10000000 - 11644473600ull));
}

}  // namespace
