// Installing into a real Wine prefix, checked with Wine itself: `wine reg query /reg:32` and
// `wine uninstaller --list` see the records in the 32-bit view of the 64-bit prefix, Wine's
// own rewrite of its files keeps them and setup reads them again, every byte outside the
// touched keys stays, and the menu entry of a link comes and goes with it. With a running
// wineserver (under any TMPDIR) setup goes through Wine's own tool; Wine's uninstaller, and
// Wine itself, run the unsetup.exe that an entry names.
//
// The prefix is made once by `wineboot -i` (it takes seconds) into the build folder and
// copied for each case. Without wine the tests skip, except in CI, where it is a failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "support/pe_builder.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

const std::string kTemplate = std::string(SETUP_BUILD_DIR) + "/wine-test-prefix";

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command through RunCommand; its standard output, its status in *status.
std::string Shell(const std::string& command, int* status = nullptr) {
  CommandResult result = RunCommand(command, Captured::kStandardOutput);
  if (status != nullptr) *status = result.status;
  return result.output;
}

bool WineInstalled() {
  return RunCommand("for c in wine wineboot wineserver; do command -v $c >/dev/null || exit 1; done",
                    Captured::kStandardOutput).status == 0;
}

// The environment of a Wine user whose home is home.
std::string WineEnv(const std::string& prefix, const std::string& home) {
  return "env -u DISPLAY -u SETUP_PREFIX -u WINEDLLOVERRIDES HOME=" + Quoted(home) +
         " XDG_DATA_HOME=" + Quoted(home + "/.local/share") + " XDG_CONFIG_HOME=" +
         Quoted(home + "/.config") + " XDG_CACHE_HOME=" + Quoted(home + "/.cache") +
         " WINEPREFIX=" + Quoted(prefix) + " WINEDEBUG=-all ";
}

