/*
 * Points the program's global Install record and SourceFolder at a small product and drives the
 * script interpreter against them. OpenProductLog puts a log handle into Install, and LogRecords
 * closes that same handle before it reads the file back. RunCommands loads its text into the
 * global Script and steps through it, while Messages takes the message boxes out of the
 * transcript.
 */
#include "support/install_fixture.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/host.h"
#include "setup/setup.h"
#include "support/control_script.h"

void InstallFixture::SetUp() {
  ScratchPrefix::SetUp();
  snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
  snprintf(Install.installFolder, kPathSize, "C:\\QNB");
  snprintf(Install.productName, kNameSize, "Puzzle");
  snprintf(Install.productFolder, kPathSize, "C:\\QNB\\Puzzle");
  snprintf(Install.currentFolder, kPathSize, "C:\\QNB\\Puzzle");
  std::filesystem::create_directories(HostPath("C:\\DIST"));
}

void InstallFixture::TearDown() { ScratchPrefix::TearDown(); }

void InstallFixture::OpenProductLog() {
  // A log left open by an earlier call is closed first. Null and INVALID_HANDLE_VALUE both count
  // as not open.
  if (Install.uninstallLog != nullptr && Install.uninstallLog != INVALID_HANDLE_VALUE)
    CloseHandle(Install.uninstallLog);
  std::filesystem::create_directories(HostPath("C:\\QNB\\Puzzle"));
  // CREATE_ALWAYS empties a log that exists, and share mode 0 keeps others from opening it until
  // the handle is closed.
  Install.uninstallLog = CreateFileA("C:\\QNB\\Puzzle\\unsetup.ctl", GENERIC_READ | GENERIC_WRITE,
                                     0, nullptr, CREATE_ALWAYS,
                                     FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(Install.uninstallLog, INVALID_HANDLE_VALUE);
}

int InstallFixture::RunCommands(const std::string& text, int skip) {
  LoadScriptText(text);
  int result = 1;
  while (SkipBlanksAndComments()) {
    int c = toupper(Script.text[Script.cursor]);
    // Only peeks at the character, so the cursor is left on the section header. The test ignores
    // case and looks at the first letter alone.
    if (c == 'L' || c == 'S') break;
    result = RunScriptCommand(skip);
    // A command that returns 0 ends the run, and that 0 is the result.
    if (!result) break;
  }
  return result;
}

std::vector<std::string> InstallFixture::LogRecords(const char* winPath) {
  if (Install.uninstallLog != nullptr && Install.uninstallLog != INVALID_HANDLE_VALUE)
    CloseHandle(Install.uninstallLog);
  // Cleared so that a later OpenProductLog or LogRecords does not close the same handle twice.
  Install.uninstallLog = nullptr;
  std::string bytes = ReadHostFile(HostPath(winPath));
  std::vector<std::string> records;
  // Must come before back(), which is undefined on an empty string.
  if (bytes.empty()) return records;
  // EXPECT lets the function go on: bytes after the last NUL fail the test and are left out of the
  // result.
  EXPECT_EQ(bytes.back(), '\0') << "the log's last record has no NUL";
  std::string record;
  for (char c : bytes) {
    if (c == '\0') {
      records.push_back(record);
      record.clear();
    } else {
      record.push_back(c);
    }
  }
  return records;
}

std::vector<std::string> InstallFixture::Messages() {
  std::vector<std::string> out;
  std::istringstream in(Transcript());
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("message ", 0) == 0) out.push_back(line);
  // The whole transcript is deleted, other lines included, so the next call sees only what was
  // written since.
  std::remove(TranscriptPath().c_str());
  return out;
}

void InstallFixture::DistFile(const std::string& name, const std::string& bytes) {
  WriteHostFile(HostPath("C:\\DIST\\" + name), bytes);
}

std::string SetupMessage(const std::string& text) {
  return "message \"Setup\" " + host::Quote(text.c_str()) + " -> ok";
}
