// The main setup dialog driven through the script back end (and, where a raw message is
// needed, through a test host): list filling, the radio buttons, the folder box rules, the
// install order and the placement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_model.h"
#include "setup/setup.h"
#include "support/resource_names.h"
#include "system/system.h"
#include "support/control_script.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

// A product section. Without a folder the section stops at its head lines with the
// reader's message, which quotes the section's Z line: the tests read the install order
// from those messages.
std::string Product(char kind, const char* code, const char* name, const char* archive,
                    bool withFolder = true) {
  // Product('S', "05", "Bee Line", "BEE", false) gives "\nS05=Bee Line\nV=1\nZ=BEE.ZIP\n". The Z
  // line always follows a line break, which the search in Run relies on.
  std::string section = std::string("\n") + kind + code + "=" + name + "\nV=1\n";
  if (withFolder) section += std::string("F=") + archive + "\n";
  return section + "Z=" + archive + ".ZIP\n";
}

class MainDialogTest : public ScratchPrefix {
 protected:
  // The display is set after the base class's set-up and is the same for every test, so a test
  // that needs another screen changes it itself.
  void SetUp() override {
    ScratchPrefix::SetUp();
    Display = DisplayInfo{1024, 768, 32, 1, -1, 0};
  }
  // The host override is a program-wide setting and would otherwise reach the next test.
  void TearDown() override {
    DialogHostOverride(nullptr);
    ScratchPrefix::TearDown();
  }
  // Runs template 122 on a control file of these sections with these answers.
  INT_PTR Run(const std::string& sections, const std::string& answers) {
    // Products are listed only when their archive is present, so a file is written for every Z
    // line. The name starts 3 characters after the match and ends at the next line break: in
    // "\nZ=BEE.ZIP\n" the break is at 10, so the length is 10 - 0 - 3 = 7.
    for (size_t at = sections.find("\nZ="); at != std::string::npos; at = sections.find("\nZ=", at + 1)) {
      std::string name = sections.substr(at + 3, sections.find('\n', at + 1) - at - 3);
      WriteHostFile(HostPath("C:\\DIST\\" + name), "not an archive");
    }
    LoadScriptText(SignedControlFile(sections));
    // This must name the folder the loop above wrote the archives to.
    snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
    // The answers have to be in place before the dialog runs, because DialogBoxParamA returns only
    // when the dialog has ended. Its result is the value the dialog ended with.
    Answers(answers);
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kMainDialogTemplate), nullptr, SetupDialogProc, 0);
  }
  // The archives named by the head-line messages, in the order they were shown.
  std::vector<std::string> InstallOrder() const {
    // A message that quotes Z=BEE.ZIP adds BEE: the text after "Z=" up to the next ".ZIP".
    // Messages without "Z=", such as the one for an invalid folder, add nothing. The order is
    // right only for products built with withFolder false, since those stop with the message that
    // quotes the Z line.
    std::vector<std::string> order;
    for (const std::string& line : Lines("message ")) {
      size_t z = line.find("Z=");
      if (z != std::string::npos) order.push_back(line.substr(z + 2, line.find(".ZIP", z) - z - 2));
    }
    return order;
  }
};

// Sorting ignores case: chess comes before Puzzle, and Puzzle before PUZZLE DELUXE. A shareware
// product starts deselected when its whole name, ignoring case, begins a licensed name. The test
// is not made the other way round, so Puzzle Deluxe Gold stays selected although a licensed name
// begins it.
TEST_F(MainDialogTest, ListsAreSortedSelectedAndSharewareTwinsOfLicensedProductsDeselected) {
  std::string sections = Product('L', "01", "PUZZLE DELUXE", "PUZDLX") + Product('L', "02", "Puzzle", "PUZL") +
                         Product('S', "03", "Word Garden", "WORD") + Product('S', "04", "Puzzle", "PUZS") +
                         Product('S', "05", "Puzzle Deluxe Gold", "PUZG") + Product('S', "06", "chess", "CHESS");
  EXPECT_EQ(Run(sections, "dialog {kMainDialogTemplate}\ndump {kIdLicensedList}\ndump {kIdSharewareList}\ndump {kIdAllShareware}\nkey escape\n"_ids), IDCANCEL);
  EXPECT_EQ(Lines("item "), (std::vector<std::string>{
                                "item {kIdLicensedList} 0 selected \"Puzzle\""_ids,
                                "item {kIdLicensedList} 1 selected \"PUZZLE DELUXE\""_ids,
                                "item {kIdSharewareList} 0 selected \"chess\""_ids,
                                "item {kIdSharewareList} 1 unselected \"Puzzle\""_ids,  // begins "PUZZLE DELUXE"
                                "item {kIdSharewareList} 2 selected \"Puzzle Deluxe Gold\""_ids,  // longer than any L name
                                "item {kIdSharewareList} 3 selected \"Word Garden\""_ids,
                            }));
  // One deselected twin does not disable the shareware choice; only a control file without
  // shareware does, as the next test shows.
  EXPECT_EQ(Lines("button {kIdAllShareware}"_ids), std::vector<std::string>{"button {kIdAllShareware} checked=0 enabled=1 shown=1"_ids});
  EXPECT_EQ(Lines("dialog {kMainDialogTemplate} end"_ids), std::vector<std::string>{"dialog {kMainDialogTemplate} end 2"_ids});
}

