// The real setup program, started as a user would: copied into a distribution folder of a
// scratch prefix and run with the script back end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/exit_status.h"
#include "support/scratch_prefix.h"

namespace {

// Starts the built setup program as a separate process and judges it by its exit status, its
// transcript and its error output. Run copies the program into C:\DIST of the scratch prefix,
// writes the answer file, and passes the prefix and transcript path through the environment. Each
// test supplies only the variables and answers that differ.
class SetupBinaryTest : public ScratchPrefix {
 protected:
  // Copies setup into C:\DIST and runs it with the given environment; returns its exit status.
  int Run(const std::string& env, const std::string& answers) {
    std::filesystem::create_directories(HostPath("C:\\DIST"));
    std::filesystem::copy_file(SETUP_BINARY, HostPath("C:\\DIST\\setup"),
                               std::filesystem::copy_options::overwrite_existing);
    WriteHostFile(root_ + "/answers.txt", answers);
    // DISPLAY is removed so that a desktop session on the test machine cannot change the outcome.
    std::string command = "env -u DISPLAY SETUP_PREFIX='" + root_ + "' SETUP_TRANSCRIPT='" + TranscriptPath() + "' " +
                          env + " '" + HostPath("C:\\DIST\\setup") + "' 2>'" + root_ + "/stderr.txt'";
    int status = std::system(command.c_str());
    // A program ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Stderr() const { return ReadHostFile(root_ + "/stderr.txt"); }
};

TEST_F(SetupBinaryTest, MissingOrEmptyControlFileEndsWithTheCtlError) {
  std::string script = "SETUP_UI=script:'" + root_ + "/answers.txt'";
  const std::string said =
      "message \"Setup\" \"CTL error, nothing to do.\" -> ok\n"
      "setup: nothing to do: the control file C:\\DIST\\SETUP.CTL is missing or empty.\n";
  EXPECT_EQ(Run(script, ""), kExitNothingOffered);
  EXPECT_EQ(Transcript(), said);
  // The comparison covers the whole transcript, so the first run's text has to go before the
  // second.
  std::remove(TranscriptPath().c_str());
  WriteHostFile(HostPath("C:\\DIST\\SETUP.CTL"), "");
  EXPECT_EQ(Run(script, "answer ok CTL error\n"), kExitNothingOffered);
  EXPECT_EQ(Transcript(), said);
  EXPECT_NE(Stderr().find("C:\\DIST\\SETUP.CTL is missing or empty.\n"), std::string::npos) << Stderr();
}

TEST_F(SetupBinaryTest, WithoutDisplayOrScriptItSaysHowToRun) {
  EXPECT_EQ(Run("", ""), kExitCannotStart);
  EXPECT_NE(Stderr().find("SETUP_UI=script:"), std::string::npos) << Stderr();
  // An answer file that cannot be opened stops the program with the same status as having no
  // interface at all.
  EXPECT_EQ(Run("SETUP_UI=script:/nonexistent/answers", ""), kExitCannotStart);
  EXPECT_NE(Stderr().find("the answer file \"/nonexistent/answers\" cannot be read: No such file or directory.\n"),
            std::string::npos)
      << Stderr();
}

}  // namespace
