// Windows paths over the prefix: drives, case, "..", slashes, relative names, code page
// 1252 names, find-first/find-next and the module name.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"
#include "support/scratch_prefix.h"

namespace {

// Runs Windows path names through the platform layer and compares the outcome with the host file
// system below the scratch prefix. A test sets up one side, host or Windows, and looks at the
// other, so a mapping error shows up instead of cancelling itself out. DriveC() and MapDrive()
// give the host folders behind the drive letters, and root_ holds the dosdevices links that define
// them. Holds on drive letters and folder listings stay in force between calls, so a test that
// takes one also releases it.
class PathsTest : public ScratchPrefix {};

// Names that exist take the host's spelling (PUZZLE gives Puzzle), while missing ones keep the
// spelling asked for. A ".." at the root of a drive stays there, so C:\..\..\etc\passwd ends below
// drive c: and not in the host's own /etc. Dots and spaces at the end of a name are dropped:
// "name. ." gives "name".
TEST_F(PathsTest, ResolvesDrivesCaseDotsAndSlashes) {
  std::filesystem::create_directories(DriveC() + "/Games/Puzzle");
  std::string d = MapDrive('d');
  struct Case {
    const char* win;
    std::string host;
  } cases[] = {
      {"C:\\Games\\Puzzle", DriveC() + "/Games/Puzzle"},
      {"c:/games/PUZZLE/", DriveC() + "/Games/Puzzle"},
      {"C:\\..\\..\\etc\\passwd", DriveC() + "/etc/passwd"},
      {"C:\\Games\\..\\..\\Games\\.\\New", DriveC() + "/Games/New"},
      {"C:\\games\\new folder", DriveC() + "/Games/new folder"},
      {"D:\\x", d + "/x"},
      {"d:", d},
      {"\\Games", DriveC() + "/Games"},
      {"Games\\Puzzle", DriveC() + "/Games/Puzzle"},
      {"C:\\name. .", DriveC() + "/name"},
  };
  for (const Case& c : cases) {
    std::string host;
    DWORD error = 0;
    ASSERT_TRUE(host::ResolveWindowsPath(c.win, &host, &error)) << c.win;
    EXPECT_EQ(host, c.host) << c.win;
  }
}

// A held drive letter keeps the folder it had when first resolved, until the last of
// nested holds ends; a release without a hold fails.
TEST_F(PathsTest, HeldDriveLettersKeepTheirFolderUntilTheLastHoldEnds) {
  const std::string first = MapDrive('d');
  const std::string second = root_ + "/elsewhere";
  std::filesystem::create_directories(second);
  // The lambda returns a string, so it has to use EXPECT_TRUE: the ASSERT macros return without a
  // value and compile only in void functions.
  auto resolve = [] {
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(host::ResolveWindowsPath("D:\\x", &host, &error));
    return host;
  };
  ASSERT_TRUE(HoldDriveLetters(TRUE));
  ASSERT_TRUE(HoldDriveLetters(TRUE));
  // This resolve must come before the link is swapped, because the folder is remembered at the
  // letter's first use and not when the hold begins.
  EXPECT_EQ(resolve(), first + "/x");
  const std::string link = root_ + "/dosdevices/d:";
  // The old link has to go first, since create_directory_symlink fails on a name that exists.
  std::filesystem::remove(link);
  std::filesystem::create_directory_symlink(second, link);
  EXPECT_EQ(resolve(), first + "/x");
  EXPECT_TRUE(HoldDriveLetters(FALSE));
  EXPECT_EQ(resolve(), first + "/x");
  EXPECT_TRUE(HoldDriveLetters(FALSE));
  EXPECT_EQ(resolve(), second + "/x");
  EXPECT_FALSE(HoldDriveLetters(FALSE));
}

// Held listings: the platform's own creations and removals are seen at once in any case; a
// name another program adds meanwhile is matched in its other case only after the hold;
// a link planted below a fenced folder during the hold is still never passed through.
TEST_F(PathsTest, HeldListingsSeeOwnChangesAndStillFenceLinks) {
  auto resolve = [](const char* win) {
    std::string host;
    DWORD error = 0;
    return host::ResolveWindowsPath(win, &host, &error) ? host : std::string("(refused)");
  };
  const std::string held = DriveC() + "/Held";
  std::filesystem::create_directories(root_ + "/elsewhere");
  // The hold starts before the folder exists, so Held and Data.txt both count as changes made
  // during it.
  ASSERT_TRUE(HoldFolderListings(TRUE));
  ASSERT_TRUE(CreateDirectoryA("C:\\Held", nullptr));
  ASSERT_TRUE(FenceFolderLinks("C:\\Held", TRUE));
  const int fd = _open("C:\\Held\\Data.txt", _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  _close(fd);
  // The spelling differs from Data.txt, so a case-sensitive host would create a second file here
  // if the layer did not match names itself.
  EXPECT_LT(_open("C:\\Held\\DATA.TXT", _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(resolve("C:\\held\\data.TXT"), held + "/Data.txt");
  ASSERT_TRUE(DeleteFileA("C:\\Held\\data.txt"));
  // With the file deleted nothing matches any more, so the name comes back as asked for and not as
  // the old Data.txt.
  EXPECT_EQ(resolve("C:\\Held\\DATA.TXT"), held + "/DATA.TXT");
  { std::ofstream(held + "/other.txt") << "x"; }
  // Made through std::filesystem, past the platform, so the held listing is not told of it.
  std::filesystem::create_directory_symlink(root_ + "/elsewhere", held + "/sub");
  EXPECT_EQ(resolve("C:\\Held\\OTHER.TXT"), held + "/OTHER.TXT");
  EXPECT_EQ(resolve("C:\\Held\\sub\\x"), "(refused)");
  EXPECT_LT(_open("C:\\Held\\SUB\\x", _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE), 0);
  EXPECT_TRUE(HoldFolderListings(FALSE));
  EXPECT_EQ(resolve("C:\\Held\\OTHER.TXT"), held + "/other.txt");
  EXPECT_FALSE(HoldFolderListings(FALSE));
  EXPECT_TRUE(FenceFolderLinks("C:\\Held", FALSE));
  // An open could create the file and still report failure, so the link's target folder is looked
  // at directly.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/elsewhere/x"));
}

// A path that leads to no mapped drive gives ERROR_PATH_NOT_FOUND, and a character that a name
// cannot hold gives ERROR_INVALID_NAME. In "C:\\tab\there" the \t is a real tab, so that row tests
// a control character.
TEST_F(PathsTest, RefusesWhatWindowsRefuses) {
  struct Case {
    const char* win;
    DWORD error;
  } cases[] = {
      {"", ERROR_PATH_NOT_FOUND},          {"Q:\\x", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share", ERROR_PATH_NOT_FOUND}, {"C:\\a<b", ERROR_INVALID_NAME},
      {"C:\\a\\b:c", ERROR_INVALID_NAME},   {"C:\\a*", ERROR_INVALID_NAME},
      {"C:\\tab\there", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    std::string host;
    DWORD error = 0;
    EXPECT_FALSE(host::ResolveWindowsPath(c.win, &host, &error)) << c.win;
    EXPECT_EQ(error, c.error) << c.win;
  }
}

TEST_F(PathsTest, RelativePathsFollowTheCurrentFolder) {
  std::filesystem::create_directories(DriveC() + "/Work");
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\work"));
  char buffer[MAX_PATH];
  GetCurrentDirectoryA(sizeof buffer, buffer);
  // The drive letter is reported in upper case, but the folder keeps the caller's spelling, not
  // the host's Work.
  EXPECT_STREQ(buffer, "C:\\work");
  std::string host;
  DWORD error = 0;
  // From C:\work this goes up to C:\, into x and out again, then to Work\f. No folder x exists, so
  // ".." has to be worked out on the text and not by the host.
  ASSERT_TRUE(host::ResolveWindowsPath("..\\x\\..\\Work\\f", &host, &error));
  EXPECT_EQ(host, DriveC() + "/Work/f");
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\none"));
}

TEST_F(PathsTest, AnsiNamesAreUtf8OnTheHost) {
  HANDLE f = CreateFileA("C:\\Caf\xE9 \x80.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  // Byte E9 of code page 1252 becomes C3 A9 on the host and byte 80 becomes E2 82 AC.
  EXPECT_TRUE(HostExists(DriveC() + "/Caf\xC3\xA9 \xE2\x82\xAC.txt"));
  EXPECT_NE(GetFileAttributesA("C:\\CAF\xC9 \x80.TXT"), INVALID_FILE_ATTRIBUTES);  // case folds in Latin-1 too
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA("C:\\caf*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The way back: the host's UTF-8 name is returned in code page 1252 and in its stored case,
  // whatever the case of the pattern.
  EXPECT_STREQ(data.cFileName, "Caf\xE9 \x80.txt");
  FindClose(find);
}

TEST_F(PathsTest, FindListsDotsOutsideTheRootAndMatchesWildcards) {
  std::filesystem::create_directories(DriveC() + "/G/sub");
  WriteHostFile(DriveC() + "/G/a.txt", "1");
  WriteHostFile(DriveC() + "/G/B.DAT", "22");
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA("c:\\g\\*.*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  // Read before FindClose, which could change the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(find);
  // The order ignores case, as plain byte order would put B.DAT before a.txt. The folder sub shows
  // that "*.*" also matches names without a dot.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "B.DAT", "sub"}));
  // "?" stands for one character, so only B.DAT fits; its content "22" gives the size 2 checked
  // below.
  find = FindFirstFileA("C:\\G\\?.dat", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 2u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(find);
  find = FindFirstFileA("C:\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STRNE(data.cFileName, ".");
  FindClose(find);
}

TEST_F(PathsTest, ModuleNameMapsBackToADrive) {
  char name[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
  // Guards the next check, which reads three characters of the name.
  ASSERT_GT(n, 3u);
  EXPECT_EQ(std::string(name, 3), "Z:\\");  // the test binary lies outside drive c:
  std::string win;
  ASSERT_TRUE(host::WindowsPathFromHost(DriveC() + "/Games", &win));
  EXPECT_EQ(win, "C:\\Games");
  char small[5];
  // A buffer that is too short gives its own size as the result and holds a cut name: 4 characters
  // and the NUL in 5 bytes.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(std::string(small), std::string(name, 4));
}

TEST_F(PathsTest, ReadOnlyFilesRefuseReplacementAndDeletion) {
  WriteHostFile(DriveC() + "/ro.txt", "x");
  // On a POSIX host deleting a file depends on the rights of its folder, not of the file, so the
  // refusals below have to come from the platform layer.
  std::filesystem::permissions(DriveC() + "/ro.txt", std::filesystem::perms::owner_read);
  EXPECT_TRUE(GetFileAttributesA("C:\\ro.txt") & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
  EXPECT_EQ(_unlink("C:\\ro.txt"), -1);
  EXPECT_EQ(_chmod("C:\\ro.txt", _S_IREAD | _S_IWRITE), 0);
  EXPECT_EQ(_unlink("C:\\ro.txt"), 0);
}

// A copy replaces only a writable plain file that no handle holds, and the copy keeps the
// source's modification time and read-only attribute.
TEST_F(PathsTest, CopyReplacesOnlyWritablePlainFilesAndKeepsTimeAndReadOnly) {
  namespace fs = std::filesystem;
  // Each file holds its own name, so a later read tells which file the content came from.
  for (const char* name : {"src.txt", "old.txt", "ro.txt", "held.txt"}) WriteHostFile(DriveC() + "/" + name, name);
  fs::permissions(DriveC() + "/ro.txt", fs::perms::owner_read);
  fs::create_directory(DriveC() + "/dir");
  // Share mode 0 lets nobody else open the file. The handle stays open through the loop for the
  // ERROR_SHARING_VIOLATION row.
  HANDLE held = CreateFileA("C:\\held.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    const char* from;
    const char* to;
    BOOL failIfExists;
    DWORD error;
  } cases[] = {
      {"C:\\missing.txt", "C:\\new.txt", FALSE, ERROR_FILE_NOT_FOUND},
      {"C:\\dir", "C:\\new.txt", FALSE, ERROR_ACCESS_DENIED},
      {"C:\\src.txt", "C:\\old.txt", TRUE, ERROR_FILE_EXISTS},
      {"C:\\src.txt", "C:\\ro.txt", FALSE, ERROR_ACCESS_DENIED},
      {"C:\\src.txt", "C:\\dir", FALSE, ERROR_ACCESS_DENIED},
      {"C:\\src.txt", "C:\\held.txt", FALSE, ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    // Cleared for each row, because neighbouring rows expect the same code and a stale one would
    // pass.
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(c.from, c.to, c.failIfExists)) << c.from << " to " << c.to;
    EXPECT_EQ(GetLastError(), c.error) << c.from << " to " << c.to;
  }
  CloseHandle(held);
  EXPECT_FALSE(fs::exists(DriveC() + "/new.txt"));
  for (const char* name : {"old.txt", "ro.txt", "held.txt"}) EXPECT_EQ(ReadHostFile(DriveC() + "/" + name), name);
  // A day back, so that a copy stamped with the current time cannot match by chance.
  const fs::file_time_type then = fs::last_write_time(DriveC() + "/src.txt") - std::chrono::hours(24);
  fs::last_write_time(DriveC() + "/src.txt", then);
  fs::permissions(DriveC() + "/src.txt", fs::perms::owner_read);
  EXPECT_TRUE(CopyFileA("C:\\src.txt", "C:\\old.txt", FALSE));
  EXPECT_EQ(ReadHostFile(DriveC() + "/old.txt"), "src.txt");
  EXPECT_EQ(fs::last_write_time(DriveC() + "/old.txt"), then);
  EXPECT_TRUE(GetFileAttributesA("C:\\old.txt") & FILE_ATTRIBUTE_READONLY);
}

TEST_F(PathsTest, FaultHookFailsTheNthCreate) {
  // Counting starts here: the first create passes, the second fails, and the fault is then spent,
  // so the third passes.
  host::FaultArm(host::FaultOp::Create, 2);
  EXPECT_EQ(_mkdir("C:\\one"), 0);
  EXPECT_EQ(_mkdir("C:\\two"), -1);
  EXPECT_EQ(_mkdir("C:\\three"), 0);
}

// A disk that fills part-way through a write: what fits is written, then ENOSPC, and every
// later write fails the same way.
TEST_F(PathsTest, FaultHookFillsTheDiskPartWayThroughAWrite) {
  const int fd = _open("C:\\fill.dat", _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  host::FaultFillDiskAfter(10);
  EXPECT_EQ(_write(fd, "0123456", 7), 7);
  // The first write used 7 of the 10 bytes, so 3 of these 6 still fit and the call reports a short
  // count, not an error.
  EXPECT_EQ(_write(fd, "789abc", 6), 3);
  errno = 0;
  EXPECT_EQ(_write(fd, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  _close(fd);
  EXPECT_EQ(ReadHostFile(DriveC() + "/fill.dat"), "0123456789");
}

TEST(CodePages, ConvertBothWays) {
  std::string ansi;
  EXPECT_TRUE(host::Utf8ToAnsi("\xE2\x82\xAC\xC3\xBF", &ansi));
  EXPECT_EQ(ansi, "\x80\xFF");
  EXPECT_FALSE(host::Utf8ToAnsi("\xE4\xB8\xAD", &ansi));  // no 1252 form
  WCHAR wide[8];
  // A length of -1 includes the NUL in the count: "a", the euro sign and the NUL make 3.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\x80", -1, wide, 8), 3);
  EXPECT_EQ(wide[1], 0x20AC);
  // The four bytes are one character above U+FFFF, which takes two UTF-16 units. With an explicit
  // length no NUL is added.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 8), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