TEST_F(MainDialogTest, WithoutSharewareTheSharewareChoiceIsDisabled) {
  Run(Product('L', "01", "Puzzle", "PUZ"), "dump\nkey escape\n");
  EXPECT_EQ(Lines("button {kIdAllSelected}"_ids), std::vector<std::string>{"button {kIdAllSelected} checked=1 enabled=1 shown=1"_ids});
  EXPECT_EQ(Lines("button {kIdAllShareware}"_ids), std::vector<std::string>{"button {kIdAllShareware} checked=0 enabled=0 shown=1"_ids});
  // The empty list itself stays enabled and shown; only the radio button is disabled.
  EXPECT_EQ(Lines("list {kIdSharewareList}"_ids), std::vector<std::string>{"list {kIdSharewareList} count=0 enabled=1 shown=1"_ids});
  // The transcript doubles backslashes, so the folder C:\QNB appears with two of them.
  EXPECT_EQ(Lines("text {kIdFolderBox}"_ids), std::vector<std::string>{"text {kIdFolderBox} \"C:\\\\QNB\""_ids});
}

// The focus reaches a choice in three ways here: by choose, by the arrow key and by the mnemonic
// alt+p. After each, both lists are dumped, which gives the three pairs of lines below. A hidden
// list is also disabled, so the keyboard cannot reach it.
TEST_F(MainDialogTest, ChoicesShowAndHideTheListsWhenTheyTakeTheFocus) {
  std::string sections = Product('L', "01", "Puzzle", "PUZ") + Product('S', "02", "Chess", "CHESS");
  Run(sections,
      "choose {kIdAllLicensed}\ndump {kIdLicensedList}\ndump {kIdSharewareList}\n"
      "key down\ndump {kIdLicensedList}\ndump {kIdSharewareList}\n"
      "key alt+p\ndump {kIdLicensedList}\ndump {kIdSharewareList}\ndump {kIdAllSelected}\nkey escape\n"_ids);
  EXPECT_EQ(Lines("list "), (std::vector<std::string>{
                                "list {kIdLicensedList} count=1 enabled=1 shown=1"_ids,  // licensed only
                                "list {kIdSharewareList} count=1 enabled=0 shown=0"_ids,
                                "list {kIdLicensedList} count=1 enabled=0 shown=0"_ids,  // shareware only
                                "list {kIdSharewareList} count=1 enabled=1 shown=1"_ids,
                                "list {kIdLicensedList} count=1 enabled=1 shown=1"_ids,  // all selected
                                "list {kIdSharewareList} count=1 enabled=1 shown=1"_ids,
                            }));
  EXPECT_EQ(Lines("button {kIdAllSelected}"_ids), std::vector<std::string>{"button {kIdAllSelected} checked=1 enabled=1 shown=1"_ids});
}

// A test host that sends the dialog raw messages instead of the user's acts.
std::function<void(Dialog*)> gTestRun;
// The second callback takes the place of the user. It runs whatever gTestRun holds, so the test
// must set gTestRun before the dialog is started.
const DialogHost kTestHost = {[](Dialog*) {}, [](Dialog* d) { gTestRun(d); }, [](Dialog*) {}, nullptr, nullptr};

