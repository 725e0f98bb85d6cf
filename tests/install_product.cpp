// The product installation driver on small distributions made here: the install folder, the
// shared packs, the head lines and their messages, the product folder, the log's first
// records and its exact bytes, the commands up to the next section, and the registry entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/install_fixture.h"

namespace {

// A head-line message as the driver formats it, with the quoted line.
std::string HeadLineMessage(const char* format, const std::string& line) {
  // The format fills a buffer of the message size, so an overlong text would be cut at
  // kMessageSize - 1 characters. Callers pass the line as the driver is expected to quote it,
  // already cut to 20 characters where it is longer.
  char text[kMessageSize];
  snprintf(text, sizeof text, format, line.c_str());
  return text;
}

using Records = std::vector<std::string>;

// The tests share the global Install, Script and Outcome state, so each one goes through
// InstallFirst, which sets the install folder, loads the script and puts the cursor in place
// before InstallProduct runs.
class InstallTest : public InstallFixture {
 protected:
  // Install outlives a single test, so the name and folders left by an earlier installation are
  // emptied here. SharedPackThatFailsToUnpackStopsTheProduct relies on the empty productName to
  // tell that no head line was read.
  void SetUp() override {
    InstallFixture::SetUp();
    DistFile("A.TXT", "alpha");
    Install.productName[0] = '\0';
    Install.productFolder[0] = '\0';
    Install.currentFolder[0] = '\0';
  }
  // Installs the first section of text (which starts with its header) into installFolder.
  int InstallFirst(const std::string& text, const char* installFolder = "C:\\QNB") {
    snprintf(Install.installFolder, kPathSize, "%s", installFolder);
    LoadScriptText(text);
    // InstallProduct starts at the product name, behind the header's '='. For "S01=Puzzle" the '='
    // is at offset 3, so the cursor is 4. The text needs a '=' in its header, or the sum wraps
    // round to 0.
    Script.cursor = static_cast<uint32_t>(text.find('=') + 1);
    return InstallProduct();
  }
};

// Two products fail on the same folder. Both count as attempts, but the single Messages() call
// after the second one finds one message, so the repeat was kept quiet.
TEST_F(InstallTest, InstallFolderThatCannotBeMadeIsSaidOncePerInstall) {
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n", "Q:\\Games"), 0);
  EXPECT_EQ(InstallAttemptCount, 1);
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n", "Q:\\Games"), 0);
  EXPECT_EQ(InstallAttemptCount, 2);
  EXPECT_EQ(Messages(), std::vector<std::string>{SetupMessage("Error creating folder:\nQ:\\Games")});
  EXPECT_EQ(Install.createdFolders.count, 0);
  // Both products are recorded as stopped by it.
  ASSERT_EQ(Outcome.count, 2);
  // The recorded reason is the message on one line: the line break before the folder has become a
  // space.
  EXPECT_STREQ(Outcome.products[1].reason, "Error creating folder: Q:\\Games");
}

// The head lines are read in a fixed order, V, then K lines, then F, and the first line that does
// not fit ends the product. The quote starts at the offending text after leading blanks and
// comment lines have been skipped, and is empty at the end of the script. It runs over line breaks
// and stops after 20 characters, as in "C=A_VERY_LONG_SOURCE".
TEST_F(InstallTest, HeadLineErrorsQuoteTheLineFound) {
  std::string keeps;
  // The expected error quotes K=SAVE25.DAT, so 24 names fit and the 25th is refused.
  // "K=SAVE25.DAT", a line break and "F=Puzzl" make up the 20 quoted characters.
  for (int i = 1; i <= 25; ++i) keeps += "K=SAVE" + std::to_string(i) + ".DAT\n";
  // Two kinds of error are told apart here. A line with another keyword is quoted whole, from its
  // first letter. A line with the right keyword but no '=' is quoted from just behind the keyword,
  // so "V 1.0" gives " 1.0" and "Kx" gives "x". The "f Puzzle" case shows that a lower-case
  // keyword is recognised too.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"S01=Puzzle\nK=SCORES.DAT\nV=1.0\nF=Puzzle\n",
       HeadLineMessage(kExpectedVersionMessage, "K=SCORES.DAT")},
      {"S01=Puzzle\n  C=A_VERY_LONG_SOURCE_NAME.TXT=X\n",
       HeadLineMessage(kExpectedVersionMessage, "C=A_VERY_LONG_SOURCE")},
      {"S01=Puzzle", HeadLineMessage(kExpectedVersionMessage, "")},
      {"S01=Puzzle\nV 1.0\nF=Puzzle", "Error: '=' expected at:\n 1.0\nF=Puzzle"},
      {"S01=Puzzle\nV=1.0\nK=a\nC=A.TXT=B\nF=Puzzle\n",
       HeadLineMessage(kExpectedFolderMessage, "C=A.TXT=B")},
      {"S01=Puzzle\nV=1.0\n# no folder\n", HeadLineMessage(kExpectedFolderMessage, "")},
      {"S01=Puzzle\nV=1.0\nKx\nF=Puzzle\n", "Error: '=' expected at:\nx\nF=Puzzle\n"},
      {"S01=Puzzle\nV=1.0\nf Puzzle\n", "Error: '=' expected at:\n Puzzle\n"},
      {"S01=Puzzle\nV=1.0\n" + keeps + "F=Puzzle\n",
       "Too many KEEP specifications in CTL file at:\nK=SAVE25.DAT\nF=Puzzl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallFirst(c.text), 0) << c.text;
    EXPECT_EQ(Messages(), (Records{SetupMessage(c.message)})) << c.text;
    // The keep list must be empty after a failure as well, even when 24 names had gone in, or the
    // next product would inherit them.
    EXPECT_EQ(Install.keepList.count, 0) << c.text;
  }
  EXPECT_EQ(HostTree(HostPath("C:\\QNB")), "");  // the install folder alone was made
}

