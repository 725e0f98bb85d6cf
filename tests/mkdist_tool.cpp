// The authoring tool, run as a game maker runs it: pack (read back by Python's zipfile as an
// independent reader), sign (accepted by setup's own checksum test), build, check on damaged
// copies, and its command-line errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/build_settings.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/scratch_prefix.h"
#include "support/test_env.h"
#include "tools/mkdist_messages.h"
#include "unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

// One of setup's messages as mkdist check quotes it: formatted, its line breaks as " / ".
std::string SetupSaysOnOneLine(const char* format, const std::string& line) {
  char text[kMessageSize];
  snprintf(text, sizeof text, format, line.c_str());
  std::string out;
  // The quoted line may begin with a blank of its own, which then follows the separator: "at:\n
  // Marble" becomes "at: /  Marble" with two blanks.
  for (const char* c = text; *c; ++c) out += *c == '\n' ? std::string(" / ") : std::string(1, *c);
  return out;
}

// Single quotes keep the shell from splitting or expanding the text, which must not contain a
// single quote itself.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The arguments reach the shell as they stand, so a caller can pass several words in one string.
// Paths with blanks would need Quoted.
CommandResult Mkdist(const std::string& args) { return RunCommand(Quoted(MKDIST_BINARY) + " " + args); }

// A temporary folder per test.
class MkdistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder("mkdist-test");
    ASSERT_FALSE(dir_.empty());
  }
  // Some tests leave read-only entries behind, so the owner's rights are added before the tree is
  // removed. The iterator does not follow links to folders, so the looping link made in one of the
  // tests does not trap it. The error codes keep a failed cleanup from throwing.
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& bytes) { WriteHostFile(Path(rel), bytes); }

  std::string dir_;
};

// Scrambling is an exclusive or with a key of 256 bytes repeated over the file, so applying it
// once more gives the plain bytes. The key position depends on the file offset alone: byte 300
// uses key byte 300 % 256 = 44.
std::string Descramble(const std::string& bytes, uint32_t seed) {
  ScrambleKey key;
  GenerateScrambleKey(seed, &key);
  std::string plain = bytes;
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(plain[i] ^ key.bytes[i % 256]);
  return plain;
}

// Python's zipfile lists the archive: one line per member with its name, size, CRC-32,
// DOS attributes, host system and whether the data reads back intact.
std::string PythonListing(const std::string& zipPath) {
  // In the listing, attribute 20 is a plain file, 21 a read-only one and 10 a folder. Host system
  // 0 is MS-DOS. Compression 0 means stored and 8 deflated. zipfile also checks the CRC itself
  // while reading, so a damaged member makes the script fail rather than print a good line.
  std::string script =
      "import sys, zipfile, zlib\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    data = z.read(i)\n"
      "    ok = zlib.crc32(data) == i.CRC\n"
      "    print('%s|%d|%08X|%02X|%d|%d|%s' % (i.filename, i.file_size, i.CRC, i.external_attr & 0xFF,\n"
      "          i.create_system, i.compress_type, 'ok' if ok else 'BAD'))\n";
  std::string scriptPath = zipPath + ".py";
  WriteHostFile(scriptPath, script);
  return RunCommand("python3 " + Quoted(scriptPath) + " " + Quoted(zipPath)).output;
}

// Eight upper-case digits with leading zeros, to match the %08X in the Python script.
std::string Crc(const std::string& data) {
  char hex[16];
  snprintf(hex, sizeof hex, "%08X",
           static_cast<unsigned>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))));
  return hex;
}

