// A small product being installed, for the interpreter, install-driver and shortcut tests:
// the distribution folder C:\DIST\, the install folder C:\QNB, the product folder
// C:\QNB\Puzzle, helpers that run a script the way the install driver does, and readers for
// the uninstall log and the message boxes in the transcript.
#pragma once

#include <string>
#include <vector>

#include "support/scratch_prefix.h"

class InstallFixture : public ScratchPrefix {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens C:\QNB\Puzzle\unsetup.ctl as the product's log (the folder is made on the host).
  void OpenProductLog();
  // Runs the commands of text from its start as the install driver does, up to a section
  // header or the end; the result of the last command (1 when there was none).
  int RunCommands(const std::string& text, int skip = 0);
  // Closes the log when open and returns its records; a log that does not end in a NUL
  // fails the test.
  std::vector<std::string> LogRecords(const char* winPath = "C:\\QNB\\Puzzle\\unsetup.ctl");
  // The message-box lines of the transcript ("message ..."), then forgets them.
  std::vector<std::string> Messages();
  // A distribution file (host side) under C:\DIST.
  void DistFile(const std::string& name, const std::string& bytes);
};

// The transcript line of a message box with caption "Setup" answered OK.
std::string SetupMessage(const std::string& text);
