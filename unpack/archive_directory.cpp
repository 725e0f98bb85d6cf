// The archive's structure: opens the archive, finds the end-of-central-directory record by a
// backward search, works out bytes in front of the archive and repairs stated offsets, and
// reads central entries, local headers and their names and extra fields for extraction.
// All bytes come through the descrambling readers; sizes and offsets are 32-bit (no ZIP64).
#include <algorithm>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

namespace {

constexpr unsigned char kSigEnd[4] = {'P', 'K', 5, 6};
constexpr unsigned char kSigCentral[4] = {'P', 'K', 1, 2};
constexpr int kCentralFixed = 42;  // central entry bytes after its signature
constexpr int kLocalFixed = 26;    // local header bytes after its signature
constexpr int kSigTail = 3;        // signature bytes that may lie in the look-ahead

// Little-endian fields of the ZIP records; p holds at least 2 (4) readable bytes.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Whether the 4 bytes at p are the signature sig.
bool DirectoryIsSignature(const unsigned char* p, const unsigned char* sig) {
  return memcmp(p, sig, 4) == 0;
}

// Closes the archive file and passes the result through; every way out of ProcessArchive
// after the file was opened goes through here, so no descriptor outlives an attempt.
int DirectoryClose(EngineState& e, int result) {
  if (e.input.archiveFile >= 0) _close(e.input.archiveFile);
  e.input.archiveFile = -1;
  return result;
}

// File offset of the next byte the readers hand out. Valid only while a block is held
// (blockOffset >= 0); callers check that first.
int64_t DirectoryReadPosition(EngineState& e) {
  return static_cast<int64_t>(e.input.blockOffset) + (e.input.readPointer - e.input.inputBuffer);
}

// The backward signature test over one block of `valid` bytes: the highest position at or
// below `from` where the end-record signature starts, or -1.
int32_t DirectoryScanBlock(EngineState& e, int32_t from) {
  for (int32_t p = from; p >= 0; --p) {
    if (e.input.inputBuffer[p] == 'P' && DirectoryIsSignature(e.input.inputBuffer + p, kSigEnd)) {
      return p;
    }
  }
  return -1;
}

// Takes the end record at position p of the block held.
int DirectoryTakeEndRecord(EngineState& e, int32_t p) {
  e.endRecordPosition = e.input.blockOffset + p;
  e.input.readPointer = e.input.inputBuffer + p;
  e.input.count = e.input.blockValid - p;
  unsigned char record[kEndRecordSize];
  if (ReadArchiveBytes(e.input, record, kEndRecordSize) != kEndRecordSize) return kUnpackArchiveEnded;
  e.end.diskNumber = Get16(record + 4);
  e.end.totalEntries = Get16(record + 10);
  e.end.directorySize = Get32(record + 12);
  e.end.directoryOffset = Get32(record + 16);
  return kUnpackOk;
}

// Before the block in front is read over the buffer: its first bytes move to the
// look-ahead, so that a signature starting in the last 3 bytes of the earlier block is
// still seen whole by the backward scan.
void DirectorySaveLookAhead(EngineState& e) {
  memcpy(e.input.inputBuffer + kInputBlockSize, e.input.inputBuffer, kSigTail);
}

// Reads the fixed part of a central entry and fills e.central.
int ReadCentralEntry(EngineState& e) {
  unsigned char b[kCentralFixed];
  if (ReadArchiveBytes(e.input, b, kCentralFixed) != kCentralFixed) return kUnpackArchiveEnded;
  MemberInfo& m = e.central;
  m.hostVersion = b[0];
  m.hostSystem = std::min<uint8_t>(b[1], 19);
  const uint16_t flags = Get16(b + 4);
  m.crc32 = Get32(b + 12);
  m.compressedSize = Get32(b + 16);
  m.uncompressedSize = Get32(b + 20);
  e.centralNameLength = Get16(b + 24);
  e.centralExtraLength = Get16(b + 26);
  e.centralCommentLength = Get16(b + 28);
  const uint32_t external = Get32(b + 34);
  m.headerOffset = static_cast<int32_t>(Get32(b + 38));
  const uint8_t host = m.hostSystem;
  m.volumeLabel = (external & 0x08) != 0 && (host == 0 || host == 5 || host == 6 || host == 11);
  m.unixAttributes = external >= 65536;
  m.utf8Name = (flags & 0x0800) != 0;
  m.fileAttributes = external & 0xFF;
  return kUnpackOk;
}

// Every entry is taken: no filter by name, version, method or encryption.
void StoreMemberInfo(EngineState& e) {
  MemberInfo m = e.central;
  if ((m.fileAttributes & 0x10) == 0) m.fileAttributes |= 0x20;
  e.members[e.memberCount++] = m;
}

// Reads a name of length bytes: whole into fullName (grown as needed; the Unicode checks
// and the raw UTF-8 path need it as stored), and its first kMaxMemberName bytes into
// memberName with the OEM rule applied. kUnpackRemark when the name was cut.
int ReadNameString(EngineState& e, uint32_t length, bool local) {
  if (length >= e.fullNameSize) {
    const uint32_t size = std::max<uint32_t>(kMemberNameSize, length + 1);
    EngineFree(e.fullName);
    e.fullName = static_cast<char*>(EngineAlloc(size));
    e.fullNameSize = e.fullName != nullptr ? size : 0;
    if (e.fullName == nullptr) return kUnpackNoMemory;
  }
  if (ReadArchiveBytes(e.input, e.fullName, length) != length) return kUnpackArchiveEnded;
  e.fullName[length] = '\0';
  int result = kUnpackOk;
  size_t take = length;
  if (take > static_cast<size_t>(kMaxMemberName)) {
    take = kMaxMemberName;
    result = kUnpackRemark;
  }
  memcpy(e.memberName, e.fullName, take);
  e.memberName[take] = '\0';
  ApplyOemRule(e.current, e.memberName, local);
  return result;
}

// Moves the read position over length bytes; kUnpackSevere when it cannot get there.
int SkipString(EngineState& e, uint32_t length) {
  const int64_t target = DirectoryReadPosition(e) + length;
  if (e.input.blockOffset < 0 || target > INT32_MAX) return kUnpackSevere;
  return PositionInput(e.input, static_cast<int32_t>(target)) == 0 ? kUnpackOk : kUnpackSevere;
}

// Reads an extra field into extraField and lets it choose the member's Unicode name. When
// there is no memory for it, the field is skipped and the stored name stands.
int ReadExtraString(EngineState& e, uint32_t length) {
  EngineFree(e.extraField);
  e.extraFieldLength = 0;
  e.extraField = static_cast<unsigned char*>(EngineAlloc(length));
  if (e.extraField == nullptr) return SkipString(e, length);
  if (ReadArchiveBytes(e.input, e.extraField, length) != length) return kUnpackArchiveEnded;
  e.extraFieldLength = length;
  return SelectUnicodeName(e, e.extraField, length);
}

}  // namespace

