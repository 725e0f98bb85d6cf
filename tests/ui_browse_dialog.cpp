// The folder browser and the New folder dialog driven through the script back end: the
// drives, lazy expansion and the children probe, selecting the install folder, OK and
// Cancel, and New with its messages. CFileFind on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

// Runs the real browser dialog under scripted answers and compares the lines that its dump
// commands leave in the transcript. SetUp lays out a small tree on drive C; Browse puts the
// starting folder in Install.installFolder, queues the script and returns once the dialog has
// closed. The scripts passed to it therefore finish with a click or key that ends the dialog, and
// the results are read afterwards from the return value, the transcript and Install.installFolder.
// The last two tests go round Browse: one comes in through the main dialog, the other uses
// CFileFind directly.
class BrowseTest : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    Display = DisplayInfo{1024, 768, 32, 1, -1, 0};
    // Puzzles and Cards each have a sub-folder and Empty has none, so both outcomes of the
    // children probe occur among the folders of C:\Games.
    for (const char* folder : {"C:\\Games\\Puzzles\\Levels", "C:\\Games\\Empty", "C:\\Games\\Cards\\Empty"}) {
      std::filesystem::create_directories(HostPath(folder));
    }
    // A plain file among the folders. It must not appear in the tree, while CFileFind is expected
    // to report it.
    WriteHostFile(HostPath("C:\\Games\\readme.txt"), "not a folder");
  }
  INT_PTR Browse(const char* installFolder, const std::string& answers) {
    // The dialog takes its starting folder from this global and writes its result to the same
    // place, which is why tests compare it after both OK and Cancel.
    snprintf(Install.installFolder, kPathSize, "%s", installFolder);
    Answers(answers);
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kBrowseDialogTemplate), nullptr, BrowseDialogProc, 0);
  }
  // Tree lines of the items under C:\Games (and the selection line).
  std::vector<std::string> GamesNodes() const {
    std::vector<std::string> out;
    std::string quoted = host::Quote("C:\\Games");
    // The closing quote is cut off, so the prefix matches C:\Games itself and everything below it.
    // With the quote left on, only the one folder would be found.
    for (const std::string& line : Lines("node {kIdBrowseTree} "_ids + quoted.substr(0, quoted.size() - 1))) out.push_back(line);
    return out;
  }
};

// Gives the full dump line of one tree item. In the expected lines image 3 is a drive, 1 a closed
// folder and 0 an expanded one; children is 1 when the probe found a sub-folder, even if none has
// been listed yet.
std::string Node(const char* path, int image, int children, int expanded) {
  return "node {kIdBrowseTree} "_ids + host::Quote(path) + " image=" + std::to_string(image) +
         " children=" + std::to_string(children) + " expanded=" + std::to_string(expanded);
}

TEST_F(BrowseTest, AMissingInstallFolderSelectsItsDrive) {
  // SetUp creates no C:\QNB, so the browser falls back to the drive, and OK then stores the drive
  // as the install folder.
  EXPECT_EQ(Browse("C:\\QNB", "dialog {kBrowseDialogTemplate}\ndump {kIdBrowseTree}\ndump {kIdBrowsePath}\nclick {IDOK}\n"_ids), 1);
  EXPECT_EQ(Lines("tree "), std::vector<std::string>{"tree {kIdBrowseTree} selection "_ids + host::Quote("C:\\")});
  EXPECT_EQ(Lines("text {kIdBrowsePath}"_ids), std::vector<std::string>{"text {kIdBrowsePath} "_ids + host::Quote("C:\\")});
  EXPECT_STREQ(Install.installFolder, "C:\\");
  // C:\ is read, its folders listed and probed, but nothing below them is read.
  EXPECT_EQ(GamesNodes(), std::vector<std::string>{Node("C:\\Games", 1, 1, 0)});
  // Exactly one line: the drive is already expanded when the dialog opens.
  EXPECT_EQ(Lines(Node("C:\\", 3, 1, 1)).size(), 1u);
}

