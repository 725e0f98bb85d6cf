// The script back end's message boxes and transcript.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/scratch_prefix.h"

namespace {

class ScriptBackendTest : public ScratchPrefix {};

TEST_F(ScriptBackendTest, AnswersFromTheFileAndDefaultsToCancel) {
  Answers("# comment\n\nanswer yes Version 2.0\nanswer no\n");
  EXPECT_EQ(MessageBoxA(nullptr, "Version 2.0 already exists", "Setup", MB_YESNOCANCEL), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Replace?", "Setup", MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Only OK", nullptr, MB_OK), IDOK);  // acknowledged by itself
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Setup", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(Transcript(),
            "message \"Setup\" \"Version 2.0 already exists\" -> yes\n"
            "message \"Setup\" \"Replace?\" -> no\n"
            "message - \"Only OK\" -> ok\n"
            "message \"Setup\" \"Again?\" -> cancel (no answer in the script)\n");
}

TEST_F(ScriptBackendTest, AMismatchedAnswerEndsTheRun) {
  Answers("answer yes Something else\n");
  EXPECT_EXIT(MessageBoxA(nullptr, "Replace?", "Setup", MB_YESNO), ::testing::ExitedWithCode(5), "");
  Answers("answer yes\n");
  EXPECT_EXIT(MessageBoxA(nullptr, "Error", "Setup", MB_OK), ::testing::ExitedWithCode(5), "");
}

}  // namespace
