/*
 * Runs the archive engine inside a scratch prefix and reads back what it logged. PutArchive
 * scrambles with the key that SetUp makes from a fixed seed, and Unpack hands the engine that same
 * key. A test that wants records calls OpenLog before Unpack and LogRecords after it.
 */
#include "support/unpack_fixture.h"

#include <cstdio>
#include <cstring>

#include "platform/win32.h"
#include "setup/setup.h"
#include "unpack/engine.h"

namespace {
constexpr uint32_t kTestSeed = 0x1234ABCDu;
}

void UnpackTest::SetUp() {
  ScratchPrefix::SetUp();
  GenerateScrambleKey(kTestSeed, &ActiveScrambleKey);
  EngineFailAllocation(0);
}

void UnpackTest::TearDown() {
  if (Install.uninstallLog != nullptr) CloseHandle(Install.uninstallLog);
  // Cleared so that ResetProgramState, called by the base TearDown, does not close the handle a
  // second time.
  Install.uninstallLog = nullptr;
  EngineFailAllocation(0);
  ScratchPrefix::TearDown();
}

void UnpackTest::PutArchive(const std::string& winPath, const std::string& plain) {
  WriteHostFile(HostPath(winPath), ZipScramble(plain, ActiveScrambleKey));
}

int UnpackTest::Unpack(const std::string& archive, const std::string& dest, std::string* finalPath) {
  char path[512];
  // The engine gets a writable copy, since it may change the path; the observer keeps the name as
  // given.
  snprintf(path, sizeof path, "%s", archive.c_str());
  UnpackObserver observer = LogUnpackObserver(archive.c_str());
  int r = UnpackArchive(path, dest.c_str(), ActiveScrambleKey, observer);
  if (finalPath) *finalPath = path;
  return r;
}

void UnpackTest::OpenLog() {
  Install.uninstallLog = CreateFileA("C:\\unsetup.ctl", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(Install.uninstallLog, INVALID_HANDLE_VALUE);
}

std::vector<std::string> UnpackTest::LogRecords() {
  if (Install.uninstallLog != nullptr) CloseHandle(Install.uninstallLog);
  Install.uninstallLog = nullptr;
  std::string bytes = FileOnC("C:\\unsetup.ctl");
  std::vector<std::string> records;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each NUL ends a record: "Fa\0Db\0" gives "Fa" and "Db" and leaves start at 6, the size of
    // the file.
    if (bytes[i] == '\0') {
      records.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  EXPECT_EQ(start, bytes.size()) << "the log ends inside a record";
  return records;
}

void UnpackTest::SetVolumes(const std::string& lines) { WriteHostFile(root_ + "/volumes.conf", lines); }
