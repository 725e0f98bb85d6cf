// CentreDialog's placement rules, the Finished dialog, and how the real program ends: the
// Finished dialog after an installation was started, the completion message when none was,
// nothing after Abort; the main dialog's placement on screens of several widths.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog_model.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

std::function<void(Dialog*)> gRun;
const DialogHost kTestHost = {[](Dialog*) {}, [](Dialog* d) { gRun(d); }, [](Dialog*) {}, nullptr, nullptr};

class FinishedTest : public ScratchPrefix {
 protected:
  void TearDown() override {
    DialogHostOverride(nullptr);
    ScratchPrefix::TearDown();
  }
};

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
    RECT placed = {};
    gRun = [&](Dialog* dialog) {
      HWND window = DialogHandle(dialog);
      SetWindowPos(window, nullptr, 17, 23, c.width, c.height, SWP_NOZORDER);
      CentreDialog(window, nullptr);
      GetWindowRect(window, &placed);
      EndDialog(window, 5);
    };
    DialogHostOverride(&kTestHost);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kFinishedDialogTemplate), nullptr, FinishedDialogProc, 0), 5);
    EXPECT_EQ(placed.left, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(placed.top, c.y) << c.width << "x" << c.height;
    EXPECT_EQ(placed.right - placed.left, c.width);
  }
}

TEST_F(FinishedTest, EveryWayOutEndsWithOne) {
  Display = DisplayInfo{800, 600, 32, 1, -1, 0};
  for (const char* acts : {"click 1\n", "key enter\n", "key escape\n", ""}) {
    Answers(std::string("dialog 127\ndump\n") + acts);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kFinishedDialogTemplate), nullptr, FinishedDialogProc, 0), 1)
        << acts;
  }
  // 199 x 142 dialog units are 299 x 231 client pixels, in a frame with a caption.
  EXPECT_NE(Transcript().find("window 127 at 248,173 size 305x255\n"), std::string::npos) << Transcript();
}

// ---- the real program ----

