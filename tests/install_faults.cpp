// The install driver under failing file operations: every create, write, rename and delete
// of one whole installation is failed in turn. Each run ends cleanly (log closed, keep list
// freed), a stopped installation says why unless the install folder itself failed, and a
// run whose failure hit nothing ends exactly like the undisturbed one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/install_fixture.h"

namespace {

constexpr char kText[] =
    "S01=Puzzle\nV=1.0\nK=SCORES.DAT\nF=Puzzle\nC=A.TXT=A.TXT\nF=Data\nC=B.TXT=B.TXT\n"
    "M=PUZZLE.EXE=Puzzle\nF=\n";

class InstallFaultTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    DistFile("A.TXT", "alpha");
    DistFile("B.TXT", "beta");
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    InstallFixture::TearDown();
  }
  // A clean install folder and uninstall list.
  void Clean() {
    std::filesystem::remove_all(HostPath("C:\\QNB"));
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                      0, KEY_ALL_ACCESS, &root) == ERROR_SUCCESS) {
      RegDeleteKeyA(root, "QNB Puzzle");
      RegDeleteKeyA(root, "QNB Puzzle_2");
      RegCloseKey(root);
    }
    Messages();
  }
  // One installation; its result.
  int InstallOnce() {
    snprintf(Install.installFolder, kPathSize, "C:\\QNB");
    LoadScriptText(kText);
    Script.cursor = 4;
    return InstallProduct();
  }
};

TEST_F(InstallFaultTest, EveryFailingFileOperationEndsCleanly) {
  Clean();
  ASSERT_EQ(InstallOnce(), 1);
  const std::string baseline = HostTree(HostPath("C:\\QNB")) +
                               ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl"));
  ASSERT_TRUE(Messages().empty());
  const host::FaultOp ops[] = {host::FaultOp::Create, host::FaultOp::Write,
                               host::FaultOp::Rename, host::FaultOp::Delete};
  for (host::FaultOp op : ops) {
    bool undisturbed = false;
    for (long n = 1; n <= 400 && !undisturbed; ++n) {
      SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      Clean();
      host::FaultArm(op, n);
      const int result = InstallOnce();
      host::FaultDisarm();
      EXPECT_EQ(Install.uninstallLog, nullptr);
      EXPECT_EQ(Install.keepList.count, 0);
      const std::string state = HostTree(HostPath("C:\\QNB")) +
                                ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl"));
      const bool quiet = Messages().empty();
      // Only a failed install folder stops without a word.
      if (result == 0 && quiet) {
        EXPECT_FALSE(HostExists(HostPath("C:\\QNB"))) << state;
      }
      undisturbed = result == 1 && quiet && state == baseline;
    }
    EXPECT_TRUE(undisturbed) << "some run never got past its failure";
  }
}

}  // namespace