// A name flagged UTF-8 is converted even when no extra field follows it. An empty local
// name leaves the member nameless: the name buffer holds the previous member's output path
// by then, and taking that as this member's name would write it into a copy of that path.
int ReadMemberString(EngineState& e, uint32_t length, StringMode mode) {
  if (length == 0 && mode == kStringLocalName) {
    e.memberName[0] = '\0';
    if (e.fullName != nullptr) e.fullName[0] = '\0';
    return kUnpackOk;
  }
  if (length == 0) {
    const bool utf8 = e.current != nullptr && e.current->utf8Name;
    return mode == kStringExtraField && utf8 ? SelectUnicodeName(e, nullptr, 0) : kUnpackOk;
  }
  switch (mode) {
    case kStringSkip: return SkipString(e, length);
    case kStringCentralName: return ReadNameString(e, length, false);
    case kStringLocalName: return ReadNameString(e, length, true);
    case kStringExtraField: return ReadExtraString(e, length);
  }
  return kUnpackOk;
}

// Searches backward for the end-of-central-directory signature over the last searchLength
// bytes, one block at a time from the end (the partial last block first), and takes the
// record at the highest position found. kUnpackArchiveErrors when there is none (the
// caller turns that into kUnpackNotFound on the first attempt).
int FindEndRecord(EngineState& e, int32_t searchLength) {
  const int32_t length = e.input.archiveLength;
  if (length <= kInputBlockSize) {
    if (ReadArchiveBlockAt(e.input, 0) != length || length < kEndRecordSize) return kUnpackArchiveErrors;
    int32_t p = DirectoryScanBlock(e, length - kEndRecordSize);
    return p < 0 ? kUnpackArchiveErrors : DirectoryTakeEndRecord(e, p);
  }
  const int32_t tail = length % kInputBlockSize;
  int32_t blockStart = length - tail;
  // The look-ahead must never hold bytes of an earlier search.
  memset(e.input.inputBuffer + kInputBlockSize, 0, kLookAheadSize);
  if (tail > 18) {
    if (ReadArchiveBlockAt(e.input, blockStart) != tail) return kUnpackArchiveErrors;
    int32_t p = DirectoryScanBlock(e, tail - kEndRecordSize);
    if (p >= 0) return DirectoryTakeEndRecord(e, p);
    DirectorySaveLookAhead(e);
  }
  const int32_t blocks = (searchLength - tail + kInputBlockSize - 1) / kInputBlockSize;
  if (blocks <= 0) return kUnpackArchiveErrors;
  for (int32_t b = 0; b < blocks && blockStart >= kInputBlockSize; ++b) {
    blockStart -= kInputBlockSize;
    if (ReadArchiveBlockAt(e.input, blockStart) != kInputBlockSize) return kUnpackArchiveErrors;
    int32_t p = DirectoryScanBlock(e, kInputBlockSize - 1);
    if (p >= 0) return DirectoryTakeEndRecord(e, p);
    DirectorySaveLookAhead(e);
  }
  return kUnpackArchiveErrors;
}

