// The real setup program over a registry file damaged by hand: every product is refused
// with a plain message, the run ends saying that no product was installed (status 3),
// standard error names the file and line, and the file is left exactly as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/exit_status.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemoDist = std::string(SETUP_BUILD_DIR) + "/demo/dist";

class RegistryEndToEnd : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    ASSERT_TRUE(fs::exists(kDemoDist + "/SETUP.CTL")) << "build the demo first";
    cd_ = MapDrive('d');
    fs::copy(kDemoDist, cd_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  int Setup(const std::string& answers) {
    WriteHostFile(root_ + "/answers.txt", answers);
    std::remove(TranscriptPath().c_str());
    std::string command = "env -u DISPLAY SETUP_PREFIX='" + root_ + "' SETUP_TRANSCRIPT='" +
                          TranscriptPath() + "' SETUP_UI=script:'" + root_ + "/answers.txt' '" +
                          cd_ + "/setup' 2>'" + root_ + "/stderr.txt'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string cd_;
};

TEST_F(RegistryEndToEnd, ADamagedRegistryRefusesEachProductPlainly) {
  const std::string damaged =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QuenbySoftware]\n"
      "\"DefaultInstallPath\"=\"C:\\Games\"\n";  // a lone backslash: line 4
  WriteHostFile(root_ + "/registry.reg", damaged);
  std::string answers = ReadHostFile(std::string(SETUP_SOURCE_DIR) + "/demo/answers.txt");
  ASSERT_EQ(Setup(answers), kExitNotInstalled);
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("message - \"The Registry is damaged and cannot be read or "
                            "changed.\\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("message \"Setup\" \"No product was installed.\\n\\nThe Registry is damaged"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("dialog {kFinishedDialogTemplate} open"_ids), std::string::npos) << transcript;
  std::string err = ReadHostFile(root_ + "/stderr.txt");
  EXPECT_NE(err.find(root_ + "/registry.reg is damaged at line 4"), std::string::npos) << err;
  EXPECT_EQ(ReadHostFile(root_ + "/registry.reg"), damaged);
  EXPECT_EQ(HostTree(DriveC() + "/QNB").find("unsetup.ctl"), std::string::npos);  // none installed
}

}  // namespace
