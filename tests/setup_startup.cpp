// Start-up: the distribution folder from the module path, and loading SETUP.CTL.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "setup/setup.h"
#include "support/scratch_prefix.h"

namespace {

// Checks two start-up steps apart: ComputeSourceFolder reduces a module path to its folder, and
// LoadControlFile reads SETUP.CTL from there into Script. What follows the last backslash or colon
// is dropped, and a backslash is added if the rest lacks one. The load tests fill the global
// SourceFolder themselves, so they don't depend on the first step.
TEST(SourceFolder, FromTheModulePath) {
  struct Case {
    const char* module;
    const char* folder;
  } cases[] = {
      {"C:\\SETUP\\SETUP.EXE", "C:\\SETUP\\"},
      {"D:\\SETUP.EXE", "D:\\"},
      {"D:SETUP.EXE", "D:\\"},
      {"D:", "D:\\"},
      {"", "\\"},
      {"SETUP.EXE", "\\"},
      {"\\", "\\"},
      {":", ":\\"},
      {"C:\\A\\B\\", "C:\\A\\B\\"},
  };
  for (const Case& c : cases) {
    char out[kSourceFolderSize];
    ComputeSourceFolder(c.module, static_cast<DWORD>(std::strlen(c.module)), out);
    EXPECT_STREQ(out, c.folder) << c.module;
  }
}

TEST(SourceFolder, LongestModulePathKeepsItsBackslash) {
  // The backslash added after the colon makes 512 characters, so the output buffer needs 513 bytes
  // with the NUL.
  std::string module = "C:" + std::string(508, 'x') + ":";  // 511 characters, ends in a colon
  char out[kSourceFolderSize];
  ComputeSourceFolder(module.c_str(), static_cast<DWORD>(module.size()), out);
  EXPECT_EQ(std::string(out), module + "\\");
}

class StartupTest : public ScratchPrefix {};

TEST_F(StartupTest, MissingEmptyOrFolderControlFileIsACtlError) {
  snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"missing", [](const std::string&) {}},
      {"empty", [](const std::string& p) { WriteHostFile(p, ""); }},
      {"folder", [](const std::string& p) { std::filesystem::create_directories(p); }},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty folder and, below, no transcript, so the exact comparison
    // sees one message from one call.
    std::filesystem::remove_all(HostPath("C:\\DIST"));
    std::filesystem::create_directories(HostPath("C:\\DIST"));
    c.make(HostPath("C:\\DIST\\SETUP.CTL"));
    std::remove(TranscriptPath().c_str());
    EXPECT_EQ(LoadControlFile(), 0) << c.what;
    EXPECT_EQ(Transcript(),
              "message \"Setup\" \"CTL error, nothing to do.\" -> ok\n"
              "setup: nothing to do: the control file C:\\DIST\\SETUP.CTL is missing or empty.\n")
        << c.what;
  }
}

TEST_F(StartupTest, LoadsTheWholeFileWithoutANul) {
  snprintf(SourceFolder, sizeof SourceFolder, "C:\\dist\\");
  // The explicit length of 6 keeps the NUL at index 4 and the x after it; a size taken by strlen
  // would be 4.
  WriteHostFile(HostPath("C:\\DIST\\setup.ctl"), std::string("#0\r\n\0x", 6));
  ASSERT_EQ(LoadControlFile(), 1);
  EXPECT_EQ(Script.size, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Script.text), 6), std::string("#0\r\n\0x", 6));
}

}  // namespace