// Makes the template prefix once per build folder and copies it to prefix, under a lock (as
// tests may run at once, and one may be making it while another copies).
bool CopyTemplate(const std::string& prefix, std::string* why) {
  int fd = open((kTemplate + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    *why = "cannot lock " + kTemplate + ".lock";
    return false;
  }
  bool ok = fs::exists(kTemplate + "/prefix/system.reg") && fs::exists(kTemplate + "/done");
  // Now and then Wine's loader gives up at once (status 1, in well under a second) on a
  // machine under load; a second boot of a new prefix goes through, so a failed boot is
  // tried again before the tests are failed for it.
  for (int attempt = 1; !ok && attempt <= 3; ++attempt) {
    std::error_code ec;
    std::string env = WineEnv(kTemplate + "/prefix", kTemplate + "/home");
    if (attempt > 1) RunCommand(env + "timeout 30 wineserver -k >/dev/null");
    fs::remove_all(kTemplate, ec);
    fs::create_directories(kTemplate + "/home", ec);
    CommandResult boot = RunCommand("{ " + env + "timeout 180 wineboot -i >/dev/null; } 2>&1",
                                    Captured::kStandardOutput);
    RunCommand(env + "timeout 60 wineserver -w >/dev/null");
    ok = boot.status == 0 && fs::exists(kTemplate + "/prefix/system.reg");
    if (ok) WriteHostFile(kTemplate + "/done", "");
    else *why += "wineboot -i failed with status " + std::to_string(boot.status) + ":\n" + boot.output;
  }
  if (ok) why->clear();
  if (ok) {
    CommandResult copied = RunCommand("cp -a " + Quoted(kTemplate + "/prefix") + " " + Quoted(prefix));
    ok = copied.status == 0;
    if (!ok) *why = "cannot copy the template prefix: " + copied.output;
  }
  close(fd);
  return ok;
}

// The file's text without the sections of keys whose [key] line starts with one of keys
// (and without the blank lines at its end).
std::string WithoutSections(const std::string& text, const std::vector<std::string>& keys) {
  std::string out;
  bool skipping = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    if (!line.empty() && line[0] == '[') {
      skipping = false;
      for (const std::string& key : keys) skipping = skipping || line.compare(0, key.size(), key) == 0;
    }
    if (!skipping) out += line;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class WinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WineInstalled()) SETUP_CANNOT_RUN("wine is not installed (scripts/deps.sh installs wine64)");
    root_ = MakeScratchFolder("setup-wine");
    ASSERT_FALSE(root_.empty());
    prefix_ = root_ + "/prefix";
    home_ = root_ + "/home";
    fs::create_directories(home_);
    std::string why;
    ASSERT_TRUE(CopyTemplate(prefix_, &why)) << why;
    MakeDistribution("dist1", "1.0", "Puzzle");
    MakeDistribution("dist2", "2.0", "Puzzle Deluxe");
  }
  void TearDown() override {
    if (root_.empty()) return;
    RunCommand(WineEnv(prefix_, home_) + "timeout 30 wineserver -k >/dev/null");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void MakeDistribution(const std::string& name, const std::string& version, const std::string& title,
                        const std::string& product = "Puzzle", const std::string& program = "") {
    std::string src = root_ + "/" + name + "-src";
    WriteHostFile(src + "/SETUP.CTL", "#00000000 Wine test\n\nS01=" + product + "\nV=" + version + "\nF=" + product +
                                          "\nZ=PUZZLE.ZUP\nM=PUZZLE.EXE=" + title + "\n");
    WriteHostFile(src + "/PUZZLE/PUZZLE.EXE", program.empty() ? "MZ puzzle " + version : program);
    CommandResult built = RunCommand(Quoted(MKDIST_BINARY) + " build " + Quoted(src) + " " +
                                     Quoted(root_ + "/" + name) + " --setup " + Quoted(SETUP_BINARY));
    ASSERT_EQ(built.status, 0) << built.output;
  }
  // Runs setup from a distribution as a Wine user would (WINEPREFIX, no SETUP_PREFIX).
  int Setup(const std::string& dist, const std::string& answers, const std::string& extraEnv = "") {
    WriteHostFile(root_ + "/answers.txt", answers);
    return RunCommand(WineEnv(prefix_, home_) + extraEnv + " SETUP_UI=script:" + Quoted(root_ + "/answers.txt") +
                          " SETUP_TRANSCRIPT=" + Quoted(root_ + "/transcript.txt") + " timeout 120 " +
                          Quoted(root_ + "/" + dist + "/setup") + " 2>" + Quoted(root_ + "/stderr.txt"),
                      Captured::kStandardOutput)
        .status;
  }
  std::string Wine(const std::string& args) {
    return RunCommand(WineEnv(prefix_, home_) + "timeout 120 wine " + args + " 2>/dev/null", Captured::kStandardOutput)
        .output;
  }
  void WaitForServer() { RunCommand(WineEnv(prefix_, home_) + "timeout 60 wineserver -w", Captured::kStandardOutput); }
  std::string Desktop(const std::string& title) const {
    return home_ + "/.local/share/applications/wine/Programs/Quenby Software/" + title + ".desktop";
  }
  std::string Stderr() const { return ReadHostFile(root_ + "/stderr.txt"); }
  std::string MenuFile(const std::string& title) const {
    return home_ + "/.config/menus/applications-merged/wine-Programs-Quenby Software-" + title + ".menu";
  }
  // The icon file that the entry's Icon= names, in the size given; "" when it names none.
  std::string IconFile(const std::string& title, int size) const {
    const std::string entry = ReadHostFile(Desktop(title));
    const size_t at = entry.find("\nIcon=");
    if (at == std::string::npos) return "";
    const std::string name = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    const std::string side = std::to_string(size);
    return home_ + "/.local/share/icons/hicolor/" + side + "x" + side + "/apps/" + name + ".png";
  }

  static inline const std::string kInstall =
      "dialog {kMainDialogTemplate}\ntype {kIdFolderBox} C:\\QNB\nclick {kIdInstall}\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids;
  static constexpr const char* kEntry = "'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QNB Puzzle' /reg:32";
  std::string root_, prefix_, home_;
};

