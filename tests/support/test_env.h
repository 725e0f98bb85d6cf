// What the tests take from the machine they run on: scratch folders under $TMPDIR, and
// the rule for a test whose tool is missing. Outside CI such a test skips and says why;
// with CI=true it fails, since scripts/deps.sh installs every tool the suite needs.
#pragma once

#include <gtest/gtest.h>

#include <string>

// A new empty folder under $TMPDIR (else /tmp), named <stem>-XXXXXX by mkdtemp; "" when it
// could not be made.
std::string MakeScratchFolder(const char* stem);

// What a shell command printed and its exit status; status is -1 when the command could not
// be started or did not exit normally. The one way tests run a shell command. output holds
// standard output and standard error together, or with kStandardOutput standard output alone
// (standard error then goes where the command's own redirections, or the test's, send it).
struct CommandResult {
  int status;
  std::string output;
};
enum class Captured { kBothStreams, kStandardOutput };
CommandResult RunCommand(const std::string& command, Captured captured = Captured::kBothStreams);

// True when a test that cannot run must fail instead of skipping (CI=true).
bool MissingToolsFail(void);

// Ends the running test: a skip with the reason, or a failure under CI=true.
#define SETUP_CANNOT_RUN(reason)                                        \
  do {                                                                  \
    if (MissingToolsFail()) {                                           \
      GTEST_FAIL() << reason << " (CI=true: a test that cannot run fails)"; \
    } else {                                                            \
      GTEST_SKIP() << reason;                                           \
    }                                                                   \
  } while (0)