TEST_F(BrowseTest, SlashesAndLowerCaseSelectTheFolderAndExpansionIsLazy) {
  // The starting folder uses a forward slash and lower case. The field then shows C:\Games\, with
  // the letters found on disk and a backslash at the end.
  EXPECT_EQ(Browse("c:/games",
                   "dump {kIdBrowseTree}\ndump {kIdBrowsePath}\n"
                   "expand {kIdBrowseTree} C:\\Games\\Puzzles\ndump {kIdBrowseTree}\n"
                   "pick {kIdBrowseTree} c:\\games\\puzzles\\levels\ndump {kIdBrowsePath}\nkey enter\n"_ids),
            1);
  // Holds the lines of both dumps one after the other, four from the first and five from the
  // second. The extra line is Levels, which is listed only once Puzzles has been expanded.
  std::vector<std::string> nodes = GamesNodes();
  std::vector<std::string> want = {
      // after opening: Games read and expanded; Cards and Puzzles have sub-folders, Empty not
      Node("C:\\Games", 0, 1, 1), Node("C:\\Games\\Cards", 1, 1, 0), Node("C:\\Games\\Empty", 1, 0, 0),
      Node("C:\\Games\\Puzzles", 1, 1, 0),
      // after expanding Puzzles: Levels listed and found without sub-folders
      Node("C:\\Games", 0, 1, 1), Node("C:\\Games\\Cards", 1, 1, 0), Node("C:\\Games\\Empty", 1, 0, 0),
      Node("C:\\Games\\Puzzles", 0, 1, 1), Node("C:\\Games\\Puzzles\\Levels", 1, 0, 0)};
  EXPECT_EQ(nodes, want);
  EXPECT_EQ(Lines("text {kIdBrowsePath}"_ids), (std::vector<std::string>{"text {kIdBrowsePath} "_ids + host::Quote("C:\\Games\\"),
                                                          "text {kIdBrowsePath} "_ids + host::Quote("C:\\Games\\Puzzles\\Levels\\")}));
  EXPECT_STREQ(Install.installFolder, "C:\\Games\\Puzzles\\Levels\\");
}

TEST_F(BrowseTest, OnlyFixedDrivesAreListedInLetterOrder) {
  // Mapped in reverse order, so the sorted result cannot come from the order of mapping.
  MapDrive('e');
  MapDrive('d');
  Browse("E:\\", "dump {kIdBrowseTree}\nclick {IDCANCEL}\n"_ids);
  std::vector<std::string> roots;
  for (const std::string& line : Lines("node {kIdBrowseTree} "_ids)) {
    // The image tells drives from folders. A line starts with "node ", a four-digit control number
    // and a space, ten characters in all; the quoted drive takes the next six, because its
    // backslash is written doubled.
    if (line.find("\" image=3") != std::string::npos) roots.push_back(line.substr(10, 6));
  }
  EXPECT_EQ(roots, (std::vector<std::string>{host::Quote("C:\\"), host::Quote("D:\\"), host::Quote("E:\\")}));
  EXPECT_EQ(Lines("tree "), std::vector<std::string>{"tree {kIdBrowseTree} selection "_ids + host::Quote("E:\\")});
}

TEST_F(BrowseTest, CancelKeepsTheFolderAndAnEmptiedFieldEmptiesIt) {
  // Picking a folder changes only the dialog's own state. The install folder is written on OK, so
  // Cancel has nothing to undo.
  EXPECT_EQ(Browse("C:\\Games", "pick {kIdBrowseTree} C:\\Games\\Cards\nclick {IDCANCEL}\n"_ids), 0);
  EXPECT_STREQ(Install.installFolder, "C:\\Games");
  EXPECT_EQ(Browse("C:\\Games", "key escape\n"), 0);
  EXPECT_EQ(Browse("C:\\Games", "type {kIdBrowsePath} \nclick {IDOK}\n"_ids), 1);
  EXPECT_STREQ(Install.installFolder, "");
  // Typed text is taken as it is: no drive D is mapped in this test, and the path gets no closing
  // backslash.
  EXPECT_EQ(Browse("C:\\Games", "type {kIdBrowsePath} D:\\typed\\path\nclick {IDOK}\n"_ids), 1);
  EXPECT_STREQ(Install.installFolder, "D:\\typed\\path");
}