// A radio button sends several notifications. The lists must change on BN_SETFOCUS alone; the
// clicked and lost-focus codes have to leave them as they are.
TEST_F(MainDialogTest, OnlyTheFocusNotificationOfAChoiceActs) {
  gTestRun = [](Dialog* dialog) {
    HWND window = DialogHandle(dialog);
    auto shown = [&](int id) { return IsWindowVisible(GetDlgItem(window, id)) != 0; };
    // This builds the message as a real control would: the id in the low word, the notification
    // code in the high word and the control's handle in the last parameter.
    auto send = [&](int id, int code) {
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    };
    // Checking the button directly gives it no focus. Both lists are still shown afterwards, so
    // the checked state alone does not hide anything.
    CheckRadioButton(window, kIdAllSelected, kIdAllShareware, kIdAllLicensed);
    send(kIdAllLicensed, BN_CLICKED);
    send(kIdAllLicensed, BN_KILLFOCUS);
    EXPECT_TRUE(shown(kIdLicensedList));
    EXPECT_TRUE(shown(kIdSharewareList));
    // "Licensed" is still the checked button here, yet the shareware list is the one that stays:
    // the sender of the notification decides, not the check mark.
    send(kIdAllShareware, BN_SETFOCUS);
    EXPECT_FALSE(shown(kIdLicensedList));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kIdLicensedList)));
    EXPECT_TRUE(shown(kIdSharewareList));
    // The host has no script to fall back on, so the test ends the dialog itself, with the result
    // compared below.
    send(IDCANCEL, BN_CLICKED);
  };
  DialogHostOverride(&kTestHost);
  EXPECT_EQ(Run(Product('L', "01", "Puzzle", "PUZ") + Product('S', "02", "Chess", "CHESS"), ""), IDCANCEL);
}

// What the checked choice installs does not depend on what is shown: the focus moves by
// the arrow key to "licensed", and back to "all selected" by its mnemonic.
TEST_F(MainDialogTest, InstallOrderFollowsTheCheckedChoice) {
  // The names are out of alphabetical order in both groups, so an install in the order of the
  // control file would be noticed. No section has a folder, which makes each product report its Z
  // line.
  std::string sections = Product('L', "01", "Zebra Hunt", "ZEBRA", false) +
                         Product('L', "02", "Ant Farm", "ANT", false) +
                         Product('L', "03", "Moth Maze", "MOTH", false) +
                         Product('S', "04", "Yak Race", "YAK", false) +
                         Product('S', "05", "Bee Line", "BEE", false);
  // Shareware is installed before licensed products, each group in the order of its list. "All
  // selected" honours the selection, while the other two choices take the whole list: in the
  // second case Moth Maze is installed although it was deselected. The last case passes through
  // both of the other choices and still finds the licensed selection unchanged.
  struct Case {
    std::string acts;
    std::vector<std::string> order;
  } cases[] = {
      {"deselect {kIdLicensedList} Moth Maze\nclick {kIdInstall}\n"_ids, {"BEE", "YAK", "ANT", "ZEBRA"}},
      {"deselect {kIdLicensedList} Moth Maze\nchoose {kIdAllLicensed}\nkey enter\n"_ids, {"ANT", "MOTH", "ZEBRA"}},
      {"choose {kIdAllShareware}\nclick {kIdInstall}\n"_ids, {"BEE", "YAK"}},
      {"choose {kIdAllLicensed}\nkey down\nkey alt+p\ndeselect {kIdSharewareList} Yak Race\nclick {kIdInstall}\n"_ids, {"BEE", "ANT", "MOTH", "ZEBRA"}},
  };
  for (const Case& c : cases) {
    // InstallOrder reads the whole transcript, so the messages of the case before must be gone.
    std::remove(TranscriptPath().c_str());
    ResetProgramState();
    // The dialog ends with 1 although every product stopped with a message: 1 means that
    // installing was started, not that it succeeded.
    EXPECT_EQ(Run(sections, c.acts), 1) << c.acts;
    EXPECT_EQ(InstallOrder(), c.order) << c.acts;
    // Failed products count as attempts too; the first case must give 4.
    EXPECT_EQ(InstallAttemptCount, static_cast<int32_t>(c.order.size()));
  }
}