// The directory ends properly when the entries walked match the end record's count (to 16
// bits, as the record holds it) and the end record follows; a missing end record there is
// only a remark. A signature out of place before that count is reached is kUnpackSevere.
// An entry whose name or field cannot be read is not taken, and ends the directory.
int ReadDirectoryBlock(EngineState& e, bool* ended, int* setCode, int* joinCode) {
  e.memberCount = 0;
  *ended = false;
  *setCode = 0;
  *joinCode = 0;
  while (e.memberCount < kMemberSlots) {
    unsigned char sig[4];
    if (ReadArchiveBytes(e.input, sig, 4) != 4) {
      *setCode = kUnpackArchiveEnded;
      *ended = true;
      break;
    }
    if (!DirectoryIsSignature(sig, kSigCentral)) {
      if ((e.entriesWalked & 0xFFFF) == e.end.totalEntries) {
        if (!DirectoryIsSignature(sig, kSigEnd)) e.endRecordMissing = true;
      } else {
        *setCode = kUnpackSevere;
      }
      *ended = true;
      break;
    }
    if (ReadCentralEntry(e) != 0) {
      *setCode = kUnpackArchiveEnded;
      *ended = true;
      break;
    }
    e.current = &e.central;
    const uint32_t lengths[3] = {e.centralNameLength, e.centralExtraLength,
                                 e.centralCommentLength};
    const StringMode modes[3] = {kStringCentralName, kStringExtraField, kStringSkip};
    bool refused = false;
    for (int i = 0; i < 3 && !refused; ++i) {
      int r = ReadMemberString(e, lengths[i], modes[i]);
      *joinCode = std::max(*joinCode, r);
      refused = r > kUnpackRemark;
    }
    if (refused) {
      *ended = true;
      break;
    }
    StoreMemberInfo(e);
    e.entriesWalked += 1;
  }
  return e.memberCount;
}

// Reads the local header's fixed part at the read position. With bit 3 set, the CRC and
// compressed size come from the central entry (the local ones are zero). The member's
// data is limited to the compressed size, so a decoder cannot read into the next member.
int ReadLocalHeader(EngineState& e) {
  unsigned char b[kLocalFixed];
  if (ReadArchiveBytes(e.input, b, kLocalFixed) != kLocalFixed) return kUnpackArchiveEnded;
  LocalHeader& h = e.local;
  h.flags = Get16(b + 2);
  h.method = Get16(b + 4);
  h.dosDateTime = Get32(b + 6);
  h.crc32 = Get32(b + 10);
  h.compressedSize = Get32(b + 14);
  h.nameLength = Get16(b + 22);
  h.extraLength = Get16(b + 24);
  if (h.flags & 0x0008) {
    h.crc32 = e.current->crc32;
    h.compressedSize = e.current->compressedSize;
  }
  e.input.memberBytesLeft = h.compressedSize > static_cast<uint32_t>(INT32_MAX)
                               ? INT32_MAX
                               : static_cast<int32_t>(h.compressedSize);
  return kUnpackOk;
}