TEST_F(BrowseTest, NewFolderRefusesBackslashesAndBadNamesThenCreatesAndSelects) {
  // The script types a new name straight after each refusal without clicking New again, so this
  // works only if the New folder dialog stays open after both messages.
  EXPECT_EQ(Browse("C:\\Games",
                   "click {kIdBrowseNew}\ndialog {kNewFolderDialogTemplate}\ndump {kIdNewFolderParent}\n"
                   "type {kIdNewFolderName} a\\b\nclick {IDOK}\n"
                   "type {kIdNewFolderName} bad*name\nclick {IDOK}\n"
                   "type {kIdNewFolderName} Mazes\nclick {IDOK}\n"
                   "dump {kIdBrowseTree}\ndump {kIdBrowsePath}\nclick {IDOK}\n"_ids),
            1);
  std::string transcript = Transcript();
  // One unbroken stretch of transcript, which fixes the order too: both refusals, then the
  // creation, then the end of the dialog, with nothing in between.
  EXPECT_NE(transcript.find("dialog {kNewFolderDialogTemplate} open\ntext {kIdNewFolderParent} "_ids + host::Quote("C:\\Games\\") + "\n" +
                            "message \"Setup\" " +
                            host::Quote("Sorry, only a single folder can be created at a time.\nDo not use '\\'.") +
                            " -> ok\n" + "message \"Setup\" \"Error creating folder.\" -> ok\n" +
                            "notify mkdir " + host::Quote("C:\\Games\\Mazes") + "\ndialog {kNewFolderDialogTemplate} end 1\n"_ids),
            std::string::npos)
      << transcript;
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C:\\Games\\Mazes")));
  // A name with a backslash is refused before anything is created, not even its first part.
  EXPECT_FALSE(HostExists(HostPath("C:\\Games\\a")));
  EXPECT_EQ(Lines("tree "), std::vector<std::string>{"tree {kIdBrowseTree} selection "_ids + host::Quote("C:\\Games\\Mazes\\")});
  // The new folder appears in the tree exactly once, marked as having no sub-folders.
  EXPECT_EQ(Lines("node {kIdBrowseTree} "_ids + host::Quote("C:\\Games\\Mazes")),
            std::vector<std::string>{Node("C:\\Games\\Mazes", 1, 0, 0)});
  EXPECT_STREQ(Install.installFolder, "C:\\Games\\Mazes\\");
}

TEST_F(BrowseTest, NewFolderWithAnExistingOrEmptyNameSelectsItAndCancelCreatesNothing) {
  // Three rounds in one dialog. The first names an existing folder and selects it. The second
  // leaves the name empty and so gets the parent, by then Puzzles. The third types a name and
  // escapes, which leaves the selection alone.
  Browse("C:\\Games",
         "click {kIdBrowseNew}\ntype {kIdNewFolderName} Puzzles\nclick {IDOK}\ndump {kIdBrowsePath}\n"
         "click {kIdBrowseNew}\nclick {IDOK}\ndump {kIdBrowsePath}\n"
         "click {kIdBrowseNew}\ntype {kIdNewFolderName} Never\nkey escape\ndump {kIdBrowsePath}\nclick {IDCANCEL}\n"_ids);
  EXPECT_EQ(Lines("text {kIdBrowsePath}"_ids), (std::vector<std::string>{"text {kIdBrowsePath} "_ids + host::Quote("C:\\Games\\Puzzles\\"),
                                                          "text {kIdBrowsePath} "_ids + host::Quote("C:\\Games\\Puzzles\\"),
                                                          "text {kIdBrowsePath} "_ids + host::Quote("C:\\Games\\Puzzles\\")}));
  // A creation would leave a "notify mkdir" line, so an empty list shows that no round made a
  // folder.
  EXPECT_EQ(Lines("notify "), std::vector<std::string>{});
  EXPECT_EQ(Lines("dialog {kNewFolderDialogTemplate} end"_ids), (std::vector<std::string>{"dialog {kNewFolderDialogTemplate} end 1"_ids, "dialog {kNewFolderDialogTemplate} end 1"_ids,
                                                               "dialog {kNewFolderDialogTemplate} end 2"_ids}));
  EXPECT_FALSE(HostExists(HostPath("C:\\Games\\Never")));
}

