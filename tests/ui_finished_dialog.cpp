// CentreDialog's placement rules, the Finished dialog, and how the real program ends: the
// Finished dialog after an installation was started, the completion message when none was,
// nothing after Abort; the main dialog's placement on screens of several widths.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/exit_status.h"
#include "platform/host.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog_model.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

// Each test puts its own dialog code here. The lambdas in kTestHost capture nothing, so this
// global is how they reach it. It must be set before a dialog runs under kTestHost, since calling
// an empty std::function throws.
std::function<void(Dialog*)> gRun;
const DialogHost kTestHost = {[](Dialog*) {}, [](Dialog* d) { gRun(d); }, [](Dialog*) {}, nullptr, nullptr};

// A host override left in place would drive the dialogs of the next test too, so TearDown takes it
// away before the scratch folder's own clean-up.
class FinishedTest : public ScratchPrefix {
 protected:
  void TearDown() override {
    DialogHostOverride(nullptr);
    ScratchPrefix::TearDown();
  }
};

// Each side is placed at half the screen minus half the dialog: the first case gives 400 - 150 =
// 250 and 300 - 100 = 200. A negative result becomes 0 and stays there: for 650 on 640 the
// far-edge rule would then give 640 - 650 = -10, but 0 is expected. Only a result that was not
// negative is pulled back to the far edge, as in 800 - 801 = -1.
TEST_F(FinishedTest, CentreDialogKeepsTheDialogOnTheScreen) {
  struct Case {
    int screenWidth, screenHeight, width, height, x, y;
  } cases[] = {
      {800, 600, 300, 200, 250, 200},
      {640, 480, 650, 300, 0, 90},   // x would be -5
      {800, 600, 801, 100, -1, 250},  // 0 is not negative, but 0 + 801 >= 800
      {800, 600, 800, 600, 0, 0},     // exactly the screen
      {800, 600, 700, 599, 50, 1},    // y = 300 - 299 = 1, and 1 + 599 >= 600 gives 600 - 599
  };
  for (const Case& c : cases) {
    Display = DisplayInfo{c.screenWidth, c.screenHeight, 32, 1, -1, 0};
    // Zeroed so that a run in which the lambda is never called shows up as a width of 0.
    RECT placed = {};
    // The lambda refers to this pass's c and placed, so it is valid only for the dialog run below
    // and is replaced on the next pass.
    gRun = [&](Dialog* dialog) {
      HWND window = DialogHandle(dialog);
      // The start position 17,23 matches no expected corner, so a CentreDialog that moved nothing
      // would fail every case.
      SetWindowPos(window, nullptr, 17, 23, c.width, c.height, SWP_NOZORDER);
      CentreDialog(window, nullptr);
      GetWindowRect(window, &placed);
      // FinishedDialogProc ends with 1 in the next test; 5 shows that this call ended the dialog.
      EndDialog(window, 5);
    };
    DialogHostOverride(&kTestHost);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kFinishedDialogTemplate), nullptr, FinishedDialogProc, 0), 5);
    EXPECT_EQ(placed.left, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(placed.top, c.y) << c.width << "x" << c.height;
    // Centring may move the window but not resize it, even when it is larger than the screen.
    EXPECT_EQ(placed.right - placed.left, c.width);
  }
}

// The empty act list is the fourth way out: when the answers end while a dialog waits, the script
// back end presses escape. Escape and the end of the answers must also give 1 here, unlike the
// main dialog, where they give 2.
TEST_F(FinishedTest, EveryWayOutEndsWithOne) {
  // The position checked at the end depends on this screen: 400 - 305 / 2 = 248 and 300 - 255 / 2
  // = 173, with the halves rounded down.
  Display = DisplayInfo{800, 600, 32, 1, -1, 0};
  for (const std::string& acts : {"click {IDOK}\n"_ids, std::string("key enter\n"), std::string("key escape\n"),
                                  std::string()}) {
    // The dump has to come before the act that closes the dialog, because the window line with its
    // position and size is written by dump.
    Answers("dialog {kFinishedDialogTemplate}\ndump\n"_ids + acts);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kFinishedDialogTemplate), nullptr, FinishedDialogProc, 0), 1)
        << acts;
  }
  // 199 x 142 dialog units are 299 x 231 client pixels, in a frame with a caption.
  EXPECT_NE(Transcript().find("window {kFinishedDialogTemplate} at 248,173 size 305x255\n"_ids), std::string::npos) << Transcript();
}

// ---- the real program ----

