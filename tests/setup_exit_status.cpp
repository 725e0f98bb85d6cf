// The real setup program run as a user runs it, over the demo distribution on drive D: of a
// scratch prefix: each kind of run ends with its exit status, its closing summary line on
// standard error (and in the transcript) and, where it failed, a sentence naming the cause.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/exit_status.h"
#include "support/control_script.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"

namespace fs = std::filesystem;

namespace {

// The tests run the built setup program through the shell and judge it by what it leaves behind:
// its exit status, its captured output, the transcript, the registry file and the files on drive
// C:. The fixture lays the demo distribution on drive D: of a scratch prefix, and its Setup method
// turns an answer script, environment and arguments into one command. The output files hold the
// last run alone, so a test reads them before it starts the next one. Runs within a test share one
// prefix, and several tests build on what an earlier run installed, so the order of their cases
// matters.
const std::string kDemoDist = std::string(SETUP_BUILD_DIR) + "/demo/dist";

// The demo's three products as the default choice installs them: the S list first.
const char kAllInstalled[] =
    "setup: installed Tile Tumble (C:\\QNB\\Tile Tumble), Marble Mayhem Deluxe (C:\\QNB\\Marble "
    "Mayhem Deluxe), Starship Quarry (C:\\QNB\\Starship Quarry).";

// Members that the case tables reach through an ExitStatusTest pointer have to be public: a test
// body belongs to a class derived from this one, and C++ refuses it protected members through a
// pointer to the base.
class ExitStatusTest : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    // A failed ASSERT in SetUp makes googletest skip the test body, so an unbuilt demo gives this
    // one message and not a string of later failures.
    ASSERT_TRUE(fs::exists(kDemoDist + "/SETUP.CTL")) << "build the demo first";
    cd_ = MapDrive('d');
    // The recursive copy puts the contents of the dist folder straight into cd_, so SETUP.CTL ends
    // up at the root of D:.
    fs::copy(kDemoDist, cd_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // Runs D:\setup (or program) on these answers, with more of the environment and arguments.
  int Setup(const std::string& answers, const std::string& env = "", const std::string& args = "",
            std::string program = "") {
    // With no program given, the binary is copied beside the distribution on every call, because
    // setup then takes its files from the folder it lies in. cd_ is read at that moment, so a case
    // that points cd_ elsewhere also moves the program. A program that is given runs where it is,
    // with no copy.
    if (program.empty()) {
      program = cd_ + "/setup";
      fs::copy_file(SETUP_BINARY, program, fs::copy_options::overwrite_existing);  // the program under test
    }
    WriteHostFile(root_ + "/answers.txt", answers);
    // Without this, a run that stops before any dialog would leave the previous transcript in
    // place, and the checks for an empty transcript would look at the wrong run.
    std::remove(TranscriptPath().c_str());
    // The caller's env comes after the defaults, and env lets the later assignment of a name win,
    // so a case can replace SETUP_PREFIX or SETUP_UI. args is not quoted: the shell splits "--help
    // extra" into two arguments, and a name with a space must bring its own quotes, as in
    // --uninstall 'Tile Tumble'.
    std::string command = "env -u DISPLAY SETUP_PREFIX='" + root_ + "' SETUP_TRANSCRIPT='" + TranscriptPath() +
                          "' SETUP_UI=script:'" + root_ + "/answers.txt' " + env + " '" + program + "' " +
                          args + " >'" + root_ + "/stdout.txt' 2>'" + root_ + "/stderr.txt' </dev/null";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit status. A shell that did not exit normally
    // gives -1, which can equal no real exit status (0 to 255), so the comparison fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The shell empties the file at the start of each run, so this is the last run's text alone; a
  // later --list run overwrites what an uninstall said.
  std::string Stderr() const { return ReadHostFile(root_ + "/stderr.txt"); }
  std::string Stdout() const { return ReadHostFile(root_ + "/stdout.txt"); }

 public:  // the case tables' preparations use these
  using ScratchPrefix::root_;
  // Replaces text in the distribution's control file and signs it again.
  void EditControlFile(const std::string& from, const std::string& to) {
    std::string text = ReadHostFile(cd_ + "/SETUP.CTL");
    size_t at = text.find(from);
    // The ASSERT leaves this helper only. The test is marked as failed but its body goes on, with
    // the control file unedited.
    ASSERT_NE(at, std::string::npos) << from;
    // Only the first occurrence is replaced, so `from` has to be text whose first match is the one
    // meant.
    text.replace(at, from.size(), to);
    // The first nine characters hold the old checksum and are dropped before signing, so an edit
    // within them would be lost. The checksum cases do the opposite: they change text[1] and do
    // not sign again.
    WriteHostFile(cd_ + "/SETUP.CTL", SignedControlFile(text.substr(9)));
  }
  static std::string DemoAnswers() { return ReadHostFile(std::string(SETUP_SOURCE_DIR) + "/demo/answers.txt"); }
  // The host path of the folder that serves as drive D:. One start-up case points it at another
  // folder, and the loop there sets it back.
  std::string cd_;
};

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
int CountOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The cases share one prefix, and the loop resets it before each of them, so they can stand in any
// order. A case is described by the damage done to the distribution, the answers given, and what
// must then be said.
TEST_F(ExitStatusTest, EachKindOfRunEndsWithItsStatusSummaryAndSentence) {
  // The start shared by the scripts that install the default choice; each case adds the answers
  // for the dialogs that follow.
  const std::string install = "dialog {kMainDialogTemplate}\nclick {kIdInstall}\n"_ids;
  struct Case {
    const char* name;
    // Null leaves the distribution as it was copied.
    std::function<void(ExitStatusTest*)> prepare;
    std::string answers;
    int status;
    std::string summary;   // the closing line on standard error, "" when there is none
    std::string sentence;  // more that standard error must say
  } cases[] = {
      {"all installed", nullptr, DemoAnswers(), kExitInstalled, kAllInstalled, ""},
      {"abort", nullptr, "dialog {kMainDialogTemplate}\nclick {IDCANCEL}\n"_ids, kExitCancelled, "", ""},
      {"escape", nullptr, "dialog {kMainDialogTemplate}\nkey escape\n"_ids, kExitCancelled, "", ""},
      {"nothing chosen", nullptr,
       "deselect {kIdLicensedList} Marble Mayhem Deluxe\ndeselect {kIdLicensedList} Starship Quarry\ndeselect {kIdSharewareList} Tile Tumble\n"
       "click {kIdInstall}\nanswer ok Setup has completed.\n"_ids,
       0, "setup: installed nothing; no product was chosen.", ""},
      {"one archive damaged", [](ExitStatusTest* t) { WriteHostFile(t->cd_ + "/TILES.ZUP", "not an archive"); },
       install + "dialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids, kExitNotInstalled,
       "setup: installed Marble Mayhem Deluxe (C:\\QNB\\Marble Mayhem Deluxe), Starship Quarry "
       "(C:\\QNB\\Starship Quarry); not installed: Tile Tumble (Error unpacking TILES.ZUP).",
       ""},
      {"a copy that fails", [](ExitStatusTest* t) { fs::remove(t->cd_ + "/SCORES.NEW"); },
       install + "dialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids, kExitNotInstalled,
       "setup: installed Tile Tumble (C:\\QNB\\Tile Tumble), Starship Quarry (C:\\QNB\\Starship Quarry); not "
       "installed: Marble Mayhem Deluxe (Error copying file: C:\\QNB\\Marble Mayhem Deluxe\\SCORES.DAT No such file "
       "or directory).",
       ""},
      {"install folder on a missing drive", nullptr,
       "type {kIdFolderBox} Q:\\Games\nclick {kIdInstall}\n"_ids, kExitNotInstalled,
       "setup: installed nothing; not installed: Tile Tumble (Error creating folder: Q:\\Games), Marble "
       "Mayhem Deluxe (Error creating folder: Q:\\Games), Starship Quarry (Error creating folder: Q:\\Games).",
       ""},
      {"control file missing", [](ExitStatusTest* t) { fs::remove(t->cd_ + "/SETUP.CTL"); }, "", kExitNothingOffered, "",
       "setup: nothing to do: the control file D:\\SETUP.CTL is missing or empty."},
      {"control file empty", [](ExitStatusTest* t) { WriteHostFile(t->cd_ + "/SETUP.CTL", ""); }, "", kExitNothingOffered, "",
       "setup: nothing to do: the control file D:\\SETUP.CTL is missing or empty."},
      {"checksum wrong",
       [](ExitStatusTest* t) {
         // The digit is swapped for one that surely differs: '0' becomes '1' and anything else
         // becomes '0'. The rest of the text stays intact, so the checksum alone is at fault.
         std::string text = ReadHostFile(t->cd_ + "/SETUP.CTL");
         text[1] = text[1] == '0' ? '1' : '0';
         WriteHostFile(t->cd_ + "/SETUP.CTL", text);
       },
       "click {kIdInstall}\nanswer ok Setup has completed.\n"_ids, kExitNothingOffered, "setup: installed nothing; no product was chosen.",
       "setup: nothing to do: the control file D:\\SETUP.CTL fails its checksum.\n"},
      // Ending the empty dialog cancels nothing: nothing was offered.
      {"checksum wrong, dialog closed",
       [](ExitStatusTest* t) {
         // The same damage as in the case before, but the dialog is ended by its abort button. The
         // status stays the same, while no closing summary is expected because no install was
         // started.
         std::string text = ReadHostFile(t->cd_ + "/SETUP.CTL");
         text[1] = text[1] == '0' ? '1' : '0';
         WriteHostFile(t->cd_ + "/SETUP.CTL", text);
       },
       "dialog {kMainDialogTemplate}\nclick {kIdAbort}\n"_ids, kExitNothingOffered, "",
       "setup: nothing to do: the control file D:\\SETUP.CTL fails its checksum.\n"},
      {"no archive present, dialog escaped",
       [](ExitStatusTest* t) {
         // Every archive goes, while the control file stays valid, so the sentence must blame the
         // absent archives and not the control file. The copy at the top of the next round brings
         // them back.
         for (const char* z : {"MARBLE.ZUP", "MARBLED.ZUP", "STARQ.ZUP", "TILES.ZUP"}) fs::remove(t->cd_ + "/" + z);
       },
       "dialog {kMainDialogTemplate}\nkey escape\n"_ids, kExitNothingOffered, "",
       "setup: nothing to do: the control file D:\\SETUP.CTL offers no product whose archive is present.\n"},
      {"no archive present",
       [](ExitStatusTest* t) {
         // Here the install button is clicked although the lists are empty, so a summary is due;
         // escaping the dialog, as above, gives none.
         for (const char* z : {"MARBLE.ZUP", "MARBLED.ZUP", "STARQ.ZUP", "TILES.ZUP"}) fs::remove(t->cd_ + "/" + z);
       },
       "click {kIdInstall}\nanswer ok Setup has completed.\n"_ids, kExitNothingOffered, "setup: installed nothing; no product was chosen.", ""},
      {"syntax error while scanning",
       [](ExitStatusTest* t) { t->EditControlFile("S03=Tile Tumble", "S03 Tile Tumble"); },
       "answer ok '=' expected\n", kExitCancelled, "", ""},
      {"answer that does not fit", nullptr, "dialog {kMainDialogTemplate}\n# a comment line\nclick 9999\n"_ids, kExitScriptError, "",
       "setup: answer file line 3: \"click 9999\": dialog {kMainDialogTemplate} has no control 9999\n"_ids},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Products left from the round before could bring up the question about an existing version,
    // which these scripts do not answer.
    fs::remove_all(DriveC() + "/QNB");
    // The registry keeps the install folder for the next run, so it must go too if each case is to
    // start from the defaults.
    fs::remove(root_ + "/registry.reg");
    // This undoes the damage of the round before: deleted files come back and altered ones are
    // overwritten. Without overwrite_existing the copy would throw at the first file that is still
    // there.
    fs::copy(kDemoDist, cd_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The preparation has to follow the copy, which would otherwise repair the damage before setup
    // sees it.
    if (c.prepare) c.prepare(this);
    EXPECT_EQ(Setup(c.answers), c.status) << Transcript() << Stderr();
    std::string err = Stderr();
    if (c.summary.empty()) {
      // An empty summary is a check of its own: no line beginning "setup: installed" may appear,
      // not even the one for nothing installed.
      EXPECT_EQ(err.find("setup: installed"), std::string::npos) << err;
    } else {
      // The added line break pins the end of the summary, so a further product or reason after the
      // expected text fails the check.
      EXPECT_NE(err.find(c.summary + "\n"), std::string::npos) << err;
      EXPECT_NE(Transcript().find(c.summary + "\n"), std::string::npos) << Transcript();
    }
    if (!c.sentence.empty()) {
      EXPECT_NE(err.find(c.sentence), std::string::npos) << err;
    }
  }
}

// Three products are chosen and each fails on the same folder, yet the user is to see one message
// box for it, and the folder must not become the default of the next run.
TEST_F(ExitStatusTest, AnInstallFolderThatCannotBeMadeIsSaidOnceAndNotKept) {
  ASSERT_EQ(Setup("type {kIdFolderBox} Q:\\Games\nclick {kIdInstall}\n"_ids), kExitNotInstalled);
  std::string transcript = Transcript();
  // The transcript writes a line break as \n and doubles each backslash, so the box's Q:\Games is
  // searched for as Q:\\Games, which takes four backslashes in this literal.
  EXPECT_EQ(CountOf(transcript, "message \"Setup\" \"Error creating folder:\\nQ:\\\\Games\" -> ok\n"), 1)
      << transcript;
  // No Finished dialog claims completion: a box says that nothing was installed, and why.
  EXPECT_NE(transcript.find("message \"Setup\" \"No product was installed.\\n\\nError creating folder: "
                            "Q:\\\\Games\" -> ok\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("dialog {kFinishedDialogTemplate}"_ids), std::string::npos);
  // The registry file doubles backslashes as well, hence the same spelling.
  EXPECT_EQ(ReadHostFile(root_ + "/registry.reg").find("Q:\\\\Games"), std::string::npos);
  // The next run offers the folder that was stored before.
  ASSERT_EQ(Setup("dump {kIdFolderBox}\nclick {IDCANCEL}\n"_ids), kExitCancelled);
  // The dump command writes the folder box's text to the transcript, which shows the default
  // without installing anything.
  EXPECT_NE(Transcript().find("text {kIdFolderBox} \"C:\\\\QNB\"\n"_ids), std::string::npos) << Transcript();
}

// The order of the two cases matters. The first leaves the question unanswered, which counts as
// cancel and keeps version 1.2, so the second still finds a 1.2 to replace. The other way round,
// 1.3 would already be there and the question would not be asked with these numbers.
TEST_F(ExitStatusTest, AnUnattendedUpgradeInstallsOnlyWhenTheAnswerFileSaysYes) {
  ASSERT_EQ(Setup(DemoAnswers()), kExitInstalled) << Transcript();
  // Marble Mayhem Deluxe is the product at version 1.2. The other two keep their versions and are
  // installed again without a question in both cases.
  EditControlFile("V=1.2", "V=1.3");
  const std::string question = "Version 1.2 already exists in that folder. Do you want to replace it with version 1.3?";
  struct Case {
    std::string answers;
    int status;
    std::string summary;
  } cases[] = {
      {DemoAnswers(), kExitNotInstalled,
       "setup: installed Tile Tumble (C:\\QNB\\Tile Tumble), Starship Quarry (C:\\QNB\\Starship Quarry); "
       "not installed: Marble Mayhem Deluxe (" + question + " (answered cancel))."},
      {"click {kIdInstall}\nanswer yes Version 1.2 already exists\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids, kExitInstalled, kAllInstalled},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Setup(c.answers), c.status) << Transcript();
    EXPECT_NE(Stderr().find(c.summary + "\n"), std::string::npos) << Stderr();
  }
}

// These runs end before any dialog, so they get an empty answer file.
TEST_F(ExitStatusTest, OptionsHelpVersionAndUsageErrors) {
  struct Case {
    const char* args;
    int status;
    const char* out;  // on standard output
    const char* err;  // on standard error
  } cases[] = {
      {"--help", kExitInstalled, "Exit status:\n  0  every chosen product was installed", ""},
      {"--version", kExitInstalled, "setup ", ""},
      {"--frobnicate", kExitCannotStart, "", "setup: unknown option or argument \"--frobnicate\"; setup --help lists the options.\n"},
      {"--help extra", kExitCannotStart, "", "unknown option or argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Setup("", "", c.args), c.status);
    // An empty expected text is found in any output, so the empty columns of the table check
    // nothing; the same holds for standard error below.
    EXPECT_NE(Stdout().find(c.out), std::string::npos) << Stdout();
    EXPECT_NE(Stderr().find(c.err), std::string::npos) << Stderr();
    EXPECT_EQ(Transcript(), "");  // no dialog ran
  }
}

// The cases run in sequence on one prefix. A refusal and an unknown name come first and must leave
// both products listed, then each removal shortens the list. The names also show what is accepted:
// with the maker's QNB in front, without it, and in lower case.
TEST_F(ExitStatusTest, ListAndUninstallOverATwoProductPrefix) {
  ASSERT_EQ(Setup("deselect {kIdLicensedList} Marble Mayhem Deluxe\nclick {kIdInstall}\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids), kExitInstalled) << Transcript();
  // A file that setup did not install, within a folder of the game. The uninstall must keep it,
  // and with it MISSIONS and the game's folder.
  WriteHostFile(DriveC() + "/QNB/Starship Quarry/MISSIONS/MINE.DAT", "the player's own mission");
  // One line per product, with name, version and folder parted by tabs. Starship Quarry is listed
  // first although Tile Tumble is installed first.
  const std::string both =
      "QNB Starship Quarry\t2.0\tC:\\QNB\\Starship Quarry\nQNB Tile Tumble\t1.1\tC:\\QNB\\Tile Tumble\n";
  ASSERT_EQ(Setup("", "", "--list"), kExitInstalled);
  EXPECT_EQ(Stdout(), both);
  struct Case {
    const char* args;
    const char* answers;
    int status;
    const char* said;  // on standard error
    const char* listed;
  } cases[] = {
      {"--uninstall 'Tile Tumble'", "answer no Remove Tile Tumble version 1.1 from C:\\QNB\\Tile Tumble?\n", kExitCancelled, "",
       both.c_str()},
      {"--uninstall Nothing", "", kExitNothingOffered, "setup: no installed game is named \"Nothing\"; setup --list lists them.\n",
       both.c_str()},
      {"--uninstall 'QNB Starship Quarry'", "answer yes Remove Starship Quarry version 2.0\n", kExitInstalled,
       "setup: Removed Starship Quarry version 2.0: 11 file(s) and 1 folder(s). C:\\QNB\\Starship Quarry was left: it "
       "still holds 1 item(s) that setup did not remove.\n",
       "QNB Tile Tumble\t1.1\tC:\\QNB\\Tile Tumble\n"},
      {"--uninstall 'tile tumble'", "answer yes\n", kExitInstalled, "setup: Removed Tile Tumble version 1.1: 8 file(s) and 2 folder(s).\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Setup(c.answers, "", c.args), c.status) << Transcript() << Stderr();
    // This has to come before the --list run below, which overwrites the captured standard error.
    EXPECT_NE(Stderr().find(c.said), std::string::npos) << Stderr();
    ASSERT_EQ(Setup("", "", "--list"), kExitInstalled);
    EXPECT_EQ(Stdout(), c.listed);
  }
  // Only the player's file and the folders that hold it are left of Starship Quarry.
  EXPECT_EQ(HostTree(DriveC() + "/QNB/Starship Quarry"), "MISSIONS/\nMISSIONS/MINE.DAT\n");
  EXPECT_FALSE(HostExists(DriveC() + "/QNB/Tile Tumble"));
  // With both products gone, no record with the maker's prefix may remain in the registry.
  EXPECT_EQ(ReadHostFile(root_ + "/registry.reg").find("QNB "), std::string::npos);
}

// Two products whose M lines share a title share one shortcut: it stays until the last of
// them is removed, and the maker's Start-menu folder goes with the last shortcut.
TEST_F(ExitStatusTest, AShortcutSharedByTitleStaysUntilTheLastProductGoes) {
  // Adds to Tile Tumble's section a shortcut with the title that Starship Quarry uses, so both
  // products lead to the same .lnk file.
  EditControlFile("Z=TILES.ZUP", "Z=TILES.ZUP\nM=TILES.EXE=Starship Quarry");
  ASSERT_EQ(Setup("deselect {kIdLicensedList} Marble Mayhem Deluxe\nclick {kIdInstall}\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids), kExitInstalled) << Transcript();
  std::string maker;
  // The folder is looked for by name over the whole drive, so the test does not depend on where
  // the Start menu lies.
  for (const auto& entry : fs::recursive_directory_iterator(DriveC()))
    if (entry.path().filename() == "Quenby Software") maker = entry.path().string();
  ASSERT_FALSE(maker.empty());
  const std::string link = maker + "/Starship Quarry.lnk";
  ASSERT_TRUE(HostExists(link));
  // The second step relies on the first: the shortcut may go only once no remaining product claims
  // it.
  const struct {
    const char* args;
    bool linkLeft;
  } steps[] = {
      {"--uninstall 'Tile Tumble'", true},       // Starship Quarry's shortcut too
      {"--uninstall 'Starship Quarry'", false},  // the last one that made it
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.args);
    EXPECT_EQ(Setup("answer yes\n", "", step.args), kExitInstalled) << Stderr();
    EXPECT_EQ(HostExists(link), step.linkLeft);
  }
  EXPECT_FALSE(HostExists(maker));  // empty, so gone
}

// A damaged registry is not an empty one: --list and --uninstall name the file, the line and
// what is wrong there, change nothing, and end with status 1.
TEST_F(ExitStatusTest, ADamagedRegistryIsNamedByListAndUninstall) {
  ASSERT_EQ(Setup("deselect {kIdLicensedList} Marble Mayhem Deluxe\nclick {kIdInstall}\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids), kExitInstalled) << Transcript();
  std::string text = ReadHostFile(root_ + "/registry.reg");
  // The broken line is appended after the last line break, so its number is the count of line
  // breaks plus one: a file of 40 lines gives 41.
  const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  // A key line without its closing bracket.
  text += "[HKEY_LOCAL_MACHINE\\Software\\Broken\n";
  WriteHostFile(root_ + "/registry.reg", text);
  // The text stops at the opening parenthesis, so the wording of the reason may change without
  // breaking the test.
  const std::string said = "setup: the registry file " + root_ + "/registry.reg is damaged at line " +
                           std::to_string(line) + " (";
  for (const char* args : {"--list", "--uninstall 'Tile Tumble'"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Setup("answer yes\n", "", args), kExitCannotStart) << Stderr();
    EXPECT_NE(Stderr().find(said), std::string::npos) << Stderr();
    EXPECT_EQ(Stdout(), "");
    // The file must stay the same byte for byte. Writing back only the records that could be read
    // would lose the rest.
    EXPECT_EQ(ReadHostFile(root_ + "/registry.reg"), text);
    EXPECT_TRUE(HostExists(DriveC() + "/QNB/Tile Tumble/TILES.EXE"));
  }
}

// An answer file is a regular file of bounded size: anything else is said in one sentence,
// with status 1, before any dialog runs (a folder once aborted setup, /dev/zero hung it).
TEST_F(ExitStatusTest, AnswerFilesThatAreNoShortRegularFileAreRefused) {
  // 1,048,577 bytes, one more than 1 MiB and so the smallest size that must be refused.
  WriteHostFile(root_ + "/big.txt", std::string((1 << 20) + 1, '#'));
  const struct {
    std::string file;
    // Begins with the quotation mark that closes the file's name, because the check joins it
    // directly to the path.
    std::string said;
  } cases[] = {
      {root_, "\" is not a regular file.\n"},
      {"/dev/zero", "\" is not a regular file.\n"},
      {root_ + "/big.txt", "\" is larger than 1 MiB; an answer file holds one short line per answer.\n"},
      {root_ + "/none.txt", "\" cannot be read: No such file or directory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The SETUP_UI given here comes later on the command line than the default one, so the empty
    // answers.txt that Setup writes is not the file used.
    EXPECT_EQ(Setup("", "SETUP_UI=script:'" + c.file + "'"), kExitCannotStart);
    EXPECT_NE(Stderr().find("setup: the answer file \"" + c.file + c.said), std::string::npos) << Stderr();
    EXPECT_EQ(Transcript(), "");
  }
}

// The uninstaller is run from the installed game's folder by passing its path as the program, so
// nothing is copied to D: and setup has to work out the prefix from where it lies.
TEST_F(ExitStatusTest, AGamesUnsetupExeAsksAndRemovesItFromThePrefixItLiesIn) {
  ASSERT_EQ(Setup("deselect {kIdLicensedList} Marble Mayhem Deluxe\nclick {kIdInstall}\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids), kExitInstalled) << Transcript();
  const std::string unsetup = DriveC() + "/QNB/Tile Tumble/unsetup.exe";
  ASSERT_TRUE(HostExists(unsetup));
  EXPECT_NE(ReadHostFile(root_ + "/registry.reg").find("\"UninstallString\"=\"C:\\\\QNB\\\\Tile Tumble\\\\unsetup.exe\""),
            std::string::npos);
  // No variable names the prefix: the program's own path leads to it. Arguments that an
  // uninstaller may pass are not taken as setup's.
  const std::string unnamed = "SETUP_PREFIX= WINEPREFIX=";
  EXPECT_EQ(Setup("answer no Remove Tile Tumble version 1.1 from C:\\QNB\\Tile Tumble?\n", unnamed, "", unsetup), kExitCancelled)
      << Stderr();
  // The refusal must leave the program in place, and the next run needs it there.
  EXPECT_TRUE(HostExists(unsetup));
  EXPECT_EQ(Setup("answer yes Remove Tile Tumble version 1.1\n", unnamed, "/S", unsetup), kExitInstalled) << Stderr();
  EXPECT_NE(Stderr().find("setup's own prefix " + root_ + " (from the program's own folder)"), std::string::npos)
      << Stderr();
  // The folder goes as a whole, including the unsetup.exe that was running.
  EXPECT_FALSE(HostExists(DriveC() + "/QNB/Tile Tumble"));
  ASSERT_EQ(Setup("", "", "--list"), kExitInstalled);
  EXPECT_EQ(Stdout(), "QNB Starship Quarry\t2.0\tC:\\QNB\\Starship Quarry\n");
}

// Each case breaks the prefix or the distribution so that setup must stop before its first dialog.
// The loop repairs only part of this, so the order of the cases matters.
TEST_F(ExitStatusTest, StartUpFailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::function<std::string(ExitStatusTest*)> prepare;  // returns more of the environment
    std::string sentence;
  } cases[] = {
      {"prefix is a file",
       [](ExitStatusTest* t) {
         WriteHostFile(t->root_ + "/afile", "");
         return "SETUP_PREFIX='" + t->root_ + "/afile'";
       },
       "setup: the prefix " + root_ + "/afile cannot be used: it is not a folder\n"},
      {"broken drive link",
       [](ExitStatusTest* t) {
         // fs::remove deletes the link itself and not the folder it points at, so drive_c survives
         // and can be linked again after the case.
         fs::remove(t->root_ + "/dosdevices/c:");
         fs::create_symlink("/nonexistent-drive", t->root_ + "/dosdevices/c:");
         return std::string();
       },
       "setup: the drive link " + root_ + "/dosdevices/c: is broken: it points at /nonexistent-drive (No such file or "
       "directory)\n"},
      {"distribution path outside code page 1252",
       [](ExitStatusTest* t) {
         // With cd_ changed, Setup copies the program into this folder and runs it from there, so
         // its own path holds the characters in question.
         t->cd_ = t->root_ + "/\xE6\x97\xA5\xE6\x9C\xAC";
         fs::copy(kDemoDist, t->cd_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
         return std::string();
       },
       "has characters that the Windows code page 1252 cannot write; copy the distribution to a folder with a "
       "plain-Latin name"},
      {"program on no drive",
       [](ExitStatusTest* t) {
         // Takes away both links that could give the program a drive path: z: now points at
         // drive_c and d: is removed. The loop does not restore either of them, so this case has
         // to stay last.
         fs::remove(t->root_ + "/dosdevices/z:");
         fs::create_symlink(t->root_ + "/drive_c", t->root_ + "/dosdevices/z:");
         fs::remove(t->root_ + "/dosdevices/d:");
         return std::string();
       },
       " lies on no drive of the prefix " + root_},
  };
  const std::string original = cd_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the change of cd_ by the code page case before the next preparation reads it.
    cd_ = original;
    std::string env = c.prepare(this);
    EXPECT_EQ(Setup(DemoAnswers(), env), kExitCannotStart);
    EXPECT_NE(Stderr().find(c.sentence), std::string::npos) << Stderr();
    EXPECT_EQ(Transcript(), "");  // the program never ran
    // Done after every case, since one of them breaks this link. The old link has to go first,
    // because create_symlink throws when the name is taken.
    fs::remove(root_ + "/dosdevices/c:");
    fs::create_symlink("../drive_c", root_ + "/dosdevices/c:");
  }
}

TEST_F(ExitStatusTest, ADistributionFolderGivenIsInstalledFromAsIfSetupLayThere) {
  fs::create_directories(root_ + "/empty");
  WriteHostFile(root_ + "/afile", "");
  struct Case {
    // Goes into the command as an argument without quotes, so the case that has quotes of its own
    // passes the same folder with a trailing slash.
    std::string folder;
    int status;
    std::string said;  // on standard error
  } cases[] = {
      {cd_, kExitInstalled, kAllInstalled},
      {"'" + cd_ + "/'", kExitInstalled, kAllInstalled},
      {root_ + "/nowhere", kExitCannotStart,
       "setup: the distribution folder " + root_ + "/nowhere cannot be used: No such file or directory\n"},
      {root_ + "/afile", kExitCannotStart, "setup: the distribution folder " + root_ + "/afile cannot be used: it is not a folder"},
      {root_ + "/empty", kExitNothingOffered, "\\empty\\SETUP.CTL is missing or empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Removes what the previous case installed; otherwise TILES.EXE would still be there in the
    // cases that must install nothing.
    fs::remove_all(DriveC() + "/QNB");
    // SETUP_BINARY is run from the build folder, so the distribution can be found only through the
    // argument.
    EXPECT_EQ(Setup(DemoAnswers(), "", c.folder, SETUP_BINARY), c.status) << Stderr();
    EXPECT_NE(Stderr().find(c.said), std::string::npos) << Stderr();
    if (c.status == kExitCannotStart) {
      EXPECT_EQ(Transcript(), "");  // the program never ran
    }
    // Checked in both directions: the game is there after a success and absent after every other
    // status.
    EXPECT_EQ(HostExists(DriveC() + "/QNB/Tile Tumble/TILES.EXE"), c.status == kExitInstalled);
  }
}

}  // namespace
