// A ZIP writer for tests, field by field, so that damaged and unusual archives can be made
// on purpose (bit 3, bytes in front, comments, wrong offsets, Unicode Path extra fields,
// wrong CRCs), with zlib as the compressor and the keystream applied at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unpack/unpack.h"

constexpr uint32_t kZipDefaultDosTime = 0x50CF63C0u;  // 2020-06-15 12:30:00

struct ZipMember {
  std::string name;                   // central name, bytes as stored
  std::optional<std::string> localName;  // local name when it differs
  std::string data;                   // the member's original bytes
  uint16_t method = 8;                // 0 stored, 8 deflated, else data stored under that code
  int level = 6;                      // zlib level for method 8
  int strategy = 0;                   // zlib strategy (Z_DEFAULT_STRATEGY)
  std::optional<std::string> compressed;  // member data as written, instead of compressing
  uint16_t flags = 0;                 // local general-purpose flags
  std::optional<uint16_t> centralFlags;  // when they differ from the local ones
  bool descriptor = false;            // bit 3: zeros in the local CRC and sizes, then a descriptor
  uint8_t hostSystem = 0;             // high byte of "version made by"
  uint8_t hostVersion = 20;           // low byte of "version made by"
  uint32_t externalAttributes = 0x20;
  uint32_t dosDateTime = kZipDefaultDosTime;
  std::optional<uint32_t> localCrc;   // a wrong CRC on purpose
  std::optional<uint32_t> centralCrc;
  std::optional<uint32_t> localCompressedSize;
  std::optional<int64_t> headerOffset;  // stated local header offset (relative to the archive proper)
  std::string localExtra, centralExtra, comment;
};

struct ZipOptions {
  std::string prefix;                 // bytes in front of the archive proper
  bool offsetsIncludePrefix = false;  // stated offsets count the prefix (a self-extractor)
  std::string betweenDirectoryAndEnd; // bytes after the last central entry
  bool sizeCountsBetween = false;     // the stated directory size includes those bytes
  std::string archiveComment;
  std::string suffix;                 // bytes after the comment
  uint16_t diskNumber = 0;
  std::optional<uint16_t> totalEntries;
  std::optional<uint32_t> directoryOffset;
  std::optional<uint32_t> directorySize;
  bool omitEndRecord = false;
};

// The archive's bytes (plain). *localOffsets gets each member's local header position.
std::string ZipBuild(const std::vector<ZipMember>& members, const ZipOptions& options = {},
                     std::vector<uint32_t>* localOffsets = nullptr);
// Raw DEFLATE data of bytes (zlib, no header).
std::string ZipDeflate(const std::string& bytes, int level = 6, int strategy = 0);
uint32_t ZipCrc32(const std::string& bytes);
// XORs byte N with key[N mod 256], N counted from the start of the file.
std::string ZipScramble(const std::string& bytes, const ScrambleKey& key);
// A Unicode Path extra field block (0x7075) for a header whose name field is headerName.
std::string ZipUnicodePathField(const std::string& headerName, const std::string& utf8Name,
                                uint8_t version = 1, std::optional<uint32_t> crc = std::nullopt);