class ProgramEndTest : public ScratchPrefix {
 protected:
  // Copies setup and a control file into C:\DIST and runs it on these answers.
  int Run(const std::string& sections, const std::string& answers, const std::string& display = "") {
    // copy_file does not create missing folders, so this comes first.
    std::filesystem::create_directories(HostPath("C:\\DIST"));
    // Some tests call Run several times in one scratch folder; without overwrite_existing the
    // second copy would fail.
    std::filesystem::copy_file(SETUP_BINARY, HostPath("C:\\DIST\\setup"),
                               std::filesystem::copy_options::overwrite_existing);
    WriteHostFile(HostPath("C:\\DIST\\SETUP.CTL"), SignedControlFile(sections));
    // The archive has to be present for its product to be listed, but its content makes unpacking
    // fail. A product that must install therefore has to avoid its Z line.
    WriteHostFile(HostPath("C:\\DIST\\BEE.ZIP"), "not an archive");
    WriteHostFile(root_ + "/answers.txt", answers);
    // Without this, a run that wrote no transcript could pass on the lines of the run before it.
    std::remove(TranscriptPath().c_str());
    // The paths stand in single quotes for the shell, so the scratch folder's name must not
    // contain one. The display value is not quoted and must be a plain word such as 640x480x8;
    // when it is empty the variable is not set by this command.
    std::string command = "env -u DISPLAY SETUP_PREFIX='" + root_ + "' SETUP_TRANSCRIPT='" + TranscriptPath() +
                          "' SETUP_UI=script:'" + root_ + "/answers.txt' " +
                          (display.empty() ? "" : "SETUP_DISPLAY=" + display + " ") + "'" +
                          HostPath("C:\\DIST\\setup") + "' 2>'" + root_ + "/stderr.txt'";
    int status = std::system(command.c_str());
    // system returns a wait status, not the exit code. An exit code lies between 0 and 255, so -1
    // matches no expected value when the shell did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string kSection = "\nS01=Bee Line\nV=1\nF=BEE\nZ=BEE.ZIP\n";
};

TEST_F(ProgramEndTest, FinishedDialogAfterAProductWasInstalled) {
  // Hive is listed (it names a present archive) and installs, since its Z line is skipped;
  // Bee Line's archive is damaged. One installed product is enough for the Finished dialog.
  const std::string hive = "S02=Hive\nV=1\nF=HIVE\nI=NOSUCH.TXT\n{\nZ=BEE.ZIP\n}\n";
  // The exit status and the closing dialog follow different rules: one failed product is enough
  // for kExitNotInstalled, while one installed product is enough for the Finished dialog.
  EXPECT_EQ(Run(kSection + hive, "dialog {kMainDialogTemplate}\nclick {kIdInstall}\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids), kExitNotInstalled);
  std::string transcript = Transcript();
  // The main dialog ends with 1 once installing was started, even though Bee Line failed.
  EXPECT_NE(transcript.find("dialog {kMainDialogTemplate} end 1\n"_ids), std::string::npos) << transcript;
  // Before it, a box tells the user what the summary line tells standard error.
  EXPECT_NE(transcript.find("message \"Setup\" \"Some of the chosen products were not installed.\\n\\n"
                            "Installed:\\nHive in C:\\\\QNB\\\\HIVE\\n\\nNot installed:\\n"
                            "Bee Line: Error unpacking BEE.ZIP\" -> ok\ndialog {kFinishedDialogTemplate} open\ndialog {kFinishedDialogTemplate} end 1\n"_ids),
            std::string::npos)
      << transcript;
  // The completion message and the Finished dialog exclude each other.
  EXPECT_EQ(transcript.find("Setup has completed."), std::string::npos);
  EXPECT_NE(transcript.find("setup: installed Hive (C:\\QNB\\HIVE); not installed: Bee Line (Error unpacking "
                            "BEE.ZIP).\n"),
            std::string::npos)
      << transcript;
}

TEST_F(ProgramEndTest, NoFinishedDialogWhenNoProductWasInstalled) {
  // The answers hold no line for the message box; it is still recorded as answered with ok.
  EXPECT_EQ(Run(kSection, "dialog {kMainDialogTemplate}\nclick {kIdInstall}\n"_ids), kExitNotInstalled);
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("message \"Setup\" \"No product was installed.\\n\\nError unpacking BEE.ZIP\" -> ok\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("dialog {kFinishedDialogTemplate}"_ids), std::string::npos) << transcript;
}

TEST_F(ProgramEndTest, CompletionMessageWhenNothingWasInstalled) {
  // With the only product deselected nothing is attempted, so nothing can fail and the run counts
  // as a success.
  EXPECT_EQ(Run(kSection, "deselect {kIdSharewareList} Bee Line\nclick {kIdInstall}\nanswer ok Setup has completed.\n"_ids), kExitInstalled);
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("dialog {kMainDialogTemplate} end 1\nmessage \"Setup\" \"Setup has completed.\" -> ok\n"_ids),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("dialog {kFinishedDialogTemplate}"_ids), std::string::npos);
}

TEST_F(ProgramEndTest, NothingAfterAbort) {
  EXPECT_EQ(Run(kSection, "click {IDCANCEL}\n"_ids), kExitCancelled);
  std::string transcript = Transcript();
  // The closing line is 17 characters long once the template's number, 122, is filled in. The size
  // test must come first, because substr throws when size() - 17 wraps around on a shorter
  // transcript.
  EXPECT_TRUE(transcript.size() >= 17 && transcript.substr(transcript.size() - 17) == "dialog {kMainDialogTemplate} end 2\n"_ids)
      << transcript;
  EXPECT_EQ(transcript.find("message"), std::string::npos);
}

// Below a width of 800 the window goes to the top left corner; from 800 on it is centred: 400 -
// 630 / 2 = 85 and 300 - 463 / 2 = 69.
TEST_F(ProgramEndTest, MainDialogPlacementFollowsTheDisplayWidth) {
  struct Case {
    const char* display;
    std::string window;
  } cases[] = {
      {"640x480x8", "window {kMainDialogTemplate} at 0,0 size 630x463"_ids},
      {"799x600x16", "window {kMainDialogTemplate} at 0,0 size 630x463"_ids},
      {"800x600x32", "window {kMainDialogTemplate} at 85,69 size 630x463"_ids},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(kSection, "dump\nclick {IDCANCEL}\n"_ids, c.display), kExitCancelled);
    EXPECT_NE(Transcript().find(c.window), std::string::npos) << c.display << "\n" << Transcript();
  }
}

TEST_F(ProgramEndTest, AnAnswerFileThatEndsWhileADialogWaitsEscapesIt) {
  // The only line is used up when the main dialog opens, so the dialog waits with no answers left
  // and is cancelled.
  EXPECT_EQ(Run(kSection, "dialog {kMainDialogTemplate}\n"_ids), kExitCancelled);
  EXPECT_NE(Transcript().find("dialog {kMainDialogTemplate} waiting at the end of the answers -> escape\ndialog {kMainDialogTemplate} end 2\n"_ids),
            std::string::npos)
      << Transcript();
}

// Each case breaks one rule of the answer language. In the third, choosing "licensed" disables the
// shareware list, so the select that follows is refused although the item exists.
TEST_F(ProgramEndTest, AnswerLinesThatDoNotFitFailTheRun) {
  struct Case {
    std::string answers;
    std::string error;
  } cases[] = {
      {"dialog {kBrowseDialogTemplate}\n"_ids, "expected dialog {kBrowseDialogTemplate} to open, got dialog {kMainDialogTemplate}"_ids},
      {"click 9999\n", "dialog {kMainDialogTemplate} has no control 9999"_ids},
      {"deselect {kIdSharewareList} Bee Line\nchoose {kIdAllLicensed}\nselect {kIdSharewareList} Bee Line\n"_ids, "the control is disabled"},
      {"select {kIdSharewareList} Nothing\n"_ids, "list {kIdSharewareList} has no item \"Nothing\""_ids},
      {"expand {kIdBrowseTree} C:\\\n"_ids, "dialog {kMainDialogTemplate} has no control {kIdBrowseTree}"_ids},
      {"answer ok\n", "no message box is open"},
      {"key f1\n", "unknown key"},
      {"paint\n", "paint needs a file name"},
      {"dialog {kMainDialogTemplate}\nclick {kIdBrowse}\ndialog {kBrowseDialogTemplate}\npick {kIdBrowseTree} C:\\Nowhere\n"_ids, "tree {kIdBrowseTree} shows no item"_ids},
      {"wave 3\n", "is not an act"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(kSection, c.answers), kExitScriptError) << c.answers;
    // The prefix shows that the script back end stopped the run; the case's own text shows that it
    // stopped for the expected reason.
    EXPECT_NE(Transcript().find(std::string("script error: ")), std::string::npos) << c.answers;
    EXPECT_NE(Transcript().find(c.error), std::string::npos) << c.answers << "\n" << Transcript();
  }
}

}  // namespace