TEST_F(WinePrefixTest, WineSeesTheRecordsAndKeepsThemThroughItsOwnRewrite) {
  const std::string system = ReadHostFile(prefix_ + "/system.reg");
  const std::string user = ReadHostFile(prefix_ + "/user.reg");
  ASSERT_EQ(Setup("dist1", kInstall), kExitInstalled) << Stderr();
  EXPECT_NE(Stderr().find("installing into the Wine prefix " + prefix_ + " (from WINEPREFIX)"), std::string::npos)
      << Stderr();
  EXPECT_FALSE(fs::exists(prefix_ + "/registry.reg"));
  // Every byte outside the keys setup wrote is as wineboot left it.
  std::string after = ReadHostFile(prefix_ + "/system.reg");
  // (Compared as a whole: a text diff of a file this size would take the test's time.)
  const std::string kept = WithoutSections(after, {"[Software\\\\Wow6432Node\\\\QuenbySoftware]",
                                                   "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall"});
  const std::string before = WithoutSections(system, {});
  const size_t differ = std::mismatch(kept.begin(), kept.begin() + std::min(kept.size(), before.size()), before.begin()).first - kept.begin();
  EXPECT_TRUE(kept == before) << "first difference at byte " << differ << ": " << kept.substr(differ, 200);
  EXPECT_EQ(ReadHostFile(prefix_ + "/user.reg"), user);
  EXPECT_TRUE(fs::exists(prefix_ + "/drive_c/QNB/Puzzle/PUZZLE.EXE"));
  EXPECT_NE(ReadHostFile(Desktop("Puzzle")).find("Exec=env WINEPREFIX=\"" + prefix_ + "\" wine "), std::string::npos);

  for (const char* line : {"DisplayName    REG_SZ    QNB Puzzle", "UninstallString    REG_SZ    C:\\QNB\\Puzzle\\unsetup.exe",
                           "Folder    REG_SZ    C:\\QNB\\Puzzle", "Version    REG_SZ    1.0"})
    EXPECT_NE(Wine(std::string("reg query ") + kEntry).find(line), std::string::npos) << line;
  EXPECT_NE(Wine("reg query 'HKLM\\Software\\QuenbySoftware' /v DefaultInstallPath /reg:32").find("REG_SZ    C:\\QNB"),
            std::string::npos);
  EXPECT_NE(Wine("uninstaller --list").find("QNB Puzzle|||QNB Puzzle"), std::string::npos);

  // Wine's server writes the registry back when it exits; setup reads that file again and
  // reinstalls from the records in it.
  WaitForServer();
  ASSERT_EQ(Setup("dist1", kInstall), kExitInstalled) << Stderr();
  std::string query = Wine(std::string("reg query ") + kEntry);
  EXPECT_NE(query.find("Version    REG_SZ    1.0"), std::string::npos) << query;
  EXPECT_EQ(Wine("reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QNB Puzzle_2' /reg:32")
                .find("REG_SZ"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(Desktop("Puzzle")));
}

TEST_F(WinePrefixTest, AnUpgradeReplacesTheEntryAndTheMenuEntryOfTheEarlierVersion) {
  ASSERT_EQ(Setup("dist1", kInstall), kExitInstalled) << Stderr();
  ASSERT_TRUE(fs::exists(Desktop("Puzzle")));
  Wine(std::string("reg query ") + kEntry);
  WaitForServer();
  ASSERT_EQ(Setup("dist2", "dialog {kMainDialogTemplate}\ntype {kIdFolderBox} C:\\QNB\nclick {kIdInstall}\nanswer yes Version 1.0 already exists\n"
                           "dialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids),
            0)
      << Stderr();
  EXPECT_NE(Wine(std::string("reg query ") + kEntry).find("Version    REG_SZ    2.0"), std::string::npos);
  EXPECT_FALSE(fs::exists(Desktop("Puzzle")));
  EXPECT_TRUE(fs::exists(Desktop("Puzzle Deluxe")));
  EXPECT_EQ(ReadHostFile(prefix_ + "/drive_c/QNB/Puzzle/PUZZLE.EXE"), "MZ puzzle 2.0");
}

TEST_F(WinePrefixTest, MenuEntriesTurnedOffInWineAreNotWritten) {
  ASSERT_EQ(Setup("dist1", kInstall, "WINEDLLOVERRIDES=winemenubuilder.exe=d"), kExitInstalled) << Stderr();
  EXPECT_TRUE(fs::exists(prefix_ + "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quenby Software/Puzzle.lnk"));
  EXPECT_FALSE(fs::exists(Desktop("Puzzle")));
}

// The runs with Wine as the client: each starts from a fresh copy of the prefix.
TEST_F(WinePrefixTest, AnInstallWhileTheServerRunsGoesThroughWinesOwnTool) {
  // The server is started under another TMPDIR than setup's: setup finds it all the same
  // and reaches it there, instead of starting a second server for the prefix.
  const std::string otherTemp = root_ + "/other-tmp";
  fs::create_directories(otherTemp);
  const std::string served = "TMPDIR=" + Quoted(otherTemp) + " ";
  for (const char* temp : {"", "other"}) {
    SCOPED_TRACE(*temp ? "server under another TMPDIR" : "server under setup's TMPDIR");
    const std::string env = *temp ? served : "";
    Shell(WineEnv(prefix_, home_) + env + "timeout 30 wineserver -p 60");
    ASSERT_EQ(Setup("dist1", kInstall), kExitInstalled) << Stderr();
    EXPECT_EQ(Stderr().find("wineserver is running"), std::string::npos) << Stderr();
    const std::string query = Shell(WineEnv(prefix_, home_) + env + "timeout 120 wine reg query " + kEntry + " 2>/dev/null");
    EXPECT_NE(query.find("Folder    REG_SZ    C:\\QNB\\Puzzle"), std::string::npos) << query;
    EXPECT_NE(query.find("C:\\QNB\\Puzzle\\unsetup.exe"), std::string::npos) << query;
    EXPECT_NE(Wine("uninstaller --list").find("QNB Puzzle|||QNB Puzzle"), std::string::npos);
    // Once the server has gone, Wine's files hold what the server was told.
    Shell(WineEnv(prefix_, home_) + env + "timeout 30 wineserver -k");
    Shell(WineEnv(prefix_, home_) + env + "timeout 60 wineserver -w");
    const std::string system = ReadHostFile(prefix_ + "/system.reg");
    EXPECT_NE(system.find("[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\QNB Puzzle]"),
              std::string::npos);
    EXPECT_NE(system.find("\"Version\"=\"1.0\""), std::string::npos);
    EXPECT_TRUE(fs::exists(Desktop("Puzzle")));
  }
}

TEST_F(WinePrefixTest, EarlierEntriesOfEitherViewAreFoundAskedAboutAndReplaced) {
  // An earlier installation recorded by a 32-bit installer, in the same folder, another
  // version: the version check asks, and Yes replaces it (it has no log to walk).
  Wine(std::string("reg add ") + kEntry + " /v Folder /d 'C:\\QNB\\Puzzle' /f");
  Wine(std::string("reg add ") + kEntry + " /v Version /d 0.9 /f");
  // An earlier release of setup's entry in the 64-bit view, for another game.
  const std::string old64 = "'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QNB Old Game' /reg:64";
  Wine("reg add " + old64 + " /v Folder /d 'C:\\QNB\\Old Game' /f");
  Wine("reg add " + old64 + " /v Version /d 3.0 /f");
  WaitForServer();
  int status = 0;
  std::string list = Shell(WineEnv(prefix_, home_) + Quoted(SETUP_BINARY) + " --list 2>/dev/null", &status);
  EXPECT_EQ(status, kExitInstalled);
  EXPECT_NE(list.find("QNB Puzzle\t0.9\tC:\\QNB\\Puzzle"), std::string::npos) << list;
  EXPECT_NE(list.find("QNB Old Game\t3.0\tC:\\QNB\\Old Game"), std::string::npos) << list;
  ASSERT_EQ(Setup("dist1", "dialog {kMainDialogTemplate}\ntype {kIdFolderBox} C:\\QNB\nclick {kIdInstall}\n"
                           "answer yes Version 0.9 already exists\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids),
            kExitInstalled)
      << Stderr();
  EXPECT_NE(Wine(std::string("reg query ") + kEntry).find("Version    REG_SZ    1.0"), std::string::npos);
  // The old game's entry is now in the 32-bit view, and --uninstall finds it there.
  EXPECT_EQ(Wine("reg query " + old64).find("Folder"), std::string::npos);
  const std::string old32 = "'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QNB Old Game' /reg:32";
  EXPECT_NE(Wine("reg query " + old32).find("Version    REG_SZ    3.0"), std::string::npos);
  WaitForServer();
  WriteHostFile(root_ + "/no.txt", "answer no Remove Old Game version 3.0\n");
  Shell(WineEnv(prefix_, home_) + "SETUP_UI=script:" + Quoted(root_ + "/no.txt") + " " + Quoted(SETUP_BINARY) +
            " --uninstall 'Old Game' 2>/dev/null",
        &status);
  EXPECT_EQ(status, kExitCancelled);
}

TEST_F(WinePrefixTest, WinesUninstallerAndWineItselfRunTheEntrysUnsetupExe) {
  if (RunCommand("command -v desktop-file-validate").status != 0)
    SETUP_CANNOT_RUN("desktop-file-validate is not installed (scripts/deps.sh installs desktop-file-utils)");
  auto red = [](int, int) { return 0xFFC00000u; };
  MakeDistribution("dist1", "1.0", "Puzzle", "Puzzle", PeWithIcons({PeBitmapIcon(16, 4, red), PeBitmapIcon(32, 32, red)}));
  ASSERT_EQ(Setup("dist1", kInstall), kExitInstalled) << Stderr();
  MakeDistribution("dist3", "1.0", "Marbles", "Marbles", PeWithIcons({PePngIcon(48, red)}));
  ASSERT_EQ(Setup("dist3", kInstall), kExitInstalled) << Stderr();
  // Each entry is filed in Wine's Programs > Quenby Software menu with its program's icon,
  // and passes the desktop's own check.
  const std::string directory = home_ + "/.local/share/desktop-directories/wine-Programs-Quenby Software.directory";
  const std::string puzzleIcon = IconFile("Puzzle", 32), marblesIcon = IconFile("Marbles", 48);
  for (const std::string& file : {Desktop("Puzzle"), Desktop("Marbles"), directory, MenuFile("Puzzle"),
                                  MenuFile("Marbles"), puzzleIcon, marblesIcon})
    EXPECT_TRUE(fs::exists(file)) << file;
  for (const std::string& file : {Desktop("Puzzle"), Desktop("Marbles"), directory}) {
    CommandResult valid = RunCommand("desktop-file-validate " + Quoted(file));
    EXPECT_EQ(valid.status, 0) << valid.output;
    EXPECT_EQ(valid.output, "") << file;
  }
  EXPECT_NE(ReadHostFile(MenuFile("Marbles")).find("<Filename>wine-Programs-Quenby Software-Marbles.desktop</Filename>"),
            std::string::npos);
  EXPECT_EQ(Shell("identify -format '%wx%h %[channels]' " + Quoted(puzzleIcon) + " 2>&1"), "32x32 srgba");
  WriteHostFile(prefix_ + "/drive_c/QNB/Puzzle/mine.sav", "the player's own");
  WriteHostFile(root_ + "/yes.txt", "answer yes Remove Puzzle version\n");
  const std::string answer = "SETUP_UI=script:" + Quoted(root_ + "/yes.txt") + " ";
  // Wine's uninstaller starts the program and does not wait for it.
  Shell(WineEnv(prefix_, home_) + answer + "timeout 120 wine uninstaller --remove 'QNB Puzzle' >/dev/null 2>&1");
  for (int i = 0; i < 600 && fs::exists(prefix_ + "/drive_c/QNB/Puzzle/unsetup.exe"); ++i) usleep(100000);
  EXPECT_FALSE(fs::exists(prefix_ + "/drive_c/QNB/Puzzle/unsetup.exe"));
  EXPECT_FALSE(fs::exists(prefix_ + "/drive_c/QNB/Puzzle/PUZZLE.EXE"));
  EXPECT_EQ(ReadHostFile(prefix_ + "/drive_c/QNB/Puzzle/mine.sav"), "the player's own");
  EXPECT_TRUE(fs::exists(prefix_ + "/drive_c/QNB/Marbles/unsetup.exe"));
  std::string list = Wine("uninstaller --list");
  for (int i = 0; i < 100 && list.find("QNB Puzzle|||") != std::string::npos; ++i) {
    usleep(100000);
    list = Wine("uninstaller --list");
  }
  EXPECT_EQ(list.find("QNB Puzzle|||"), std::string::npos) << list;
  EXPECT_NE(list.find("QNB Marbles|||"), std::string::npos) << list;
  // The menu no longer shows the removed game; the other's entry, menu file and icon stay,
  // and so does the submenu they share.
  for (const std::string& file : {Desktop("Puzzle"), MenuFile("Puzzle"), puzzleIcon})
    EXPECT_FALSE(fs::exists(file)) << file;
  for (const std::string& file : {Desktop("Marbles"), MenuFile("Marbles"), marblesIcon, directory})
    EXPECT_TRUE(fs::exists(file)) << file;
  // Wine runs the other game's unsetup.exe by its Windows path, and waits for it.
  WriteHostFile(root_ + "/yes.txt", "answer yes Remove Marbles version\n");
  Shell(WineEnv(prefix_, home_) + answer + "timeout 120 wine 'C:\\QNB\\Marbles\\unsetup.exe' >/dev/null 2>&1");
  for (int i = 0; i < 600 && fs::exists(prefix_ + "/drive_c/QNB/Marbles"); ++i) usleep(100000);
  EXPECT_FALSE(fs::exists(prefix_ + "/drive_c/QNB/Marbles"));
  // The entry goes when the program ends, after the files.
  list = Wine("uninstaller --list");
  for (int i = 0; i < 100 && list.find("QNB ") != std::string::npos; ++i) {
    usleep(100000);
    list = Wine("uninstaller --list");
  }
  EXPECT_EQ(list.find("QNB "), std::string::npos) << list;
  // Nothing of the menu setup made is left, nor a folder it made for it (Wine's own
  // directory entries of its Wine and Programs menus stay for Wine's other programs).
  for (const std::string& file : {Desktop("Marbles"), MenuFile("Marbles"), marblesIcon, directory})
    EXPECT_FALSE(fs::exists(file)) << file;
  const std::string tree = Shell("cd " + Quoted(home_) + " && find . | sort");
  for (const char* made : {"/icons", "/applications", "/menus", "Quenby"})
    EXPECT_EQ(tree.find(made), std::string::npos) << made << " in\n" << tree;
}

}  // namespace