// The script has no folder line, so the installation stops there, but both fields have been filled
// by then. Each holds kNameSize - 1 characters and the terminating null.
TEST_F(InstallTest, NameAndVersionAreCutToTheirFields) {
  std::string name(300, 'N'), version(300, 'v');
  InstallFirst("S01=" + name + "\nV=" + version + "\n");
  EXPECT_EQ(std::string(Install.productName), name.substr(0, kNameSize - 1));
  EXPECT_EQ(std::string(Install.productVersion), version.substr(0, kNameSize - 1));
}

// The script stops at the missing version line, which comes after the step for the shared packs.
// Any folder made for a pack would therefore already be on drive C.
TEST_F(InstallTest, WithoutSharedPacksNoSharedFoldersAreMade) {
  EXPECT_EQ(InstallFirst("S01=Puzzle\nK=X\n"), 0);
  EXPECT_EQ(HostTree(DriveC()).find("Music"), std::string::npos);
  EXPECT_EQ(HostTree(HostPath("C:\\QNB")), "");
}

// Shared packs are unpacked before the head lines are read, so a pack that cannot be read ends the
// product while its name is still empty. The folder made for the pack stays on the disk but is
// taken off the list of created folders.
TEST_F(InstallTest, SharedPackThatFailsToUnpackStopsTheProduct) {
  DistFile("MUSIC.ZUP", "not an archive");
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking MUSIC.ZUP")}));
  EXPECT_TRUE(HostExists(HostPath("C:\\QNB\\Music")));
  EXPECT_EQ(Install.createdFolders.count, 1);  // the install folder; Music was dropped
  EXPECT_EQ(Install.productName[0], '\0');     // the head lines were not read

  // The bad MUSIC.ZUP has to go, because it would stop the second installation before COMMONUI.ZUP
  // is tried.
  std::filesystem::remove(HostPath("C:\\DIST\\MUSIC.ZUP"));
  DistFile("COMMONUI.ZUP", "not an archive");
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking COMMONUI.ZUP")}));
  EXPECT_TRUE(HostExists(HostPath("C:\\QNB\\CommonUI")));
}