namespace {

// Works out the bytes in front of the archive proper (a self-extractor's stub, or data that
// was prepended) from where the end record sits and where the directory should end.
// Negative: the directory claims more than the file holds (kUnpackArchiveErrors). Positive
// with a stated offset: the offsets are kept and shifted on every seek (kUnpackRemark).
// Positive with a stated offset of 0 but a size: the directory offset is repaired to where
// the directory lies and member offsets are taken as they stand (kUnpackArchiveErrors).
int DirectoryWorkOutExtraBytes(EngineState& e, int result) {
  const int64_t extra = static_cast<int64_t>(e.endRecordPosition) -
                        (static_cast<int64_t>(e.end.directoryOffset) + e.end.directorySize);
  e.extraBytes = extra;
  if (extra < 0) return std::max(result, static_cast<int>(kUnpackArchiveErrors));
  if (extra > 0 && e.end.directoryOffset != 0) return std::max(result, static_cast<int>(kUnpackRemark));
  if (extra > 0 && e.end.directorySize != 0) {
    e.end.directoryOffset = static_cast<uint32_t>(extra);
    e.extraBytes = 0;
    return std::max(result, static_cast<int>(kUnpackArchiveErrors));
  }
  if (extra > 0) return std::max(result, static_cast<int>(kUnpackRemark));
  return result;
}

// The central directory must start where the end record says, first with the bytes in
// front added, then without them (and the shift dropped for good). kUnpackOk,
// kUnpackArchiveErrors after that repair, kUnpackSevere when it is in neither place, or the
// seek's failure.
int DirectoryCheckStart(EngineState& e) {
  const int32_t offset = static_cast<int32_t>(e.end.directoryOffset);
  int r = SeekArchive(e.input, e.extraBytes, offset);
  if (r != 0) return r;
  unsigned char sig[4];
  if (ReadArchiveBytes(e.input, sig, 4) == 4 && DirectoryIsSignature(sig, kSigCentral)) return kUnpackOk;
  e.extraBytes = 0;
  r = SeekArchive(e.input, e.extraBytes, offset);
  if (r != 0) return r;
  if (ReadArchiveBytes(e.input, sig, 4) != 4 || !DirectoryIsSignature(sig, kSigCentral)) {
    return kUnpackSevere;
  }
  return kUnpackArchiveErrors;
}

// The sum of the uncompressed sizes the central entries declare, for the observer. It walks
// the directory from its start without taking anything, so extraction reads the same bytes
// whether or not it was asked for; it stops at the first entry that is not whole.
uint64_t DirectoryDeclaredBytes(EngineState& e) {
  uint64_t total = 0;
  if (SeekArchive(e.input, e.extraBytes, static_cast<int32_t>(e.end.directoryOffset)) != 0) return 0;
  unsigned char sig[4];
  unsigned char b[kCentralFixed];
  while (ReadArchiveBytes(e.input, sig, 4) == 4 && DirectoryIsSignature(sig, kSigCentral) &&
         ReadArchiveBytes(e.input, b, kCentralFixed) == kCentralFixed) {
    total += Get32(b + 20);
    if (SkipString(e, static_cast<uint32_t>(Get16(b + 24)) + Get16(b + 26) + Get16(b + 28)) != 0) break;
  }
  return total;
}

}  // namespace

// One attempt at one path: opens the archive, finds and checks the end record and the
// directory start, extracts every member, and closes the file on every way out. A path that
// is missing, a folder, or (on the first attempt) holds no end record gives kUnpackNotFound
// or kUnpackIsFolder, so that UnpackArchive tries the ".pk" name next; on the last attempt
// the real reason is returned. Result codes combine by taking the larger.
int ProcessArchive(EngineState& e, char* path, bool lastChance) {
  e.archivePath = path;
  WinStat status;
  if (StatPath(path, &status) != 0) return kUnpackNotFound;
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) return kUnpackIsFolder;
  if (status.st_size > INT32_MAX) return kUnpackNotFound;
  e.input.archiveLength = static_cast<int32_t>(status.st_size);
  e.input.archiveFile = _open(path, _O_RDONLY | _O_BINARY);
  if (e.input.archiveFile < 0) return kUnpackNotFound;
  InputForgetReadAhead(e.input);
  e.input.filePosition = 0;
  if (e.crcTable == nullptr) e.crcTable = CrcTableBuild();
  e.decoder.crcTable = e.crcTable;
  if (e.crcTable == nullptr) return DirectoryClose(e, kUnpackNoMemory);
  int r = BuildOutputPath(e, e.destination, kPathRoot);
  if (r > kUnpackArchiveErrors) return DirectoryClose(e, r);
  e.input.blockOffset = -1;
  e.input.blockValid = 0;
  e.input.readPointer = e.input.inputBuffer;
  e.input.count = 0;
  r = FindEndRecord(e, std::min(e.input.archiveLength, kEndRecordSearch));
  if (r != 0) return DirectoryClose(e, lastChance ? r : kUnpackNotFound);
  int result = e.end.diskNumber != 0 ? kUnpackRemark : kUnpackOk;
  result = DirectoryWorkOutExtraBytes(e, result);
  if (e.end.directoryOffset == 0 && e.end.directorySize == 0) {
    return DirectoryClose(e, std::max(result, static_cast<int>(kUnpackRemark)));
  }
  r = DirectoryCheckStart(e);
  if (r != 0 && r != kUnpackArchiveErrors) return DirectoryClose(e, r);
  result = std::max(result, r);
  const bool scanned = e.observer != nullptr && e.observer->archiveScanned != nullptr;
  if (scanned || e.threads > 1) e.declaredTotal = DirectoryDeclaredBytes(e);
  if (scanned && EngineNoteDeclaredBytes(e.observer, e.declaredTotal) != 0) return DirectoryClose(e, kUnpackStopped);
  r = SeekArchive(e.input, e.extraBytes, static_cast<int32_t>(e.end.directoryOffset));
  if (r != 0) return DirectoryClose(e, r);
  r = ExtractMembers(e);
  return DirectoryClose(e, std::max(result, r));
}
