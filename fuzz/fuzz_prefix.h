// The scratch machine every fuzz target runs in: a prefix in a temporary folder with drive
// c: only (no z: onto the host's root, so no input can reach a file outside the prefix),
// the script back end answering every message box, and the transcript thrown away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the prefix on the first call (later calls only return its folder).
const std::string& FuzzPrefixStart();
// Removes the prefix's drive c: and registry and makes them afresh, so that one input
// cannot change what the next one finds.
void FuzzPrefixRenew();
// Host path of a Windows path on drive c: ("C:\QNB\a" -> <prefix>/drive_c/QNB/a).
std::string FuzzHostPath(const std::string& winPathOnC);
// Writes bytes to a host file, making its folders first; false on an error.
bool FuzzWriteHostFile(const std::string& hostPath, const uint8_t* data, size_t size);
// Loads bytes into the program's control-script record, as start-up loads SETUP.CTL.
void FuzzLoadScript(const uint8_t* data, size_t size);