// A plain file named Music blocks the pack's folder. The pack is then skipped without a message,
// although it is no archive either, and the installation goes on to the head lines, where the
// missing version gives the one message expected.
TEST_F(InstallTest, SharedPackFolderThatCannotBeMadeIsPassedOver) {
  DistFile("MUSIC.ZUP", "not an archive");
  WriteHostFile(HostPath("C:\\QNB\\Music"), "a file in the way");
  EXPECT_EQ(InstallFirst("S01=Puzzle\nK=X\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage(HeadLineMessage(kExpectedVersionMessage, "K=X"))}));
  EXPECT_EQ(Install.createdFolders.count, 1);
}

}  // namespace

namespace {

// The trailing backslash lets an entry name be appended directly. Code that opens the parent key
// has to strip it first.
constexpr char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A value of an uninstall entry, or "(none)".
std::string EntryValue(const std::string& entry, const char* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kUninstall + entry).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return "(none)";
  char out[kPathSize] = "";
  // One byte is held back from the query. The buffer starts zeroed, so the text ends in a null
  // even if the stored value has none.
  DWORD size = sizeof out - 1;
  DWORD type = 0;
  LONG rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  // A missing value, a value of another type and one too long for the buffer all read as "(none)",
  // the same as a missing key.
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(out) : "(none)";
}

// The null that ends each record is added as a one-character string, because appending the literal
// "\0" would add nothing.
std::string LogBytes(const Records& records) {
  std::string out;
  for (const std::string& r : records) out += r + std::string(1, '\0');
  return out;
}

using InstallRecordedTest = InstallTest;

TEST_F(InstallRecordedTest, EmptyProductGetsFolderLogAndRegistryEntry) {
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n"), 1);
  // The order of the records is part of the format checked here: the product name, the folders
  // from the outermost inwards, the log itself, the registry entry, then the uninstaller.
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl")),
            LogBytes({"APuzzle", "FC:\\QNB", "FC:\\QNB\\Puzzle", "DC:\\QNB\\Puzzle\\unsetup.ctl",
                      "KQNB Puzzle", "DC:\\QNB\\Puzzle\\unsetup.exe"}));
  EXPECT_EQ(HostTree(HostPath("C:\\QNB")), "Puzzle/\nPuzzle/unsetup.ctl\nPuzzle/unsetup.exe\n");
  EXPECT_EQ(EntryValue("QNB Puzzle", "DisplayName"), "QNB Puzzle");
  EXPECT_EQ(EntryValue("QNB Puzzle", "UninstallString"), "C:\\QNB\\Puzzle\\unsetup.exe");
  EXPECT_EQ(EntryValue("QNB Puzzle", "Folder"), "C:\\QNB\\Puzzle");
  EXPECT_EQ(EntryValue("QNB Puzzle", "Version"), "1.0");
  std::string reg = ReadHostFile(root_ + "/registry.reg");
  EXPECT_NE(reg.find("\\Uninstall\\QNB Puzzle]"), std::string::npos) << reg;
  // The .reg text doubles each backslash, so C:\QNB\Puzzle appears there as C:\\QNB\\Puzzle.
  EXPECT_NE(reg.find("\"Folder\"=\"C:\\\\QNB\\\\Puzzle\""), std::string::npos) << reg;
  EXPECT_EQ(InstallAttemptCount, 1);
  // The log must be closed and its pointer cleared by the time InstallProduct returns, since the
  // next product opens its own.
  EXPECT_EQ(Install.uninstallLog, nullptr);
  EXPECT_EQ(Install.keepList.count, 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(InstallRecordedTest, ScriptRunsUpToTheNextSectionWithAncestorsRecordedFirst) {
  // Indented lines, a comment between head lines and a lower-case "f=" are all accepted. The
  // second F line is a command: it makes Data below the product folder and the next copy lands in
  // it. The indented, lower-case "l02=" header still ends the section, so OTHER.TXT is not
  // installed.
  const std::string text =
      "S01=Puzzle\n  V=1.0\n# keep the scores\nK=SCORES.DAT\nf=Puzzle\nC=A.TXT=A.TXT\n"
      "F=Data\nC=A.TXT=B.TXT\n  l02=Other\nV=2\nF=Other\nC=A.TXT=OTHER.TXT\n";
  // The install folder ends in a backslash here, and the recorded paths must not double it.
  EXPECT_EQ(InstallFirst(text, "C:\\Games\\QNB\\"), 1);
  EXPECT_EQ(ReadHostFile(HostPath("C:\\Games\\QNB\\Puzzle\\unsetup.ctl")),
            LogBytes({"APuzzle", "FC:\\Games", "FC:\\Games\\QNB", "FC:\\Games\\QNB\\Puzzle",
                      "DC:\\Games\\QNB\\Puzzle\\unsetup.ctl", "KQNB Puzzle", "DC:\\Games\\QNB\\Puzzle\\unsetup.exe",
                      "DC:\\Games\\QNB\\Puzzle\\A.TXT", "FC:\\Games\\QNB\\Puzzle\\Data",
                      "DC:\\Games\\QNB\\Puzzle\\Data\\B.TXT"}));
  EXPECT_EQ(HostTree(HostPath("C:\\Games")),
            "QNB/\nQNB/Puzzle/\nQNB/Puzzle/A.TXT\nQNB/Puzzle/Data/\nQNB/Puzzle/Data/B.TXT\n"
            "QNB/Puzzle/unsetup.ctl\nQNB/Puzzle/unsetup.exe\n");
  EXPECT_EQ(EntryValue("QNB Puzzle", "Folder"), "C:\\Games\\QNB\\Puzzle");
  // The V=2 line of the next section was not read.
  EXPECT_STREQ(Install.productVersion, "1.0");
}

TEST_F(InstallRecordedTest, FailuresAfterRecordingKeepWhatWasDone) {
  // A K line after the folder line is a command, and an unknown one.
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\nC=A.TXT=A.TXT\nK=SCORES.DAT\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Unknown command in SETUP file:\nK=SCORES.DAT\n")}));
  EXPECT_EQ(Install.uninstallLog, nullptr);
  // The log keeps what was done before the bad command, down to the copied A.TXT, so an uninstall
  // can still undo it.
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl")),
            LogBytes({"APuzzle", "FC:\\QNB", "FC:\\QNB\\Puzzle", "DC:\\QNB\\Puzzle\\unsetup.ctl",
                      "KQNB Puzzle", "DC:\\QNB\\Puzzle\\unsetup.exe", "DC:\\QNB\\Puzzle\\A.TXT"}));

  WriteHostFile(HostPath("C:\\QNB\\Blocked"), "a file where the product folder belongs");
  EXPECT_EQ(InstallFirst("S02=Blocked\nV=1.0\nF=Blocked\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error creating folder:\nC:\\QNB\\Blocked")}));
  // The registry entry is written before the product folder is made, which is why it exists
  // although the folder failed.
  EXPECT_EQ(EntryValue("QNB Blocked", "Folder"), "C:\\QNB\\Blocked");  // recorded already

  // A folder with the log's name makes creating the log file fail after the product folder itself
  // was made.
  std::filesystem::create_directories(HostPath("C:\\QNB\\NoLog\\unsetup.ctl"));
  EXPECT_EQ(InstallFirst("S03=NoLog\nV=1.0\nF=NoLog\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error creating file:\nC:\\QNB\\NoLog\\unsetup.ctl")}));
  EXPECT_EQ(Install.uninstallLog, nullptr);
  EXPECT_EQ(InstallAttemptCount, 3);
}