// The list keeps an entry for each section, but installing finds the section by its code, and the
// later one wins. Both entries therefore install SECOND, and codes have to be unique for each
// product to be installed.
TEST_F(MainDialogTest, TwoSectionsWithOneCodeBothInstallTheLaterSection) {
  std::string sections = Product('S', "05", "First", "FIRST", false) + Product('S', "05", "Second", "SECOND", false);
  EXPECT_EQ(Run(sections, "dump {kIdSharewareList}\nclick {kIdInstall}\n"_ids), 1);
  EXPECT_EQ(Lines("item "), (std::vector<std::string>{"item {kIdSharewareList} 0 selected \"First\""_ids,
                                                      "item {kIdSharewareList} 1 selected \"Second\""_ids}));
  EXPECT_EQ(InstallOrder(), (std::vector<std::string>{"SECOND", "SECOND"}));
}

// An empty selection is not refused: the dialog ends with 1 as after any install, with no attempt
// made and the default folder kept.
TEST_F(MainDialogTest, InstallWithNothingSelectedInstallsNothingAndEndsWithOne) {
  std::string sections = Product('L', "01", "Ant Farm", "ANT") + Product('S', "02", "Bee Line", "BEE");
  EXPECT_EQ(Run(sections, "deselect {kIdLicensedList} Ant Farm\ndeselect {kIdSharewareList} Bee Line\nclick {kIdInstall}\n"_ids), 1);
  EXPECT_EQ(InstallAttemptCount, 0);
  EXPECT_STREQ(Install.installFolder, "C:\\QNB");
}

// A trailing backslash is dropped except after a drive's root, the drive letter becomes a capital,
// and forward slashes become backslashes. So c:/Games/Puzzles/ turns into C:\Games\Puzzles, with
// the case of the folder names kept.
TEST_F(MainDialogTest, FolderBoxRules) {
  std::string sections = Product('S', "01", "Bee Line", "BEE");
  struct Case {
    const char* typed;
    const char* folder;
  } cases[] = {
      {"D:\\GAMES\\", "D:\\GAMES"},
      {"C:\\", "C:\\"},
      {"d:\\", "D:\\"},
      {"GAMES", "C:\\GAMES"},  // relative to the current folder, C:\ here
      {"c:/Games/Puzzles/", "C:\\Games\\Puzzles"},
  };
  for (const Case& c : cases) {
    ResetProgramState();
    // With its only product deselected, the click on install handles the folder and installs
    // nothing.
    std::string acts = std::string("deselect {kIdSharewareList} Bee Line\ntype {kIdFolderBox} "_ids) + c.typed + "\nclick {kIdInstall}\n"_ids;
    EXPECT_EQ(Run(sections, acts), 1) << c.typed;
    EXPECT_STREQ(Install.installFolder, c.folder) << c.typed;
    // Cleared so that the value compared next can only come from the stored default, not from the
    // run above.
    Install.installFolder[0] = 0;
    ReadDefaultInstallPath();  // stored as the default for the next run
    EXPECT_STREQ(Install.installFolder, c.folder) << c.typed;
  }
}

TEST_F(MainDialogTest, EmptyFolderBoxIsRefusedAndTheDialogStays) {
  // A type line with nothing after the space empties the box. Had the empty folder been accepted,
  // the click on install would have ended the dialog with 1 before the cancel was reached.
  EXPECT_EQ(Run(Product('S', "01", "Bee Line", "BEE"), "type {kIdFolderBox} \nclick {kIdInstall}\nclick {IDCANCEL}\n"_ids), IDCANCEL);
  // A refused folder must not be stored as the default for the next run either.
  EXPECT_EQ(ReadHostFile(root_ + "/registry.reg").find("DefaultInstallPath"), std::string::npos);
  EXPECT_EQ(Run(Product('S', "01", "Bee Line", "BEE"),
                "type {kIdFolderBox} \nclick {kIdInstall}\ndump {kIdInstall}\ntype {kIdFolderBox} C:\\X\ndeselect {kIdSharewareList} Bee Line\nkey enter\n"_ids),
            1);
  // The button's line follows the message directly and shows it enabled and visible, so the user
  // can correct the folder and try again, as the rest of the script does.
  EXPECT_NE(Transcript().find("message \"Setup\" \"Invalid folder\" -> ok\nbutton {kIdInstall} checked=0 enabled=1 shown=1\n"_ids),
            std::string::npos)
      << Transcript();
  EXPECT_STREQ(Install.installFolder, "C:\\X");
}

