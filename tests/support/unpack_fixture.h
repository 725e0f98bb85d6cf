// A scratch prefix for archive-engine tests: archives written scrambled onto drive C:,
// an uninstall log to collect the engine's records, and helpers to read results back.
#pragma once

#include <string>
#include <vector>

#include "support/scratch_prefix.h"
#include "support/zip_builder.h"

class UnpackTest : public ScratchPrefix {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes plain archive bytes, scrambled with ActiveScrambleKey, to a path on C:.
  void PutArchive(const std::string& winPath, const std::string& plain);
  // UnpackArchive through a 512-byte buffer; *finalPath gets the path the engine tried last.
  int Unpack(const std::string& archive, const std::string& dest, std::string* finalPath = nullptr);
  // Opens C:\unsetup.ctl as the open uninstall log.
  void OpenLog();
  // Closes the log and returns its records ("Fpath", "Dpath", ...).
  std::vector<std::string> LogRecords();
  std::string FileOnC(const std::string& winPath) const { return ReadHostFile(HostPath(winPath)); }
  bool ExistsOnC(const std::string& winPath) const { return HostExists(HostPath(winPath)); }
  // A volumes.conf line for the prefix ("c: maxname=12").
  void SetVolumes(const std::string& lines);
};