class ProgramEndTest : public ScratchPrefix {
 protected:
  // Copies setup and a control file into C:\DIST and runs it on these answers.
  int Run(const std::string& sections, const std::string& answers, const std::string& display = "") {
    std::filesystem::create_directories(HostPath("C:\\DIST"));
    std::filesystem::copy_file(SETUP_BINARY, HostPath("C:\\DIST\\setup"),
                               std::filesystem::copy_options::overwrite_existing);
    WriteHostFile(HostPath("C:\\DIST\\SETUP.CTL"), SignedControlFile(sections));
    WriteHostFile(HostPath("C:\\DIST\\BEE.ZIP"), "not an archive");
    WriteHostFile(root_ + "/answers.txt", answers);
    std::remove(TranscriptPath().c_str());
    std::string command = "env -u DISPLAY SETUP_PREFIX='" + root_ + "' SETUP_TRANSCRIPT='" + TranscriptPath() +
                          "' SETUP_UI=script:'" + root_ + "/answers.txt' " +
                          (display.empty() ? "" : "SETUP_DISPLAY=" + display + " ") + "'" +
                          HostPath("C:\\DIST\\setup") + "' 2>'" + root_ + "/stderr.txt'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string kSection = "\nS01=Bee Line\nV=1\nF=BEE\nZ=BEE.ZIP\n";
};

TEST_F(ProgramEndTest, FinishedDialogAfterAProductWasInstalled) {
  // Hive is listed (it names a present archive) and installs, since its Z line is skipped;
  // Bee Line's archive is damaged. One installed product is enough for the Finished dialog.
  const std::string hive = "S02=Hive\nV=1\nF=HIVE\nI=NOSUCH.TXT\n{\nZ=BEE.ZIP\n}\n";
  EXPECT_EQ(Run(kSection + hive, "dialog 122\nclick 1050\ndialog 127\nclick 1\n"), 3);
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("dialog 122 end 1\n"), std::string::npos) << transcript;
  // Before it, a box tells the user what the summary line tells standard error.
  EXPECT_NE(transcript.find("message \"Setup\" \"Some of the chosen products were not installed.\\n\\n"
                            "Installed:\\nHive in C:\\\\QNB\\\\HIVE\\n\\nNot installed:\\n"
                            "Bee Line: Error unpacking BEE.ZIP\" -> ok\ndialog 127 open\ndialog 127 end 1\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("Setup has completed."), std::string::npos);
  EXPECT_NE(transcript.find("setup: installed Hive (C:\\QNB\\HIVE); not installed: Bee Line (Error unpacking "
                            "BEE.ZIP).\n"),
            std::string::npos)
      << transcript;
}

TEST_F(ProgramEndTest, NoFinishedDialogWhenNoProductWasInstalled) {
  EXPECT_EQ(Run(kSection, "dialog 122\nclick 1050\n"), 3);
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("message \"Setup\" \"No product was installed.\\n\\nError unpacking BEE.ZIP\" -> ok\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("dialog 127"), std::string::npos) << transcript;
}

TEST_F(ProgramEndTest, CompletionMessageWhenNothingWasInstalled) {
  EXPECT_EQ(Run(kSection, "deselect 1041 Bee Line\nclick 1050\nanswer ok Setup has completed.\n"), 0);
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("dialog 122 end 1\nmessage \"Setup\" \"Setup has completed.\" -> ok\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("dialog 127"), std::string::npos);
}

TEST_F(ProgramEndTest, NothingAfterAbort) {
  EXPECT_EQ(Run(kSection, "click 2\n"), 2);
  std::string transcript = Transcript();
  EXPECT_TRUE(transcript.size() >= 17 && transcript.substr(transcript.size() - 17) == "dialog 122 end 2\n")
      << transcript;
  EXPECT_EQ(transcript.find("message"), std::string::npos);
}

TEST_F(ProgramEndTest, MainDialogPlacementFollowsTheDisplayWidth) {
  struct Case {
    const char* display;
    const char* window;
  } cases[] = {
      {"640x480x8", "window 122 at 0,0 size 630x463"},
      {"799x600x16", "window 122 at 0,0 size 630x463"},
      {"800x600x32", "window 122 at 85,69 size 630x463"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(kSection, "dump\nclick 2\n", c.display), 2);
    EXPECT_NE(Transcript().find(c.window), std::string::npos) << c.display << "\n" << Transcript();
  }
}

TEST_F(ProgramEndTest, AnAnswerFileThatEndsWhileADialogWaitsEscapesIt) {
  EXPECT_EQ(Run(kSection, "dialog 122\n"), 2);
  EXPECT_NE(Transcript().find("dialog 122 waiting at the end of the answers -> escape\ndialog 122 end 2\n"),
            std::string::npos)
      << Transcript();
}

TEST_F(ProgramEndTest, AnswerLinesThatDoNotFitFailTheRun) {
  struct Case {
    const char* answers;
    const char* error;
  } cases[] = {
      {"dialog 130\n", "expected dialog 130 to open, got dialog 122"},
      {"click 9999\n", "dialog 122 has no control 9999"},
      {"deselect 1041 Bee Line\nchoose 1045\nselect 1041 Bee Line\n", "the control is disabled"},
      {"select 1041 Nothing\n", "list 1041 has no item \"Nothing\""},
      {"expand 1055 C:\\\n", "dialog 122 has no control 1055"},
      {"answer ok\n", "no message box is open"},
      {"key f1\n", "unknown key"},
      {"paint\n", "paint needs a file name"},
      {"dialog 122\nclick 3\ndialog 130\npick 1055 C:\\Nowhere\n", "tree 1055 shows no item"},
      {"wave 3\n", "is not an act"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(kSection, c.answers), 5) << c.answers;
    EXPECT_NE(Transcript().find(std::string("script error: ")), std::string::npos) << c.answers;
    EXPECT_NE(Transcript().find(c.error), std::string::npos) << c.answers << "\n" << Transcript();
  }
}

}  // namespace