TEST_F(MainDialogTest, InstallSwitchesToTheProgressDisplay) {
  Run(Product('S', "01", "Bee Line", "BEE", false), "click {kIdInstall}\n"_ids);
  gTestRun = nullptr;
  // The dialog has gone; its last state is in the transcript only through dump, so the
  // progress display is checked through a test host that installs and then looks.
  gTestRun = [](Dialog* dialog) {
    HWND window = DialogHandle(dialog);
    // SendMessageA returns only after the whole install has been handled. The checks below
    // therefore see the display as installing left it, while the window still exists.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(kIdInstall, BN_CLICKED), 0);
    char text[128];
    GetDlgItemTextA(window, kIdProgressCaption, text, sizeof text);
    EXPECT_STREQ(text, "Please twiddle your thumbs.  Installing:");
    // The intro lines are emptied rather than hidden, so their text is what has to be checked.
    for (int id : {kIdIntroLine1, kIdIntroLine2, kIdIntroLine5, kIdIntroLine6}) {
      GetDlgItemTextA(window, id, text, sizeof text);
      EXPECT_STREQ(text, "") << id;
    }
    // The name of the last product stays on this line after installing.
    GetDlgItemTextA(window, kIdProductLine, text, sizeof text);
    EXPECT_STREQ(text, "Bee Line");
    // The buttons are hidden when installing starts and do not come back at its end, so no second
    // install can be started from them.
    for (int id : {kIdInstall, kIdBrowse, IDCANCEL}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, id))) << id;
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kIdSharewareList)));
    EXPECT_EQ(DialogCursorId(), 32512);  // the arrow again after installing
  };
  DialogHostOverride(&kTestHost);
  // The scripted run above has already installed once in this process, so its state is cleared
  // before the dialog runs again.
  ResetProgramState();
  EXPECT_EQ(Run(Product('S', "01", "Bee Line", "BEE", false), ""), 1);
}

// The step lies between 799 and 800: centring on 799 would give 399 - 315 = 84, but the corner is
// expected. At 1024 x 768 the centre is 512 - 315 = 197 and 384 - 231 = 153, with the halves
// rounded down.
TEST_F(MainDialogTest, PlacementDependsOnTheScreenWidth) {
  struct Case {
    int width, height;
    std::string window;
  } cases[] = {
      {640, 480, "window {kMainDialogTemplate} at 0,0 size 630x463"_ids},
      {799, 600, "window {kMainDialogTemplate} at 0,0 size 630x463"_ids},
      {800, 600, "window {kMainDialogTemplate} at 85,69 size 630x463"_ids},
      {1024, 768, "window {kMainDialogTemplate} at 197,153 size 630x463"_ids},
  };
  for (const Case& c : cases) {
    // Each case expects exactly one window line, so the line of the case before has to go.
    std::remove(TranscriptPath().c_str());
    Display.width = c.width;
    Display.height = c.height;
    Run(Product('S', "01", "Bee Line", "BEE"), "dump\nkey escape\n");
    EXPECT_EQ(Lines("window "), std::vector<std::string>{c.window}) << c.width;
  }
}

TEST_F(MainDialogTest, ASyntaxErrorWhileScanningEndsTheDialogWithCancel) {
  // The head line has no equals sign. The error is met while the lists are being filled, before
  // the dialog opens, so the answers can be empty.
  EXPECT_EQ(Run("\nS01 Bee Line\nZ=BEE.ZIP\n", ""), IDCANCEL);
  EXPECT_EQ(Lines("dialog "), std::vector<std::string>{});  // never shown
  // The user is told once; the scan does not go on to report further errors.
  EXPECT_EQ(Lines("message ").size(), 1u);
}

TEST_F(MainDialogTest, AbortAndEscapeCancel) {
  EXPECT_EQ(Run(Product('S', "01", "Bee Line", "BEE"), "click {IDCANCEL}\n"_ids), IDCANCEL);
  // With no answers at all the dialog opens, waits, and is cancelled by the script back end's
  // escape.
  EXPECT_EQ(Run(Product('S', "01", "Bee Line", "BEE"), ""), IDCANCEL);
  EXPECT_NE(Transcript().find("dialog {kMainDialogTemplate} waiting at the end of the answers -> escape\ndialog {kMainDialogTemplate} end 2\n"_ids),
            std::string::npos);
  EXPECT_EQ(InstallAttemptCount, 0);
}

}  // namespace