// The source folder covers what the archive has to carry: data that shrinks, an empty file, short
// files, a subfolder, an empty folder, a name outside ASCII and a read-only file. The listing is
// compared as a whole, so the order of the members counts as well.
TEST_F(MkdistTest, PackWritesAScrambledZipThatAnotherReaderReads) {
  std::string text(5000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>("game data "[i % 10]);
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 7919) >> 3);
  Write("in/GAME.EXE", binary);
  Write("in/README.TXT", text);
  Write("in/EMPTY.DAT", "");
  Write("in/LEVELS/BOARD1.DAT", "board one");
  Write("in/Caf\xC3\xA9.TXT", "menu");  // stored in code page 437 as setup expects of MS-DOS names
  fs::create_directories(Path("in/SAVE"));
  chmod(Path("in/README.TXT").c_str(), 0444);

  // A product code is a number in base 32 with the digits 0-9 and A-V. "1V" is 1 * 32 + 31 = 63,
  // the slot whose seed is used below.
  struct Case {
    const char* args;
    uint32_t seed;
  } cases[] = {
      {"", kStandardScrambleSeed},
      {" --product 01", ProductScrambleSeed(1)},
      {" --product 1V", ProductScrambleSeed(63)},
  };
  for (const Case& c : cases) {
    CommandResult r = Mkdist("pack " + Path("in") + " " + Path("OUT.ZUP") + c.args);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string scrambled = ReadHostFile(Path("OUT.ZUP"));
    EXPECT_NE(scrambled.substr(0, 2), "PK") << "the archive is stored scrambled";
    // Taking the wrong seed here would leave bytes that zipfile cannot open, so the listing also
    // proves which key pack used.
    WriteHostFile(Path("plain.zip"), Descramble(scrambled, c.seed));
    std::string expected = "Caf\x82.TXT|4|" + Crc("menu") + "|20|0|0|ok\n" +
                           "EMPTY.DAT|0|00000000|20|0|0|ok\n" +
                           "GAME.EXE|3000|" + Crc(binary) + "|20|0|8|ok\n" +
                           "LEVELS/|0|00000000|10|0|0|ok\n" +
                           "LEVELS/BOARD1.DAT|9|" + Crc("board one") + "|20|0|0|ok\n" +
                           "README.TXT|5000|" + Crc(text) + "|21|0|8|ok\n" +
                           "SAVE/|0|00000000|10|0|0|ok\n";
    // zipfile decodes names without bit 11 as code page 437: 0x82 is shown as "é".
    std::string listing = PythonListing(Path("plain.zip"));
    std::string expectedShown = expected;
    // The first four bytes, "Caf" and 0x82, give way to the five bytes of the same text in UTF-8,
    // which is how Python prints it.
    expectedShown.replace(0, 4, "Caf\xC3\xA9");
    EXPECT_EQ(listing, expectedShown) << c.args;
  }
}

TEST_F(MkdistTest, PackKeepsDosTimesOfTheFiles) {
  Write("in/OLD.TXT", "old");
  struct tm when = {};
  // mktime reads the fields as local time, which is what DOS times hold. With tm_isdst at -1 the
  // library works out daylight saving itself. The seconds are even because DOS times count in
  // steps of two.
  when.tm_year = 1999 - 1900, when.tm_mon = 11, when.tm_mday = 31, when.tm_hour = 23, when.tm_min = 58, when.tm_sec = 30;
  when.tm_isdst = -1;
  struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("in/OLD.TXT").c_str(), times, 0), 0);
  ASSERT_EQ(Mkdist("pack " + Path("in") + " " + Path("T.ZUP")).status, 0);
  std::string zip = Descramble(ReadHostFile(Path("T.ZUP")), kStandardScrambleSeed);
  // The bytes go through unsigned char first, since a plain char of 0x80 or more may be negative
  // and would spoil the upper bits.
  auto le16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(zip[at]) | (static_cast<unsigned char>(zip[at + 1]) << 8)); };
  // Offsets 10 and 12 are the time and date fields of the first local file header. Seconds are
  // stored halved, so 30 becomes 15 and the whole time is 0xBF4F.
  EXPECT_EQ(le16(10), (23u << 11) | (58u << 5) | 15u);          // time: 23:58:30
  EXPECT_EQ(le16(12), ((1999u - 1980u) << 9) | (12u << 5) | 31u);  // date: 1999-12-31
}

