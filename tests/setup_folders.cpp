// Folder helpers and the uninstall log writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "support/scratch_prefix.h"

namespace {

// Exercises the folder helpers against a scratch host tree, comparing return values with the list
// in Install.createdFolders and with the transcript of notifications. That list belongs to the
// global Install shared with the code under test, so a test that calls CreateFolder twice has to
// clear it in between. The last test follows a folder from the list into the uninstall log, where
// flushing writes its record and empties the list.
class FoldersTest : public ScratchPrefix {
 protected:
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (int i = 0; i < Install.createdFolders.count; ++i) out.push_back(Install.createdFolders.entries[i]);
    return out;
  }
};

TEST_F(FoldersTest, DirectoryExistsDropsOneTrailingBackslashExceptAtARoot) {
  std::filesystem::create_directories(HostPath("C:\\QNB"));
  WriteHostFile(HostPath("C:\\file.txt"), "x");
  struct Case {
    const char* path;
    int exists;
    const char* after;
  } cases[] = {
      {"C:\\", 1, "C:\\"},        {"C:\\QNB\\", 1, "C:\\QNB"}, {"c:/qnb", 1, "c:/qnb"},
      {"C:\\file.txt", 0, "C:\\file.txt"}, {"C:\\none\\", 0, "C:\\none"}, {"", 0, ""},
  };
  // DirectoryExists edits its argument, so each case needs a writable copy. The backslash goes
  // even when the answer is 0: "C:\none\" comes back as "C:\none".
  for (const Case& c : cases) {
    char path[kPathSize];
    snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(DirectoryExists(path), c.exists) << c.path;
    EXPECT_STREQ(path, c.after);
  }
  EXPECT_EQ(PathExists("C:\\FILE.TXT"), 1);
  EXPECT_EQ(PathExists("C:\\qnb"), 1);
  EXPECT_EQ(PathExists("Q:\\anything"), 0);
}

TEST_F(FoldersTest, CreateFolderMakesAncestorsFirstAndRecordsThem) {
  char path[kPathSize] = "C:\\A\\B\\C";
  ASSERT_EQ(CreateFolder(path), 1);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"C:\\A", "C:\\A\\B", "C:\\A\\B\\C"}));
  EXPECT_EQ(Transcript(),
            "notify mkdir \"C:\\\\A\"\nnotify mkdir \"C:\\\\A\\\\B\"\nnotify mkdir \"C:\\\\A\\\\B\\\\C\"\n");
  EXPECT_TRUE(HostExists(HostPath("C:\\A\\B\\C")));

  // With the list and transcript emptied, the second call shows that an existing folder is still
  // recorded, in the caller's spelling, but without its ancestors and without a notification.
  CreatedFolderListClear();
  std::remove(TranscriptPath().c_str());
  char again[kPathSize] = "c:\\a\\b\\";
  ASSERT_EQ(CreateFolder(again), 1);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"c:\\a\\b"}));
  EXPECT_EQ(Transcript(), "");
}

TEST_F(FoldersTest, CreateFolderOnAMissingDriveFailsWithoutLooping) {
  char path[kPathSize] = "Q:\\A\\B";
  EXPECT_EQ(CreateFolder(path), 0);
  EXPECT_EQ(Install.createdFolders.count, 0);
}

TEST_F(FoldersTest, TheListGrowsPastItsFirstCapacity) {
  for (int i = 0; i < 300; ++i) {
    char path[kPathSize];
    snprintf(path, sizeof path, "C:\\many\\%03d", i);
    ASSERT_EQ(CreateFolder(path), 1);
  }
  // C:\many is recorded first, so folder i sits at entry i + 1: 300 folders give 301 entries and
  // "299" is entry 300.
  EXPECT_EQ(Install.createdFolders.count, 301);
  EXPECT_STREQ(Install.createdFolders.entries[300], "C:\\many\\299");
}

TEST_F(FoldersTest, QueryFileSize) {
  WriteHostFile(HostPath("C:\\D\\f.bin"), std::string(1234, 'z'));
  uint32_t size = 99;
  EXPECT_EQ(QueryFileSize("C:\\d\\F.BIN", &size), 1);
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(QueryFileSize("C:\\D", &size), 0);
  // The 1234 from the earlier call must be overwritten, as a folder has no file size.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(QueryFileSize("C:\\D\\none", &size), 0);
}

TEST_F(FoldersTest, LogRecordsHaveExactBytesAndLongOnesStayWhole) {
  std::filesystem::create_directories(HostPath("C:\\P"));
  Install.uninstallLog = CreateFileA("C:\\P\\unsetup.ctl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(Install.uninstallLog, INVALID_HANDLE_VALUE);
  WriteLogRecord('A', "Puzzle");
  char folder[kPathSize] = "C:\\P";
  CreateFolder(folder);
  FlushCreatedFolders();
  EXPECT_EQ(Install.createdFolders.count, 0);
  std::string longName = "C:\\P\\" + std::string(600, 'n');
  WriteLogRecord('D', longName.c_str());
  CloseHandle(Install.uninstallLog);
  // A null log handle turns WriteLogRecord into a no-op, so the next record must be absent from
  // the file.
  Install.uninstallLog = nullptr;
  WriteLogRecord('D', "not written");
  // The length is explicit because a plain C string would stop at the first NUL: 8 bytes for the A
  // record, 6 for F and 1 for the letter D.
  std::string expected = std::string("APuzzle\0FC:\\P\0D", 15) + longName + std::string(1, '\0');
  EXPECT_EQ(ReadHostFile(HostPath("C:\\P\\unsetup.ctl")), expected);
}

}  // namespace
