// Start-menu shortcuts made by M commands: the Programs folder by platform version, the
// maker's folder, the link read back by the independent reader, the log record and the
// silent failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win32.h"
#include "setup/setup.h"
#include "support/install_fixture.h"
#include "support/lnk_reader.h"

namespace {

using Records = std::vector<std::string>;

// Runs M commands and checks the traces they leave: the link file, the created-folder list, the
// transcript, the messages and the uninstall log. Registry values under this key say where the
// Programs folder lies, and SETUP_WINVER sets the platform version that chooses between the
// machine's value and the user's. The fixture opens COM and the product log before a test body
// runs. A link's D record is written by its own command, while the maker's folder waits in
// Install.createdFolders for a later F command, so the two are checked apart.
constexpr char kShellFolders[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

class ShortcutTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    OpenProductLog();
  }
  // SETUP_WINVER lives in the process environment and would otherwise carry a test's version over
  // into the next one.
  void TearDown() override {
    CoUninitialize();
    unsetenv("SETUP_WINVER");
    InstallFixture::TearDown();
  }
  // Gives an empty string when the key or the value is missing. The buffer starts zeroed and the
  // size offered is one byte short, so a value stored without a NUL still ends inside it.
  static std::string Read(HKEY root, const char* value) {
    char out[kPathSize] = "";
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kShellFolders, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
    DWORD size = sizeof out - 1;
    RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(key);
    return out;
  }
  // A failed ASSERT returns from this helper only; the calling test carries on with a failure
  // recorded.
  static void Write(HKEY root, const char* value, const char* text, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, value, 0, type, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(strlen(text) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static std::string CommonPrograms() { return Read(HKEY_LOCAL_MACHINE, "Common Programs"); }
  LnkFile ReadLink(const std::string& winPath) {
    LnkFile lnk;
    std::string error;
    EXPECT_TRUE(LnkReadFile(HostPath(winPath), &lnk, &error)) << winPath << ": " << error;
    return lnk;
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (int i = 0; i < Install.createdFolders.count; ++i)
      out.push_back(Install.createdFolders.entries[i]);
    return out;
  }
};

TEST_F(ShortcutTest, ProgramsFolderFollowsThePlatformVersion) {
  Write(HKEY_LOCAL_MACHINE, "Common Programs", "C:\\All\\Programs");
  Write(HKEY_CURRENT_USER, "Programs", "C:\\Mine\\Programs");
  // From 5.0 up the shared folder is expected, below that the user's own. In the 16-bit form 4.0
  // is 0x0004 and 3.0 is 0x0003, but 3.10 is 0x0A03, which compares above both and so passes the
  // gate.
  struct Case {
    const char* version;
    int result;
    const char* folder;
  } cases[] = {{"5.1", 1, "C:\\All\\Programs"}, {"6.0", 1, "C:\\All\\Programs"},
               {"4.0", 1, "C:\\Mine\\Programs"}, {"4.10", 1, "C:\\Mine\\Programs"},
               // The gate looks at the low 16 bits (minor version in the high byte).
               {"3.10", 1, "C:\\Mine\\Programs"},
               {"3.0", 0, ""},
               {"2.0", 0, ""}};
  for (const Case& c : cases) {
    setenv("SETUP_WINVER", c.version, 1);
    // The junk shows that a refused version still clears the output instead of leaving old text
    // there.
    char out[kPathSize] = "junk";
    EXPECT_EQ(GetProgramsFolder(out), c.result) << c.version;
    EXPECT_STREQ(out, c.folder) << c.version;
  }
}

TEST_F(ShortcutTest, ProgramsFolderMissingOrTooLongIsEmpty) {
  Write(HKEY_LOCAL_MACHINE, "Common Programs", std::string(600, 'x').c_str());
  char out[kPathSize] = "junk";
  EXPECT_EQ(GetProgramsFolder(out), 1);  // refused or cut, never past the buffer
  EXPECT_LT(strlen(out), static_cast<size_t>(kPathSize));
  // Whatever came back must be a prefix of the stored value: empty or cut both pass, leftover junk
  // does not.
  EXPECT_EQ(std::string(600, 'x').compare(0, strlen(out), out), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFolders, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegDeleteValueA(key, "Common Programs");
  RegCloseKey(key);
  // The result stays 1 without the value, so a 1 alone doesn't promise a usable path; the text has
  // to be checked for empty as well.
  EXPECT_EQ(GetProgramsFolder(out), 1);
  EXPECT_STREQ(out, "");
}

TEST_F(ShortcutTest, MCommandSavesTheLinkInTheMakersFolderAndLogsIt) {
  const std::string programs = CommonPrograms();
  ASSERT_FALSE(programs.empty());
  const std::string maker = programs + "\\Quenby Software";
  const std::string link = maker + "\\Puzzle Deluxe.lnk";
  // The first field is the target, joined to the install folder; the second serves as both the
  // link's file name and its description.
  EXPECT_EQ(RunCommands("M=PUZZLE.EXE=Puzzle Deluxe\n"), 1);
  LnkFile lnk = ReadLink(link);
  EXPECT_EQ(lnk.localBasePath, "C:\\QNB\\Puzzle\\PUZZLE.EXE");
  EXPECT_EQ(LnkUtf8(lnk.workingDir), "C:\\QNB\\Puzzle");
  EXPECT_EQ(LnkUtf8(lnk.name), "Puzzle Deluxe");
  EXPECT_TRUE(lnk.arguments.empty());
  EXPECT_EQ(Listed(), (Records{maker}));  // reaches the log only through a later F command
  EXPECT_EQ(Transcript(), "notify mkdir " + host::Quote(maker.c_str()) + "\nnotify create " +
                              host::Quote(link.c_str()) + "\n");
  EXPECT_EQ(LogRecords(), (Records{"D" + link}));
}

TEST_F(ShortcutTest, AFolderCommandAfterwardsRecordsTheMakersFolder) {
  const std::string maker = CommonPrograms() + "\\Quenby Software";
  EXPECT_EQ(RunCommands("M=A.EXE=One\nm=B.EXE=One\nF=Data\n"), 1);
  // Each M command makes sure of the maker's folder, so the list holds it twice.
  EXPECT_EQ(LogRecords(), (Records{"D" + maker + "\\One.lnk", "D" + maker + "\\One.lnk",
                                   "F" + maker, "F" + maker, "FC:\\QNB\\Puzzle\\Data"}));
  // Both commands use the title One, so the second save replaced the first link, although the log
  // keeps a record for each.
  EXPECT_EQ(ReadLink(maker + "\\One.lnk").localBasePath, "C:\\QNB\\Puzzle\\B.EXE");
}

TEST_F(ShortcutTest, ProgramsPathEndingInABackslashGetsNoSecondOne) {
  // Version 4.0 makes the user's value the one that is read.
  setenv("SETUP_WINVER", "4.0", 1);
  Write(HKEY_CURRENT_USER, "Programs", "C:\\Menu\\", REG_EXPAND_SZ);
  // Had C:\Menu been missing, it would have been created too and would appear in the list below.
  std::filesystem::create_directories(HostPath("C:\\Menu"));
  EXPECT_EQ(RunCommands("M=PUZZLE.EXE=Puzzle\n"), 1);
  EXPECT_EQ(Listed(), (Records{"C:\\Menu\\Quenby Software"}));
  EXPECT_EQ(LogRecords(), (Records{"DC:\\Menu\\Quenby Software\\Puzzle.lnk"}));
  EXPECT_TRUE(HostExists(HostPath("C:\\Menu\\Quenby Software\\Puzzle.lnk")));
}

TEST_F(ShortcutTest, NoProgramsFolderShowsTheOneMessage) {
  setenv("SETUP_WINVER", "3.0", 1);
  // The second title is Again, yet both messages say Puzzle, so the text isn't taken from the
  // shortcut title. The result of 1 shows that a failed shortcut doesn't stop the script.
  EXPECT_EQ(RunCommands("M=PUZZLE.EXE=Puzzle\nM=PUZZLE.EXE=Again\n"), 1);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Unable to install icons for Puzzle."),
                                 SetupMessage("Unable to install icons for Puzzle.")}));
  EXPECT_TRUE(LogRecords().empty());
  EXPECT_EQ(Install.createdFolders.count, 0);
}

