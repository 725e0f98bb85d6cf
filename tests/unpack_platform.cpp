// The platform calls the archive engine stands on: the runtime's descriptor I/O and wide
// names, volume information from volumes.conf, full path names, DOS times, attributes and
// the OEM code page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32.h"
#include "platform/host.h"
#include "support/unpack_fixture.h"

namespace {

using PlatformTest = UnpackTest;

TEST_F(PlatformTest, DescriptorIoReadsSeeksAndRefusesReadOnlyFiles) {
  int fd = _open("C:\\io.bin", _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "0123456789", 10), 10);
  EXPECT_EQ(_close(fd), 0);
  fd = _open("c:\\IO.BIN", _O_RDONLY | _O_BINARY);  // names compare without regard to case
  ASSERT_GE(fd, 0);
  char buffer[8] = {};
  EXPECT_EQ(_lseek(fd, 6, SEEK_SET), 6);
  // Ten bytes less the six skipped leave four, so a request for eight returns a short count. The
  // next read gives 0, which means the end of the file; an error would be -1.
  EXPECT_EQ(_read(fd, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(_read(fd, buffer, 8), 0);
  _close(fd);
  chmod(HostPath("C:\\io.bin").c_str(), 0444);
  // Cleared first, so that a value left by an earlier call cannot pass for the one expected here.
  errno = 0;
  EXPECT_EQ(_open("C:\\io.bin", _O_WRONLY | _O_TRUNC), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_open("Q:\\nodrive.bin", _O_RDONLY), -1);
  // The drive and folder are fine for this name; the armed fault is what makes the creation fail.
  host::FaultArm(host::FaultOp::Create, 1);
  EXPECT_EQ(_open("C:\\fault.bin", _O_WRONLY | _O_CREAT, _S_IWRITE), -1);
}

TEST_F(PlatformTest, WideNamesOutsideTheAnsiCodePage) {
  // U+20AC exists in code page 1252 but U+4E2D does not, so this name cannot pass through the
  // narrow calls unharmed. Dir also differs in case from the folder made below, which the wide
  // lookup has to bridge.
  const WCHAR name[] = u"C:\\Dir\\\u20AC\u4E2D.txt";
  std::filesystem::create_directories(HostPath("C:\\dir"));
  const int fd = _wopen(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "w", 1), 1);
  _close(fd);
  // On the host the two characters are stored as UTF-8, three bytes each.
  EXPECT_EQ(ReadHostFile(HostPath("C:\\dir") + "/\xE2\x82\xAC\xE4\xB8\xAD.txt"), "w");
  FILE* f = _wfopen(name, u"rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fgetc(f), 'w');
  fclose(f);
  // Worked out on paper this path is C:\escape.txt, but the folder it steps through does not
  // exist. The open must fail instead of creating that file.
  EXPECT_EQ(_wopen(u"C:\\dir\\\u4E2D\\..\\..\\escape.txt", _O_WRONLY | _O_CREAT, _S_IWRITE), -1);
  EXPECT_EQ(_wunlink(name), 0);
  EXPECT_EQ(_wunlink(name), -1);
}

TEST_F(PlatformTest, VolumeInformationComesFromTheSettingsFile) {
  DWORD maxName = 0, flags = 0, serial = 0;
  char label[32], fs[32];
  // No settings have been written for C: yet, so these are the defaults: long names, an empty
  // label and NTFS.
  ASSERT_TRUE(GetVolumeInformationA("C:\\", label, sizeof label, &serial, &maxName, &flags, fs, sizeof fs));
  EXPECT_EQ(maxName, 255u);
  EXPECT_STREQ(label, "");
  EXPECT_STREQ(fs, "NTFS");
  // The drive has to be mapped as well as described; the unmapped Q: below fails.
  MapDrive('d');
  SetVolumes("d: maxname=12 label=GAMECD fs=CDFS\n");
  // A lower-case letter and a forward slash still name the root, and results the caller does not
  // want may be null.
  ASSERT_TRUE(GetVolumeInformationA("d:/", label, sizeof label, nullptr, &maxName, nullptr, fs, sizeof fs));
  EXPECT_EQ(maxName, 12u);
  EXPECT_STREQ(label, "GAMECD");
  EXPECT_STREQ(fs, "CDFS");
  EXPECT_FALSE(GetVolumeInformationA("Q:\\", nullptr, 0, nullptr, &maxName, nullptr, nullptr, 0));
  // A folder below the root is refused even on a mapped drive; callers must pass the root itself.
  EXPECT_FALSE(GetVolumeInformationA("C:\\sub", nullptr, 0, nullptr, &maxName, nullptr, nullptr, 0));
}

// Free space of the volume under a folder, or under the nearest folder of it that exists;
// the fault hook's limit lowers what is reported.
TEST_F(PlatformTest, DiskFreeSpaceOfAFolderAndOfOneNotMadeYet) {
  ULARGE_INTEGER free, total, freeAll;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free, &total, &freeAll));
  EXPECT_GT(free.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  ULARGE_INTEGER below;
  // None of these three folders exists, so the answer comes from the root of C:.
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\not\\made\\yet", &below, nullptr, nullptr));
  EXPECT_GT(below.QuadPart, 0u);
  host::FaultLimitFreeSpace(4096);
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free, nullptr, nullptr));
  EXPECT_EQ(free.QuadPart, 4096u);
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &free, nullptr, nullptr));
}

