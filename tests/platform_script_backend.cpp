// The script back end's message boxes and transcript.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/ui/backend.h"
#include "platform/win32.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"

namespace {

// Feeds the script back end an answer file and checks what message boxes return, what the
// transcript records and how the file is parsed. Answers() sets the script, MessageBoxA calls use
// up its lines in order, and Transcript() shows one line per box. ScriptParseAnswers is also
// called directly, without any box.
class ScriptBackendTest : public ScratchPrefix {};

TEST_F(ScriptBackendTest, AnswersFromTheFileAndDefaultsToCancel) {
  Answers("# comment\n\nanswer yes Version 2.0\nanswer no\n");
  // The words after "yes" need only occur in the message, as "Version 2.0" does here; an answer
  // without words, like the next one, fits any text.
  EXPECT_EQ(MessageBoxA(nullptr, "Version 2.0 already exists", "Setup", MB_YESNOCANCEL), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Replace?", "Setup", MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Only OK", nullptr, MB_OK), IDOK);  // acknowledged by itself
  // Both answers are used up by now, so the box falls back to cancel and the transcript says why.
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Setup", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(Transcript(),
            "message \"Setup\" \"Version 2.0 already exists\" -> yes\n"
            "message \"Setup\" \"Replace?\" -> no\n"
            "message - \"Only OK\" -> ok\n"
            "message \"Setup\" \"Again?\" -> cancel (no answer in the script)\n");
}

TEST_F(ScriptBackendTest, AMismatchedAnswerEndsTheRun) {
  Answers("answer yes Something else\n");
  // EXPECT_EXIT runs the call in a child process, so the exit with code 5 does not end the test
  // program.
  EXPECT_EXIT(MessageBoxA(nullptr, "Replace?", "Setup", MB_YESNO), ::testing::ExitedWithCode(5), "");
  Answers("answer yes\n");
  // Here the text is no obstacle, but a box with only an OK button cannot be answered yes.
  EXPECT_EXIT(MessageBoxA(nullptr, "Error", "Setup", MB_OK), ::testing::ExitedWithCode(5), "");
}

TEST_F(ScriptBackendTest, AnswerFilesAreUtf8ConvertedToTheAnsiCodePage) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, so that a row can carry a NUL byte.
    std::string bytes;
    std::string error;                 // "" when the file is read
    std::vector<std::string> numbered;  // "<line> <text in code page 1252>"
  } cases[] = {
      {"byte-order mark, CRLF, blanks and comments",
       "\xEF\xBB\xBF# comment\r\ndialog {kMainDialogTemplate}\r\n\r\n  type {kIdFolderBox} C:\\Spiele \xC3\x9C  \r\nclick {kIdInstall}"_ids, "",
       {"2 dialog {kMainDialogTemplate}"_ids, "4 type {kIdFolderBox} C:\\Spiele \xDC"_ids, "5 click {kIdInstall}"_ids}},
      {"euro sign", "answer yes \xE2\x82\xAC 5\n", "", {"1 answer yes \x80 5"}},
      {"character outside code page 1252", "dialog {kMainDialogTemplate}\n# fine\ntype {kIdFolderBox} C:\\\xE6\x97\xA5\xE6\x9C\xAC\n"_ids,
       "line 3 is not UTF-8 text that the Windows code page 1252 can hold", {}},
      {"not UTF-8 at all", "type {kIdFolderBox} C:\\Spiele \xDC\n"_ids, "line 1 is not UTF-8 text", {}},
      {"a NUL byte cuts no line short", std::string("dialog {kMainDialogTemplate}\ntype {kIdFolderBox} C:\\G"_ids) + '\0' + "\\evil\n",
       "line 2 holds a NUL byte", {}},
      {"CR-only line ends", "dialog {kMainDialogTemplate}\r\r# note\rclick {kIdInstall}\r"_ids, "",
       {"1 dialog {kMainDialogTemplate}"_ids, "4 click {kIdInstall}"_ids}},
      {"mixed line ends", "dialog {kMainDialogTemplate}\r\nclick {kIdBrowse}\rclick {IDOK}\n"_ids, "",
       {"1 dialog {kMainDialogTemplate}"_ids, "2 click {kIdBrowse}"_ids, "3 click {IDOK}"_ids}},
  };
  for (const Case& c : cases) {
    std::deque<AnswerLine> lines;
    std::string error;
    EXPECT_EQ(ScriptParseAnswers(c.bytes, &lines, &error), c.error.empty()) << c.name;
    // The expected text has to open the message; more detail may follow it.
    EXPECT_EQ(error.find(c.error), c.error.empty() ? error.find("") : 0u) << c.name << ": " << error;
    std::vector<std::string> numbered;
    for (const AnswerLine& line : lines) numbered.push_back(std::to_string(line.number) + " " + line.text);
    EXPECT_EQ(numbered, c.numbered) << c.name;
  }
}

}  // namespace