TEST_F(ShortcutTest, SaveFailuresAreSilentButStillLogged) {
  const std::string maker = CommonPrograms() + "\\Quenby Software";
  // The maker's folder with its backslashes adds 17 characters, the title 250 and the extension 4:
  // 271 before the Programs path is counted.
  const std::string longTitle(250, 't');  // the link path passes 259 characters
  EXPECT_EQ(RunCommands("M=PUZZLE.EXE=Puzzle: the <best>?\nM=PUZZLE.EXE=" + longTitle + "\n"), 1);
  EXPECT_TRUE(Messages().empty());
  // A D record is no proof that the link exists: both saves fail, as the empty folder below
  // confirms, and both are logged.
  EXPECT_EQ(LogRecords(), (Records{"D" + maker + "\\Puzzle: the <best>?.lnk",
                                   "D" + maker + "\\" + longTitle + ".lnk"}));
  EXPECT_EQ(HostTree(HostPath(maker)), "");
}

TEST_F(ShortcutTest, SilentFailuresWithoutARecord) {
  const std::string maker = CommonPrograms() + "\\Quenby Software";
  CoUninitialize();  // no COM: the Shell Link object cannot be created
  EXPECT_EQ(RunCommands("M=PUZZLE.EXE=Puzzle\n"), 1);
  // Opens COM again for the cases below and keeps the CoUninitialize in TearDown balanced.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // At 480 characters the command gives up before logging, unlike the 250-character title above,
  // which fails only at the save.
  EXPECT_EQ(RunCommands("M=PUZZLE.EXE=" + std::string(480, 't') + "\n"), 1);  // path too long
  // A directory left here by the earlier commands would keep the file from taking its name.
  std::filesystem::remove_all(HostPath(maker));
  WriteHostFile(HostPath(maker), "a file where the maker's folder belongs");
  EXPECT_EQ(RunCommands("M=PUZZLE.EXE=Puzzle\n"), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(LogRecords().empty());
}

}  // namespace
