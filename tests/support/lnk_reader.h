// An independent reader of Shell Link (.lnk) files, written from the format's public
// document, for tests: parses the header, the link flags, the LinkInfo's local base path
// and the StringData fields back, checking every size and offset against the data.
#pragma once

#include <cstdint>
#include <string>

struct LnkFile {
  uint32_t flags = 0;             // LinkFlags
  uint32_t fileAttributes = 0;    // FileAttributes of the target
  uint32_t showCommand = 0;
  bool hasLinkInfo = false;
  std::string localBasePath;      // LinkInfo LocalBasePath + CommonPathSuffix (ANSI bytes)
  uint32_t driveType = 0;         // VolumeID DriveType
  std::u16string name;            // NAME_STRING (description)
  std::u16string relativePath;    // RELATIVE_PATH
  std::u16string workingDir;      // WORKING_DIR
  std::u16string arguments;       // COMMAND_LINE_ARGUMENTS
  std::u16string iconLocation;    // ICON_LOCATION
  size_t extraBlocks = 0;         // ExtraData blocks before the terminal block
};

// Parses data; false with a reason in *error when it is not a well-formed link.
bool LnkParse(const std::string& data, LnkFile* out, std::string* error);
// Reads and parses a host file.
bool LnkReadFile(const std::string& hostPath, LnkFile* out, std::string* error);
// UTF-16 to UTF-8 for test messages and comparisons (BMP and surrogate pairs).
std::string LnkUtf8(const std::u16string& text);
