// A fresh prefix per test: a temporary folder with drive c: (and z: -> /), SETUP_PREFIX
// and SETUP_TRANSCRIPT pointing into it, and the program-wide records reset.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"

class ScratchPrefix : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path of drive c:'s root, of a Windows path on c:, and of the transcript.
  std::string DriveC() const { return root_ + "/drive_c"; }
  std::string HostPath(const std::string& winPathOnC) const;
  std::string TranscriptPath() const { return root_ + "/transcript.txt"; }
  std::string Transcript() const;
  // The transcript's lines that start with prefix, in order.
  std::vector<std::string> Lines(const std::string& prefix) const;
  // Answer file for the script back end; opens it.
  void Answers(const std::string& lines);
  // Maps drive letter to a fresh host folder under the prefix and returns that folder.
  std::string MapDrive(char letter);

  std::string root_;  // the prefix folder
};

// Whole-file helpers on host paths.
std::string ReadHostFile(const std::string& hostPath);
void WriteHostFile(const std::string& hostPath, const std::string& bytes);
bool HostExists(const std::string& hostPath);
// Every path below root, relative, sorted, folders with a trailing '/'.
std::string HostTree(const std::string& root);
// Resets the program-wide records of the setup subsystem (script, install state, buffers).
void ResetProgramState();
