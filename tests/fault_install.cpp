// Fault injection over whole installs and removals: the Nth create, write, rename or delete
// of the platform fails (or the disk is full from the Nth write on), for N = 1, 2, 3... until
// an install runs to its end without reaching the Nth operation. After every faulted run the
// install has ended with one of the described messages and results, the registry file parses
// and no temporary registry file is left, the uninstall log on disk is whole records, nothing
// outside the product's folders and its registry entries differs, and a clean install
// afterwards succeeds (after a faulted first install; a faulted reinstall is such an install).
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "setup/build_settings.h"
#include "setup/setup.h"
#include "support/consistency_checks.h"
#include "support/control_script.h"
#include "support/install_fixture.h"
#include "support/zip_builder.h"
#include "unpack/unpack.h"

namespace {

namespace fs = std::filesystem;

// The product: a copy before and after an archive, a sub-folder, a shortcut, a kept file.
constexpr char kSection[] =
    "S01=Puzzle\n"
    "V=1.0\n"
    "K=SCORES.DAT\n"
    "F=Puzzle\n"
    "C=README.TXT=README.TXT\n"
    "Z=GAME.ZUP\n"
    "F=DATA\n"
    "C=LEVEL.DAT=LEVEL.DAT\n"
    "M=GAME.EXE=Puzzle\n";

// What the walk may touch: the install folder, the maker's Start-menu folder, the registry
// file and its lock, and the test's own transcript and answer file.
const std::vector<std::string> kTouchable = {
    "drive_c/QNB", "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quenby Software",
    "registry.reg", "transcript.txt", "answers.txt"};
const std::vector<std::string> kTouchableKeys = {
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QNB Puzzle",
    "HKEY_LOCAL_MACHINE\\Software\\QuenbySoftware"};

// Every message the install may end with, as transcript lines.
std::set<std::string> AllowedMessages() {
  std::set<std::string> lines;
  // What the system says of an injected fault: a failed write or create, or a full disk.
  const char* const reasons[] = {"No space left on device: the disk is full", "Input/output error"};
  for (const char* text : {"Error creating folder:\nC:\\QNB\\Puzzle", "Error creating folder:\nC:\\QNB\\Puzzle\\DATA",
                           "Error creating file:\nC:\\QNB\\Puzzle\\unsetup.ctl",
                           "Error creating file:\nC:\\QNB\\Puzzle\\unsetup.exe", "Error unpacking GAME.ZUP",
                           "Warning: some items were not removed.", "UNSETUP.CTL error, no uninstall info."})
    lines.insert(SetupMessage(text));
  // An earlier entry that a failed removal left in place makes the new one QNB Puzzle_2.
  for (std::string name : {"QNB Puzzle", "QNB Puzzle_2"}) {
    for (std::string text : {"Error creating Registry key:\n" + name, "Error writing app name Registry key:\n" + name,
                             "Error writing uninstall Registry key:\n" + name}) {
      lines.insert("message - " + host::Quote(text.c_str()) + " -> ok");
      for (const char* reason : reasons) lines.insert("message - " + host::Quote((text + "\n" + reason).c_str()) + " -> ok");
    }
  }
  // A member write or a copy that fails names the system's reason.
  for (const char* reason : reasons) {
    lines.insert(SetupMessage(std::string("Error unpacking GAME.ZUP\n") + reason));
    for (const char* file : {"C:\\QNB\\Puzzle\\README.TXT", "C:\\QNB\\Puzzle\\DATA\\LEVEL.DAT"})
      lines.insert(SetupMessage(std::string("Error copying file:\n") + file + "\n" + reason));
  }
  for (std::string text : {"Error writing Folder Registry key:\nC:\\QNB\\Puzzle", "Error writing Version Registry key:\n1.0"}) {
    lines.insert("message - " + host::Quote(text.c_str()) + " -> ok");
    for (const char* reason : reasons) lines.insert("message - " + host::Quote((text + "\n" + reason).c_str()) + " -> ok");
  }
  return lines;
}

struct FaultKind {
  const char* name;
  host::FaultOp op;
  bool diskFull;
};
constexpr FaultKind kKinds[] = {{"create", host::FaultOp::Create, false},
                                {"write", host::FaultOp::Write, false},
                                {"rename", host::FaultOp::Rename, false},
                                {"delete", host::FaultOp::Delete, false},
                                {"diskfull", host::FaultOp::Write, true}};
constexpr long kMostSteps = 300;  // far more operations than one install makes

class FaultWalk : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    GenerateScrambleKey(kStandardScrambleSeed, &StandardScrambleKey);
  }

  // A fresh machine: drive c: and the registry made anew, the distribution laid out.
  void FreshMachine() {
    host::FaultDisarm();
    ResetProgramState();
    std::error_code ec;
    fs::remove_all(root_ + "/drive_c", ec);
    fs::remove(root_ + "/registry.reg", ec);
    host::PrefixReset();
    host::PrefixPath();
    host::SetCurrentFolder("C:\\");
    // Another maker's uninstall entry, which no install or removal of Puzzle may touch.
    HKEY other = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other Game",
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(other, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Games"), 9), ERROR_SUCCESS);
    RegCloseKey(other);
    WriteHostFile(HostPath("C:\\Games\\OTHER.EXE"), "another maker's game");
    fs::create_directories(HostPath("C:\\DIST"));
    DistFile("README.TXT", "read me");
    DistFile("LEVEL.DAT", std::string(3000, 'L'));
    std::vector<ZipMember> members(4);
    members[0].name = "GAME.EXE";
    members[0].data = std::string(5000, 'G');
    members[1].name = "LEVELS/";
    members[2].name = "LEVELS/L1.DAT";
    members[2].data = "level one";
    members[3].name = "LEVELS/L2.DAT";
    members[3].data = std::string(70000, '2');
    DistFile("GAME.ZUP", ZipScramble(ZipBuild(members), StandardScrambleKey));
    Messages();
  }

  // Installs the product as the main dialog does, with version given.
  int InstallPuzzle(const char* version = "1.0") {
    std::string text = kSection;
    text.replace(text.find("1.0"), 3, version);
    ResetProgramState();
    snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
    snprintf(::Install.installFolder, kPathSize, "C:\\QNB");
    ::Install.productKind = kKindS;
    LoadScriptText(text);
    Script.cursor = static_cast<uint32_t>(text.find('=') + 1);
    return InstallProduct();
  }

  HostSnapshot Outside() { return SnapshotHostTree(root_, kTouchable); }
  std::string RegistryRest() { return RegistryOutside(root_ + "/registry.reg", kTouchableKeys); }

  // The checks after one faulted run; where names the run.
  void CheckAfter(const std::string& where, int result, const HostSnapshot& outside,
                  const std::string& registryRest) {
    std::vector<std::string> messages = Messages();
    std::set<std::string> allowed = AllowedMessages();
    int stops = 0;
    for (const std::string& m : messages) {
      EXPECT_TRUE(allowed.count(m)) << where << ": unexpected message " << m;
      if (m.find("Warning: some items") == std::string::npos && m.find("UNSETUP.CTL error") == std::string::npos)
        ++stops;
    }
    EXPECT_LE(stops, 1) << where;
    if (result == 1) {
      EXPECT_EQ(stops, 0) << where << ": success after an error message";
    }

    std::string why;
    EXPECT_TRUE(RegistryFileParses(root_ + "/registry.reg", &why)) << where << ": " << why;
    for (const auto& entry : fs::directory_iterator(root_))
      EXPECT_EQ(entry.path().filename().string().find("registry.reg.tmp"), std::string::npos)
          << where << ": " << entry.path();
    std::string log = HostPath("C:\\QNB\\Puzzle\\unsetup.ctl");
    std::vector<std::string> records;
    if (HostExists(log)) {
      EXPECT_TRUE(LogRecordsWhole(ReadHostFile(log), &records, &why)) << where << ": " << why;
    }
    EXPECT_EQ(SnapshotDifferences(outside, Outside()), "") << where;
    EXPECT_EQ(RegistryRest(), registryRest) << where;
  }

  // A clean install after the faulted one works and leaves the product whole.
  void CheckRecovery(const std::string& where) {
    host::FaultDisarm();
    EXPECT_EQ(InstallPuzzle(), 1) << where << ": the clean install after it";
    Messages();
    for (const char* file : {"C:\\QNB\\Puzzle\\README.TXT", "C:\\QNB\\Puzzle\\GAME.EXE",
                             "C:\\QNB\\Puzzle\\LEVELS\\L2.DAT", "C:\\QNB\\Puzzle\\DATA\\LEVEL.DAT"})
      EXPECT_TRUE(HostExists(HostPath(file))) << where << ": " << file;
  }

  // Walks every fault kind over an install; earlier says whether an earlier installation of
  // the same version is there first (so the install also removes it).
  void Walk(bool earlier) {
    for (const FaultKind& kind : kKinds) {
      long n = 1;
      for (; n <= kMostSteps; ++n) {
        FreshMachine();
        if (earlier) {
          ASSERT_EQ(InstallPuzzle(), 1);
          WriteHostFile(HostPath("C:\\QNB\\Puzzle\\SCORES.DAT"), "player's scores");
          Messages();
        }
        HostSnapshot outside = Outside();
        std::string registryRest = RegistryRest();
        std::string where = std::string(kind.name) + ":" + std::to_string(n);
        host::FaultArm(kind.op, n, kind.diskFull);
        int result = InstallPuzzle();
        bool reached = !host::FaultPending();
        host::FaultDisarm();
        CheckAfter(where, result, outside, registryRest);
        if (!reached) {
          EXPECT_EQ(result, 1) << where << ": an install without a fault failed";
          break;
        }
        if (!earlier) CheckRecovery(where);  // (the reinstall walk is itself such an install)
        if (HasFailure()) return;
      }
      EXPECT_LT(n, kMostSteps) << kind.name << ": the walk did not reach the end of the install";
      std::cout << "  " << kind.name << ": " << n - 1 << " failure points\n";
    }
  }
};

TEST_F(FaultWalk, FirstInstall) { Walk(false); }

TEST_F(FaultWalk, ReinstallRemovingTheEarlierOne) { Walk(true); }

}  // namespace