// The first two digit strings fit a sum that is doubled before each byte is added as a signed
// value. For "abc" this gives (97 * 2 + 98) * 2 + 99 = 683 = 0x2AB. For "a\xE9" the second byte
// counts as -23, so 97 * 2 - 23 = 171 = 0xAB; an unsigned byte would give another result.
TEST_F(MkdistTest, SignWritesTheChecksumThatSetupAccepts) {
  struct Case {
    std::string body;  // everything from offset 9 on
    const char* digits;
  } cases[] = {
      {"abc", "000002AB"},
      {"a\xE9", "000000AB"},
      {"", "00000000"},
      {"\r\nS01=Tile Tumble\r\nV=1\r\nF=T\r\nZ=T.ZUP\r\n", nullptr},
  };
  std::string file = Path("SETUP.CTL");
  for (const Case& c : cases) {
    WriteHostFile(file, "#FFFFFFFF" + c.body);
    CommandResult r = Mkdist("sign " + file);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string signedText = ReadHostFile(file);
    // The control file case has no digits given and is tested through setup's reader alone.
    if (c.digits) {
      EXPECT_EQ(signedText.substr(1, 8), c.digits);
    }
    EXPECT_EQ(signedText.substr(9), c.body);
    // VerifyControlChecksum works on the script just loaded. An accepted text keeps its size, and
    // the tests take a changed Script.size as a refusal.
    LoadScriptText(signedText);
    VerifyControlChecksum();
    EXPECT_EQ(Script.size, signedText.size()) << "setup's reader refuses the checksum of " << c.body;
  }
}

TEST_F(MkdistTest, SignRefusesAFileWithoutRoomForTheChecksum) {
  // Signing needs '#' and eight hexadecimal digits at the very start. The texts break this one way
  // at a time: too short, no '#', a line break inside the field, a blank in place of '#', and
  // words where the digits belong.
  const char* texts[] = {"#0000",         "S01=Tile Tumble\nV=1\n", "#0000\n0000", " 00000000\n",
                         "My tiny games\n", "#My tiny games\n"};
  for (const char* text : texts) {
    Write("SETUP.CTL", text);
    CommandResult r = Mkdist("sign " + Path("SETUP.CTL"));
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_NE(r.output.find(kChecksumLineMissing), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kSignChangesNothing), std::string::npos) << r.output;
    // The file must be unchanged after a refusal, or the author's first line would be lost.
    EXPECT_EQ(ReadHostFile(Path("SETUP.CTL")), text) << "the file is left alone";
  }
}

// build signs the placeholder line in place, and puts a new first line in front of a file
// whose line 1 cannot hold the checksum, so none of the author's text is overwritten.
TEST_F(MkdistTest, BuildNeverOverwritesTheFirstLine) {
  const std::string body = "S01=Tiny\nV=1\nF=Tiny\nZ=A.ZUP\n";
  // lineEnd is the ending of the file's own first line, since an inserted line has to match the
  // rest of the text: CR LF, LF or a lone CR.
  struct Case {
    std::string first;  // the template's text in front of body
    bool inserted;      // a new line #........ is expected in front of it
    const char* lineEnd;
  } cases[] = {
      {"#00000000 My tiny games\n", false, ""},
      {"#6ed05c8f My tiny games\n", false, ""},    // an earlier checksum, in any case
      {"My tiny games\r\n", true, "\r\n"},          // placeholder missing
      {"#My tiny games\n", true, "\n"},             // a comment with text where the digits go
      {"#0000\r", true, "\r"},                      // shorter than the field
      {"", true, "\n"},                              // the first line is a section header
  };
  Write("src/A/FILE.TXT", "file");
  for (const Case& c : cases) {
    Write("src/SETUP.CTL", c.first + body);
    // Each case builds into a folder that does not exist yet, so no SETUP.CTL of an earlier case
    // can be read by mistake.
    fs::remove_all(Path("dist"));
    CommandResult r = Mkdist("build " + Path("src") + " " + Path("dist"));
    EXPECT_EQ(r.status, 0) << c.first << "\n" << r.output;
    std::string built = ReadHostFile(Path("dist/SETUP.CTL"));
    std::string original = c.first + body;
    if (c.inserted) {
      EXPECT_NE(r.output.find(kChecksumLineInserted), std::string::npos) << r.output;
      // The inserted line is nine characters, '#' and eight digits, plus the line end. This check
      // is an ASSERT because substr(9) below would throw on a shorter text.
      ASSERT_EQ(built.size(), 9 + strlen(c.lineEnd) + original.size()) << built;
      EXPECT_EQ(built.substr(9), c.lineEnd + original) << "the template follows whole";
    } else {
      EXPECT_EQ(r.output.find(kChecksumLineInserted), std::string::npos) << r.output;
      // Signing in place changes the first nine characters and nothing behind them, so the words
      // after the digits stay.
      EXPECT_EQ(built.substr(9), original.substr(9));
    }
    EXPECT_EQ(built[0], '#');
    LoadScriptText(built);
    VerifyControlChecksum();
    EXPECT_EQ(Script.size, built.size()) << "setup accepts the checksum of " << c.first;
  }
  // A text shorter than the field gets the line too, and setup's reader accepts it.
  Write("src/SETUP.CTL", "#0000");
  // The exit status is not looked at here, just the SETUP.CTL that was written. With no line end
  // in the text to copy, the inserted line ends in CR LF.
  Mkdist("build " + Path("src") + " " + Path("dist"));
  std::string built = ReadHostFile(Path("dist/SETUP.CTL"));
  EXPECT_EQ(built.substr(9), "\r\n#0000");
  LoadScriptText(built);
  VerifyControlChecksum();
  EXPECT_EQ(Script.size, built.size());
}