TEST_F(BrowseTest, TheMainDialogHandsTheBrowserTheFullPathOfItsFolderBox) {
  // The main dialog needs a loaded control file and a source folder, so both are set up before it
  // is opened.
  LoadScriptText(SignedControlFile("\n"));
  snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
  Answers("type {kIdFolderBox} games\nclick {kIdBrowse}\ndialog {kBrowseDialogTemplate}\ndump {kIdBrowsePath}\nclick {IDCANCEL}\ndump {kIdFolderBox}\n"
          "click {kIdBrowseNew}\npick {kIdBrowseTree} C:\\Games\\Cards\nclick {IDOK}\ndump {kIdFolderBox}\nclick {IDCANCEL}\n"_ids);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kMainDialogTemplate), nullptr, SetupDialogProc, 0), IDCANCEL);
  // The prefix "10" is the start of both control numbers, which gathers the lines of the two
  // fields in the order of the dumps: the full path in the browser, the untouched "games" after
  // Cancel, and the chosen path after OK.
  EXPECT_EQ(Lines("text 10"), (std::vector<std::string>{"text {kIdBrowsePath} "_ids + host::Quote("C:\\Games\\"),
                                                        "text {kIdFolderBox} \"games\""_ids,
                                                        "text {kIdFolderBox} "_ids + host::Quote("C:\\Games\\Cards\\")}));
}

TEST_F(BrowseTest, FileFindVisitsEveryEntryAndKnowsItsFolder) {
  CFileFind finder;
  ASSERT_TRUE(finder.Open("c:/games/*.*"));
  // Open drops the pattern and turns the slashes round, but keeps the caller's letters: "games"
  // stays lower case although the folder on disk is Games.
  EXPECT_STREQ(finder.rootFolder, "C:\\games");
  std::vector<std::string> names;
  int more;
  // Advance returns 0 while delivering the last entry, not after it. The entry must therefore be
  // used before the result is tested; a plain while loop would lose the last one.
  do {
    more = finder.Advance();
    char name[MAX_PATH];
    finder.CopyName(name);
    // The dot test comes first because "." and ".." are folders as well.
    names.push_back(std::string(name) + (finder.IsDotEntry() ? " dot" : finder.IsFolderEntry() ? " folder" : " file"));
  } while (more);
  // The order in which a folder's entries are returned is not fixed, so the names are sorted
  // before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{". dot", ".. dot", "Cards folder", "Empty folder", "Puzzles folder",
                                             "readme.txt file"}));
  char path[kPathSize];
  finder.CopyPath(path);
  // The finder still holds the last entry, and which one that is depends on the host. Only the
  // nine characters of the folder part, C:\games\, can be compared.
  EXPECT_EQ(std::string(path).substr(0, 9), "C:\\games\\");
  ASSERT_TRUE(finder.Open("C:\\*.*"));
  // For a drive the root is kept without its backslash, so joining it with a name gives one
  // backslash and not two.
  EXPECT_STREQ(finder.rootFolder, "C:");
  finder.Advance();
  finder.CopyPath(path);
  EXPECT_EQ(std::string(path).substr(0, 3), "C:\\");
  EXPECT_FALSE(finder.Open("C:\\Missing\\*.*"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A failed Open leaves no handle from the search before it, so Advance afterwards returns 0
  // instead of carrying on in the old folder.
  EXPECT_EQ(finder.searchHandle, nullptr);
  EXPECT_EQ(finder.Advance(), 0);
}

}  // namespace