TEST_F(InstallRecordedTest, ShutRegistryGateInstallsNothingSilently) {
  setenv("SETUP_WINVER", "3.0", 1);
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\nC=A.TXT=A.TXT\n"), 0);
  // The variable belongs to the whole process and would shut the gate for later tests too. The
  // EXPECT above does not leave the test, so this line is reached even after a mismatch.
  unsetenv("SETUP_WINVER");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(HostTree(HostPath("C:\\QNB")), "");
}

// Installing Puzzle again over a first installation of version 2.0 in C:\QNB\Puzzle whose
// player has changed SCORES.DAT (a kept file) and made PLAYER.SAV (named nowhere).
TEST_F(InstallRecordedTest, ReinstallingEndsAsTheVersionCheckSays) {
  const char* kScript =
      "K=SCORES.DAT\nF=Puzzle\nC=A.TXT=GAME.DAT\nI=SCORES.DAT\n{\n}\nE C=SCORES0.DAT=SCORES.DAT\n";
  DistFile("SCORES0.DAT", "default");
  // The same version is installed again without a question and resets the scores. A newer one
  // asks, and a yes keeps the file named by the K line. An older one (1.10 against 2.0) asks
  // whether to uninstall first, and a yes loses the scores. Another folder brings no question.
  struct Case {
    const char* what;
    const char* folder;    // install folder of the second installation
    const char* version;   // its version
    const char* answer;    // answer line for the question, or ""
    const char* question;  // the question expected, or ""
    bool installed;
    bool scoresKept;
  } cases[] = {
      {"same folder, same version", "C:\\QNB", "2.0", "", "", true, false},
      {"same folder written in other case, same version", "c:\\qnb", "2.0", "", "", true, false},
      {"same folder, newer, yes", "C:\\QNB", "2.1", "answer yes\n",
       "Version 2.0 already exists in that folder.\nDo you want to replace it with version 2.1?",
       true, true},
      {"same folder, newer, no", "C:\\QNB", "2.1", "answer no\n",
       "Version 2.0 already exists in that folder.\nDo you want to replace it with version 2.1?",
       false, true},
      {"same folder, newer, cancel", "C:\\QNB", "2.1", "answer cancel\n",
       "Version 2.0 already exists in that folder.\nDo you want to replace it with version 2.1?",
       false, true},
      {"same folder, older, yes", "C:\\QNB", "1.10", "answer yes\n",
       "The version you're trying to install is older than\nthe already installed version.  Do "
       "you want to\nuninstall the previous version first?\n(All player data & records will be "
       "lost.)",
       true, false},
      {"same folder, older, no", "C:\\QNB", "1.10", "answer no\n",
       "The version you're trying to install is older than\nthe already installed version.  Do "
       "you want to\nuninstall the previous version first?\n(All player data & records will be "
       "lost.)",
       false, true},
      {"other folder, newer", "C:\\Other", "2.1", "", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(HostPath("C:\\QNB"));
    std::filesystem::remove_all(HostPath("C:\\Other"));
    // The cases share one registry, so the entry and its possible numbered variants are deleted
    // before each case. A key that does not exist yet is no error here.
    for (const char* entry : {"QNB Puzzle", "QNB Puzzle_2", "QNB Puzzle_3"}) {
      HKEY root = nullptr;
      const std::string rootPath = std::string(kUninstall).substr(0, strlen(kUninstall) - 1);
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, rootPath.c_str(), 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
        continue;
      RegDeleteKeyA(root, entry);
      RegCloseKey(root);
    }
    ASSERT_EQ(InstallFirst(std::string("S01=Puzzle\nV=2.0\n") + kScript), 1);
    const std::string firstLog = ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl"));
    WriteHostFile(HostPath("C:\\QNB\\Puzzle\\SCORES.DAT"), "player");
    WriteHostFile(HostPath("C:\\QNB\\Puzzle\\PLAYER.SAV"), "mine");
    // Reading the messages here discards those of the first installation, so the later check sees
    // the second one alone.
    Messages();
    Answers(c.answer);

    const int result =
        InstallFirst(std::string("S01=Puzzle\nV=") + c.version + "\n" + kScript, c.folder);
    EXPECT_EQ(result, c.installed ? 1 : 0);
    Records expected;
    // The answer is cut out of its script line: "answer yes\n" has 11 characters, and skipping 7
    // and taking 11 - 8 = 3 leaves "yes". Cases without a question have an empty answer and must
    // not get here, as substr(7) would throw.
    if (*c.question) expected.push_back(
        "message \"Setup\" " + host::Quote(c.question) + " -> " + std::string(c.answer).substr(7, std::string(c.answer).size() - 8));
    EXPECT_EQ(Messages(), expected);

    const bool sameFolder = std::string(c.folder) != "C:\\Other";
    const std::string newFolder = sameFolder ? "C:\\QNB\\Puzzle" : "C:\\Other\\Puzzle";
    EXPECT_TRUE(HostExists(HostPath("C:\\QNB\\Puzzle\\PLAYER.SAV")));  // named by no log
    // A refused installation must leave the old one whole: log, registry version, scores and game
    // file.
    if (!c.installed) {
      EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl")), firstLog);
      EXPECT_EQ(EntryValue("QNB Puzzle", "Version"), "2.0");
      EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\SCORES.DAT")), "player");
      EXPECT_TRUE(HostExists(HostPath("C:\\QNB\\Puzzle\\GAME.DAT")));
      continue;
    }
    // The registry and the log keep the folder as the second installation spelled it, for example
    // c:\qnb, while the files are looked up under newFolder in upper case.
    const std::string folder = c.folder;
    const std::string product = folder + "\\Puzzle";
    EXPECT_EQ(EntryValue("QNB Puzzle", "Folder"), product);
    EXPECT_EQ(EntryValue("QNB Puzzle", "Version"), c.version);
    // The entry name is reused, even for the other folder, instead of a second numbered entry
    // being added.
    EXPECT_EQ(EntryValue("QNB Puzzle_2", "Folder"), "(none)");
    EXPECT_EQ(ReadHostFile(HostPath(newFolder + "\\SCORES.DAT")), c.scoresKept ? "player" : "default");
    EXPECT_EQ(ReadHostFile(HostPath(newFolder + "\\GAME.DAT")), "alpha");
    // The new log is written afresh, never appended to the old one.
    Records log = {"APuzzle", "F" + folder, "F" + product, "D" + product + "\\unsetup.ctl",
                   "KQNB Puzzle", "D" + product + "\\unsetup.exe", "D" + product + "\\GAME.DAT"};
    if (!c.scoresKept) log.push_back("D" + product + "\\SCORES.DAT");
    EXPECT_EQ(ReadHostFile(HostPath(newFolder + "\\unsetup.ctl")), LogBytes(log));
    // Installing elsewhere removes the first installation. Its folder stays because PLAYER.SAV is
    // still in it.
    if (!sameFolder) {
      EXPECT_EQ(HostTree(HostPath("C:\\QNB")), "Puzzle/\nPuzzle/PLAYER.SAV\n");
    }
  }
}

}  // namespace