TEST_F(PlatformTest, FullPathNames) {
  std::filesystem::create_directories(HostPath("C:\\work"));
  SetCurrentDirectoryA("C:\\work");
  char full[MAX_PATH];
  char* part = nullptr;
  // The parent step cancels a as text, without a having to exist. On success the result is the
  // length without the terminator, 13 here.
  EXPECT_EQ(GetFullPathNameA("a\\..\\b.txt", sizeof full, full, &part), strlen("C:\\work\\b.txt"));
  EXPECT_STREQ(full, "C:\\work\\b.txt");
  EXPECT_STREQ(part, "b.txt");
  // Slashes are turned, the drive letter becomes upper case, and the separator at the end stays.
  GetFullPathNameA("d:/x/y/", sizeof full, full, &part);
  EXPECT_STREQ(full, "D:\\x\\y\\");
  // When the buffer is too small the result is the size needed, terminator included: 13 characters
  // plus 1 is 14. A caller tells the two outcomes apart by comparing it with the buffer size.
  EXPECT_EQ(GetFullPathNameA("c:\\quite\\long", 4, full, nullptr), strlen("C:\\quite\\long") + 1);
  char out[MAX_PATH];
  EXPECT_STREQ(_fullpath(out, "sub", sizeof out), "C:\\work\\sub");
}

TEST(FileTimes, DosDateTimeConversion) {
  // A DOS date packs the years since 1980 above bit 9, the month above bit 5 and the day below.
  // 0x50CF splits into 40, 6 and 15, so 15 June 2020. A time has the hour above bit 11, the minute
  // above bit 5 and half the seconds below: 0x63C0 is 12, 30 and 0.
  struct Case {
    WORD date, time;
    bool ok;
    int64_t unixSeconds;
  } cases[] = {
      {0x0021, 0x0000, true, 315532800},          // 1980-01-01 00:00:00
      {0x50CF, 0x63C0, true, 1592224200},         // 2020-06-15 12:30:00
      {(2000 - 1980) << 9 | 2 << 5 | 29, 0, true, 951782400},  // 2000-02-29
      {(2001 - 1980) << 9 | 2 << 5 | 29, 0, false, 0},         // no 29 February in 2001
      {0x0000, 0x0000, false, 0},                 // month 0
      {0x0021, 24 << 11, false, 0},               // hour 24
  };
  for (const Case& c : cases) {
    FILETIME t;
    ASSERT_EQ(DosDateTimeToFileTime(c.date, c.time, &t) != 0, c.ok) << c.date;
    // A refused date leaves no time to compare.
    if (!c.ok) continue;
    const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    EXPECT_EQ(static_cast<int64_t>(ticks / 10000000) - 11644473600ll, c.unixSeconds);
    FILETIME utc, back;
    // Only the way there and back is compared, so no particular time zone is assumed.
    ASSERT_TRUE(LocalFileTimeToFileTime(&t, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &back));
    EXPECT_EQ(back.dwLowDateTime, t.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, t.dwHighDateTime);
  }
}

TEST_F(PlatformTest, SetFileTimeAndAttributes) {
  WriteHostFile(HostPath("C:\\t.txt"), "t");
  HANDLE h = CreateFileA("C:\\t.txt", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME t;
  ASSERT_TRUE(DosDateTimeToFileTime(0x50CF, 0x63C0, &t));
  // The null leaves the creation time alone; the host's stat shows the last of the three, the
  // write time.
  EXPECT_TRUE(SetFileTime(h, nullptr, &t, &t));
  CloseHandle(h);
  struct stat st;
  ASSERT_EQ(stat(HostPath("C:\\t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1592224200);
  EXPECT_TRUE(SetFileAttributesA("C:\\t.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(stat(HostPath("C:\\t.txt").c_str(), &st), 0);
  // Read-only takes the write bit from owner, group and others alike, and FILE_ATTRIBUTE_NORMAL
  // must give the owner's back.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(SetFileAttributesA("C:\\t.txt", FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(stat(HostPath("C:\\t.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_FALSE(SetFileAttributesA("C:\\missing.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(SetFileTime(INVALID_HANDLE_VALUE, nullptr, &t, &t));
}

TEST(OemCodePage, ConvertsBetween437And1252) {
  char text[] = "\x81\x82\x9C\xE1\xB3 ok";
  // Source and target are the same buffer, which works because both code pages use one byte for a
  // character and the text keeps its length.
  ASSERT_TRUE(OemToCharA(text, text));
  EXPECT_STREQ(text, "\xFC\xE9\xA3\xDF? ok");  // u umlaut, e acute, pound, sharp s; a box line has no 1252 form
  char back[16];
  ASSERT_TRUE(CharToOemA("\xFC\xE9\xA3\xDF", back));
  EXPECT_STREQ(back, "\x81\x82\x9C\xE1");
  ASSERT_TRUE(CharToOemA("\x80", back));  // the euro sign has no 437 form
  EXPECT_STREQ(back, "?");
}

}  // namespace