TEST_F(MkdistTest, CommandLineErrorsSayWhatIsWrong) {
  // The status tells the kinds of outcome apart: 2 for a command line that cannot be understood, 1
  // for a proper command that fails on its files, 0 for help. Product code 2A would be slot 2 * 32
  // + 10 = 74, and is refused. In the case "inside the source folder", dist lies below dir_, which
  // is itself the source.
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "usage: mkdist"},
      {"--help", 0, "mkdist build <source folder>"},
      {"pack --help", 0, "usage: mkdist"},
      {"unpack x", 2, "unknown command 'unpack'"},
      {"pack " + Path("nothing"), 2, "pack takes a folder and an archive"},
      {"pack " + Path("nothing") + " " + Path("X.ZUP"), 1, "not a folder"},
      {"pack " + dir_ + " " + Path("X.ZUP") + " --product 2A", 2, "not a product code"},
      {"pack " + dir_ + " " + Path("X.ZUP") + " --product", 2, "--product needs a product code"},
      {"sign", 2, "sign takes one control file"},
      {"sign " + Path("none.ctl"), 1, "cannot open"},
      {"check", 2, "check takes one distribution folder"},
      {"check " + Path("none"), 1, "not a folder"},
      {"check " + dir_, 1, "no SETUP.CTL"},
      {"build " + dir_, 2, "build takes a source folder and a distribution folder"},
      {"build " + dir_ + " " + Path("dist"), 1, "inside the source folder"},
      {"build " + Path("none") + " " + Path("dist"), 1, "not a folder"},
  };
  for (const Case& c : cases) {
    CommandResult r = Mkdist(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
}

// A small source folder: a licensed product with its own keystream, a shareware one, a U
// archive, a shared pack and a plain file.
void WriteSmallSource(MkdistTest* t, const std::function<void(const std::string&, const std::string&)>& write) {
  (void)t;
  // The archives get their contents in two ways: GAME.ZUP from the folder GAME, DEMO.ZUP from a
  // folder with the archive's full name. The U line names its archive with a backslash and in
  // mixed case, and it comes from data/EXTRA. MUSIC is named by no line of the control file and is
  // still packed. The write callback is handed in by the tests because the fixture's Write is
  // protected.
  write("src/SETUP.CTL",
        "#00000000 test distribution\r\n"
        "L0A=Marble Mayhem Deluxe\r\nV=1.2\r\nK=SCORES.DAT\r\nF=Marble\r\nZ=GAME.ZUP\r\nU=data\\EXTRA.zup\r\n"
        "M=MARBLE.EXE=Marble Mayhem Deluxe\r\n"
        "s01=Marble Mayhem\r\nV=1.0\r\nF=Marble Demo\r\nZ=DEMO.ZUP\r\nC=ORDER.TXT=ORDER.TXT\r\n");
  write("src/GAME/MARBLE.EXE", "licensed game");
  write("src/DEMO.ZUP/MARBLE.EXE", "shareware game");
  write("src/data/EXTRA/BONUS.DAT", "bonus");
  write("src/MUSIC/THEME.MID", "MThd");
  write("src/ORDER.TXT", "order form");
}

TEST_F(MkdistTest, BuildMakesAWholeDistributionWithTheRightKeystreams) {
  WriteSmallSource(this, [this](const std::string& p, const std::string& b) { Write(p, b); });
  ASSERT_EQ(symlink("..", Path("src/GAME/UP").c_str()), 0);  // a loop: left out with a warning
  // TMPDIR points into the test's own folder, so whatever the check that follows the build leaves
  // behind would show up there.
  fs::create_directories(Path("tmp"));
  CommandResult r = RunCommand("TMPDIR=" + Path("tmp") + " " + Quoted(MKDIST_BINARY) + " build " + Path("src") + " " +
                           Path("dist"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("check: no errors, 1 warning(s)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("GAME/UP: a symbolic link to a folder, left out"), std::string::npos) << r.output;
  EXPECT_EQ(HostTree(Path("tmp")), "") << "the check's scratch prefix is removed";
  // The tree shows archives in place of the source folders, and the spelling data/EXTRA.zup kept
  // as the control file has it.
  EXPECT_EQ(HostTree(Path("dist")),
            "DEMO.ZUP\nGAME.ZUP\nMUSIC.ZUP\nORDER.TXT\nSETUP.CTL\ndata/\ndata/EXTRA.zup\nsetup\n");
  EXPECT_EQ(ReadHostFile(Path("dist/setup")), ReadHostFile(SETUP_BINARY));
  EXPECT_TRUE(access(Path("dist/setup").c_str(), X_OK) == 0);
  // Just the Z archive of the licensed section gets the product's own key. The U archive of that
  // same section, the shareware archive and the shared pack use the standard one. The member sizes
  // are the lengths of the texts written above, such as 13 for "licensed game".
  struct Case {
    const char* archive;
    uint32_t seed;
    const char* member;
  } cases[] = {
      {"dist/GAME.ZUP", ProductScrambleSeed(10), "MARBLE.EXE|13|"},  // L0A: slot 10
      {"dist/DEMO.ZUP", kStandardScrambleSeed, "MARBLE.EXE|14|"},
      {"dist/data/EXTRA.zup", kStandardScrambleSeed, "BONUS.DAT|5|"},
      {"dist/MUSIC.ZUP", kStandardScrambleSeed, "THEME.MID|4|"},
  };
  for (const Case& c : cases) {
    WriteHostFile(Path("plain.zip"), Descramble(ReadHostFile(Path(c.archive)), c.seed));
    // rfind with position 0 tests whether the listing begins with the member, so the CRC and the
    // rest of the line are left out.
    EXPECT_EQ(PythonListing(Path("plain.zip")).rfind(c.member, 0), 0u) << c.archive;
  }
  std::string control = ReadHostFile(Path("dist/SETUP.CTL"));
  LoadScriptText(control);
  VerifyControlChecksum();
  EXPECT_EQ(Script.size, control.size()) << "SETUP.CTL is signed";
}

TEST_F(MkdistTest, BuildNamesWhatTheSourceLacks) {
  WriteSmallSource(this, [this](const std::string& p, const std::string& b) { Write(p, b); });
  fs::remove_all(Path("src/GAME"));
  CommandResult r = Mkdist("build " + Path("src") + " " + Path("dist"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("no folder for the archive GAME.ZUP (used by L0A \"Marble Mayhem Deluxe\")"),
            std::string::npos) << r.output;

  // The source is written again to bring back the GAME folder, so the next build can fail for the
  // new reason alone.
  WriteSmallSource(this, [this](const std::string& p, const std::string& b) { Write(p, b); });
  // game.zup and GAME.ZUP count as one file because case is ignored. L0A wants it under its own
  // key and the shareware section S02 under the standard one, which a single archive cannot
  // satisfy.
  Write("src/SETUP.CTL", ReadHostFile(Path("src/SETUP.CTL")) + "S02=Other\r\nV=1\r\nF=O\r\nZ=game.zup\r\n");
  r = Mkdist("build " + Path("src") + " " + Path("dist2"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("one archive file cannot serve both"), std::string::npos) << r.output;
}

// Damaged copies of a good distribution: check names each fault.
TEST_F(MkdistTest, CheckNamesWhatIsWrongInADamagedCopy) {
  WriteSmallSource(this, [this](const std::string& p, const std::string& b) { Write(p, b); });
  // LEVELS.DAT sorts before MARBLE.EXE and becomes the first member of GAME.ZUP, the one the
  // flipped byte hits.
  Write("src/GAME/LEVELS.DAT", std::string(4000, 'L') + "end of levels");
  ASSERT_EQ(Mkdist("build " + Path("src") + " " + Path("good")).status, 0);
  // The checksum is computed anew over the edited text from offset 9 on. Without this, check would
  // report a wrong checksum instead of the fault planted behind it.
  auto resign = [](std::string* text) {
    *text = SignedControlFile(text->substr(9));
  };
  // damage changes a fresh copy of the good distribution in the folder it is given, and each text
  // in says must then appear in the report.
  struct Case {
    const char* what;
    std::function<void(const std::string& dist)> damage;
    std::vector<std::string> says;
  } cases[] = {
      {"flipped archive byte",
       [](const std::string& d) {
         std::string b = ReadHostFile(d + "/GAME.ZUP");
         // The local header takes 30 bytes and the name LEVELS.DAT another 10, so offset 40 lies
         // just behind them. The exclusive or of the scrambling carries the flipped bit straight
         // into the plain data.
         b[40] = static_cast<char>(b[40] ^ 0x01);  // inside the first member's data
         WriteHostFile(d + "/GAME.ZUP", b);
       },
       {"GAME.ZUP: member \"LEVELS.DAT\""}},
      {"wrong checksum",
       [](const std::string& d) {
         std::string t = ReadHostFile(d + "/SETUP.CTL");
         // The text ends in "ORDER.TXT" and CR LF, so the third byte from the end is the final T.
         // The checksum is left as it was on purpose.
         t[t.size() - 3] = '9';
         WriteHostFile(d + "/SETUP.CTL", t);
       },
       {"SETUP.CTL: wrong checksum", "setup lists no product"}},
      {"syntax error",
       [&resign](const std::string& d) {
         std::string t = ReadHostFile(d + "/SETUP.CTL");
         // Both texts are 21 characters long, and a blank takes the place of the second '='. The
         // expected message shows the first 20 of them, ending in "ORDER.TX".
         t.replace(t.find("C=ORDER.TXT=ORDER.TXT"), 21, "C=ORDER.TXT ORDER.TXT");
         resign(&t);
         WriteHostFile(d + "/SETUP.CTL", t);
       },
       {"S01 \"Marble Mayhem\": setup says \"Expected '=' separating file names in Copy at: / C=ORDER.TXT ORDER.TX\""}},
      {"keyword without '='",
       [&resign](const std::string& d) {
         std::string t = ReadHostFile(d + "/SETUP.CTL");
         // The CR in the search text picks the line of L0A and cannot match "F=Marble Demo". The
         // replacement covers the 8 characters before it, so the line end stays.
         t.replace(t.find("F=Marble\r"), 8, "F Marble");
         resign(&t);
         WriteHostFile(d + "/SETUP.CTL", t);
       },
       {"L0A \"Marble Mayhem Deluxe\": setup says \"Error: '=' expected at: /  Marble"}},
      {"missing archive", [](const std::string& d) { fs::remove(d + "/data/EXTRA.zup"); },
       {"the archive data\\EXTRA.zup is missing"}},
      {"archive with the wrong keystream",
       [](const std::string& d) { fs::copy_file(d + "/DEMO.ZUP", d + "/GAME.ZUP", fs::copy_options::overwrite_existing); },
       {"GAME.ZUP: not readable with the keystream of product L0A (it reads with the standard keystream)"}},
      {"a title that leads out of the Start menu",
       [&resign](const std::string& d) {
         std::string t = ReadHostFile(d + "/SETUP.CTL");
         t.replace(t.find("C=ORDER.TXT=ORDER.TXT"), 21, "M=A.EXE=..\\..\\Victim");
         resign(&t);
         WriteHostFile(d + "/SETUP.CTL", t);
       },
       {"S01 \"Marble Mayhem\": setup says \"Name leads out of its folder in SETUP file: / ..\\..\\Victim\""}},
      {"no version line",
       [&resign](const std::string& d) {
         std::string t = ReadHostFile(d + "/SETUP.CTL");
         // L0A has version 1.2, so this text is found in the shareware section alone. Its folder
         // line then stands where the version is expected.
         t.replace(t.find("V=1.0\r\n"), 7, "");
         resign(&t);
         WriteHostFile(d + "/SETUP.CTL", t);
       },
       {"setup says \"" + SetupSaysOnOneLine(kExpectedVersionMessage, "F=Marble Demo") + "\""}},
  };
  // The good copy must pass first, so that a fault reported below comes from the damage.
  CommandResult clean = Mkdist("check " + Path("good"));
  EXPECT_EQ(clean.status, 0) << clean.output;
  for (const Case& c : cases) {
    fs::remove_all(Path("bad"));
    fs::copy(Path("good"), Path("bad"), fs::copy_options::recursive);
    c.damage(Path("bad"));
    CommandResult r = Mkdist("check " + Path("bad"));
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    for (const std::string& s : c.says) EXPECT_NE(r.output.find(s), std::string::npos) << c.what << "\n" << r.output;
  }
}

// Sections that setup would not offer, and a header that ends setup, as check reports them.
TEST_F(MkdistTest, CheckSaysWhichSectionsSetupDoesNotOffer) {
  // A section that is left out or doubtful is a warning, and the status stays 0 while setup can
  // still offer something. It is 1 when no product is left, or when the scan stops at a syntax
  // error. In "S 02=Broken" the two characters after S are taken as the code, so '=' is expected
  // where the 2 stands and the quote begins there.
  struct Case {
    std::string sections;
    int status;
    std::vector<std::string> says;
    const char* removed = nullptr;  // taken out of the distribution before the check
  } cases[] = {
      {"S0a=Lower Code\nV=1\nF=A\nZ=A.ZUP\n", 1,
       {"warning: SETUP.CTL line 2, S0a \"Lower Code\": not offered: the code is not two characters of", "setup offers no product"}},
      {"L2A=High Slot\nV=1\nF=A\nZ=A.ZUP\nS01=Fine\nV=1\nF=B\nZ=A.ZUP\n", 0, {"L2A \"High Slot\": not offered"}},
      {"S01=No Archive\nV=1\nF=A\nU=A.ZUP\nZ=NONE.ZUP\nS02=Fine\nV=1\nF=B\nZ=A.ZUP\n", 0,
       {"S01 \"No Archive\": not offered: none of its Z archives is in the distribution"},
       "NONE.ZUP"},
      {"S01=First\nV=1\nF=A\nZ=A.ZUP\nS01=Second\nV=1\nF=B\nZ=A.ZUP\n", 0,
       {"S01 \"First\": another section has the same code; setup installs the later one for both"}},
      {"S01=Copies\nV=1\nF=A\nZ=A.ZUP\nC=GONE.TXT=GONE.TXT\nM=A.EXE=Bad: Title\n", 0,
       {"S01 \"Copies\": C copies GONE.TXT, which is not in the distribution",
        "the shortcut title \"Bad: Title\" cannot be a file name"}},
      {"S01=Fine\nV=1\nF=A\nZ=A.ZUP\nS 02=Broken\nV=1\nF=B\nZ=A.ZUP\n", 1,
       {"setup says \"Error: '=' expected at: / 2=Broken / V=1 / F=B / Z=A\"",
        "the product scan stops at that syntax error and setup ends at once"}},
  };
  // Both archives need a source folder so that the build succeeds. NONE.ZUP is then deleted from
  // the finished distribution.
  Write("src/A/FILE.TXT", "file");
  Write("src/NONE/FILE.TXT", "file");
  for (const Case& c : cases) {
    Write("src/SETUP.CTL", "#00000000\n" + c.sections);
    fs::remove_all(Path("dist"));
    CommandResult r = Mkdist("build " + Path("src") + " " + Path("dist"));
    // Build ends with a check of its own, so its output serves for most cases. After a removal the
    // check has to run again, and its result replaces the first one.
    if (c.removed) {
      fs::remove(Path("dist/") + c.removed);
      r = Mkdist("check " + Path("dist"));
    }
    EXPECT_EQ(r.status, c.status) << c.sections << "\n" << r.output;
    for (const std::string& s : c.says) EXPECT_NE(r.output.find(s), std::string::npos) << c.sections << "\n" << r.output;
  }
}

// The program's own engine reads what mkdist packs: every file and folder, byte for byte,
// with its time and read-only attribute, in an archive of many members and blocks.
class MkdistEngineTest : public ScratchPrefix {};

TEST_F(MkdistEngineTest, PackedFoldersUnpackByteForByte) {
  std::string src = DriveC() + "/src";
  std::string big;
  // The unsigned product wraps at 32 bits and its top byte is kept, which gives the same varied
  // data on every run.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 2654435761u) >> 24);
  WriteHostFile(src + "/BIG.BIN", big);
  // The sizes rise in steps of 37 bytes from 0 to 79 * 37 = 2923, so the first file is empty.
  for (int i = 0; i < 80; ++i) WriteHostFile(src + "/LEVELS/L" + std::to_string(i) + ".DAT", std::string(i * 37, 'a' + i % 26));
  WriteHostFile(src + "/RO.TXT", "read only");
  chmod((src + "/RO.TXT").c_str(), 0444);
  fs::create_directories(src + "/EMPTY");
  // The time is a whole even second, which a DOS time with its steps of two seconds can carry
  // without loss.
  struct timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01 00:00:00 UTC
  utimensat(AT_FDCWD, (src + "/BIG.BIN").c_str(), times, 0);

  // -1 stands for the standard key and 5 for product code 05.
  for (int slot : {-1, 5}) {
    std::string args = slot < 0 ? "" : " --product 05";
    CommandResult r = Mkdist("pack " + src + " " + DriveC() + "/OUT.ZUP" + args);
    ASSERT_EQ(r.status, 0) << r.output;
    // The key must come from the same seed that pack used for this pass, since it is handed to
    // UnpackArchive below.
    GenerateScrambleKey(slot < 0 ? kStandardScrambleSeed : ProductScrambleSeed(slot), &ActiveScrambleKey);
    char archive[kPathSize] = "C:\\OUT.ZUP";
    fs::remove_all(DriveC() + "/DEST");
    UnpackObserver observer = {};
    ASSERT_EQ(UnpackArchive(archive, "C:\\DEST", ActiveScrambleKey, observer), 0) << args;
    // Comparing the trees covers EMPTY and any file too many or too few. The loop after it
    // compares just the contents.
    EXPECT_EQ(HostTree(DriveC() + "/DEST"), HostTree(src));
    for (auto& e : fs::recursive_directory_iterator(src)) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), src).string();
      EXPECT_EQ(ReadHostFile(DriveC() + "/DEST/" + rel), ReadHostFile(e.path().string())) << rel;
    }
    struct stat st;
    ASSERT_EQ(stat((DriveC() + "/DEST/BIG.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 946684800);
    ASSERT_EQ(stat((DriveC() + "/DEST/RO.TXT").c_str(), &st), 0);
    // The mode bits are read instead of trying to write, which could succeed for root in spite of
    // them.
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u) << "read-only comes back";
    // Write permission is given back before the next pass or the teardown removes DEST.
    fs::permissions(DriveC() + "/DEST/RO.TXT", fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace
