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

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool DirectoryIsSignature(const unsigned char* p, const unsigned char* sig) {
  return memcmp(p, sig, 4) == 0;
}

// Closes the archive file and passes the result through.
int DirectoryClose(int result) {
  if (Engine.archiveFile >= 0) _close(Engine.archiveFile);
  Engine.archiveFile = -1;
  return result;
}

// File offset of the next byte the readers hand out.
int64_t DirectoryReadPosition(void) {
  return static_cast<int64_t>(Engine.blockOffset) + (Engine.readPointer - Engine.inputBuffer);
}

// The backward signature test over one block of `valid` bytes: the highest position at or
// below `from` where the end-record signature starts, or -1.
int32_t DirectoryScanBlock(int32_t from) {
  for (int32_t p = from; p >= 0; --p) {
    if (Engine.inputBuffer[p] == 'P' && DirectoryIsSignature(Engine.inputBuffer + p, kSigEnd)) {
      return p;
    }
  }
  return -1;
}

// Takes the end record at position p of the block held.
int DirectoryTakeEndRecord(int32_t p) {
  Engine.endRecordPosition = Engine.blockOffset + p;
  Engine.readPointer = Engine.inputBuffer + p;
  Engine.count = Engine.blockValid - p;
  unsigned char record[kEndRecordSize];
  if (ReadArchiveBytes(record, kEndRecordSize) != kEndRecordSize) return kUnpackArchiveEnded;
  Engine.end.diskNumber = Get16(record + 4);
  Engine.end.totalEntries = Get16(record + 10);
  Engine.end.directorySize = Get32(record + 12);
  Engine.end.directoryOffset = Get32(record + 16);
  return kUnpackOk;
}

// Before the block in front is read over the buffer: its first bytes move to the
// look-ahead, so that a signature starting in the last 3 bytes of the earlier block is
// still seen whole by the backward scan.
void DirectorySaveLookAhead(void) {
  memcpy(Engine.inputBuffer + kInputBlockSize, Engine.inputBuffer, kSigTail);
}

// Reads the fixed part of a central entry and fills Engine.central.
int ReadCentralEntry(void) {
  unsigned char b[kCentralFixed];
  if (ReadArchiveBytes(b, kCentralFixed) != kCentralFixed) return kUnpackArchiveEnded;
  MemberInfo& m = Engine.central;
  m.hostVersion = b[0];
  m.hostSystem = std::min<uint8_t>(b[1], 19);
  const uint16_t flags = Get16(b + 4);
  m.crc32 = Get32(b + 12);
  m.compressedSize = Get32(b + 16);
  m.uncompressedSize = Get32(b + 20);
  Engine.centralNameLength = Get16(b + 24);
  Engine.centralExtraLength = Get16(b + 26);
  Engine.centralCommentLength = Get16(b + 28);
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
void StoreMemberInfo(void) {
  MemberInfo m = Engine.central;
  if ((m.fileAttributes & 0x10) == 0) m.fileAttributes |= 0x20;
  Engine.members[Engine.memberCount++] = m;
}

// Reads a name of length bytes: whole into fullName (grown as needed; the Unicode checks
// and the raw UTF-8 path need it as stored), and its first kMaxMemberName bytes into
// memberName with the OEM rule applied. kUnpackRemark when the name was cut.
int ReadNameString(uint32_t length, bool local) {
  if (length >= Engine.fullNameSize) {
    const uint32_t size = std::max<uint32_t>(kMemberNameSize, length + 1);
    EngineFree(Engine.fullName);
    Engine.fullName = static_cast<char*>(EngineAlloc(size));
    Engine.fullNameSize = Engine.fullName != nullptr ? size : 0;
    if (Engine.fullName == nullptr) return kUnpackNoMemory;
  }
  if (ReadArchiveBytes(Engine.fullName, length) != length) return kUnpackArchiveEnded;
  Engine.fullName[length] = '\0';
  int result = kUnpackOk;
  size_t take = length;
  if (take > static_cast<size_t>(kMaxMemberName)) {
    take = kMaxMemberName;
    result = kUnpackRemark;
  }
  memcpy(Engine.memberName, Engine.fullName, take);
  Engine.memberName[take] = '\0';
  ApplyOemRule(Engine.memberName, local);
  return result;
}

// Moves the read position over length bytes; kUnpackSevere when it cannot get there.
int SkipString(uint32_t length) {
  const int64_t target = DirectoryReadPosition() + length;
  if (Engine.blockOffset < 0 || target > INT32_MAX) return kUnpackSevere;
  return PositionInput(static_cast<int32_t>(target)) == 0 ? kUnpackOk : kUnpackSevere;
}

// Reads an extra field into extraField and lets it choose the member's Unicode name. When
// there is no memory for it, the field is skipped and the stored name stands.
int ReadExtraString(uint32_t length) {
  EngineFree(Engine.extraField);
  Engine.extraFieldLength = 0;
  Engine.extraField = static_cast<unsigned char*>(EngineAlloc(length));
  if (Engine.extraField == nullptr) return SkipString(length);
  if (ReadArchiveBytes(Engine.extraField, length) != length) return kUnpackArchiveEnded;
  Engine.extraFieldLength = length;
  return SelectUnicodeName(Engine.extraField, length);
}

}  // namespace

// A name flagged UTF-8 is converted even when no extra field follows it. An empty local
// name leaves the member nameless: the name buffer holds the previous member's output path
// by then, and taking that as this member's name would write it into a copy of that path.
int ReadMemberString(uint32_t length, StringMode mode) {
  if (length == 0 && mode == kStringLocalName) {
    Engine.memberName[0] = '\0';
    if (Engine.fullName != nullptr) Engine.fullName[0] = '\0';
    return kUnpackOk;
  }
  if (length == 0) {
    const bool utf8 = Engine.current != nullptr && Engine.current->utf8Name;
    return mode == kStringExtraField && utf8 ? SelectUnicodeName(nullptr, 0) : kUnpackOk;
  }
  switch (mode) {
    case kStringSkip: return SkipString(length);
    case kStringCentralName: return ReadNameString(length, false);
    case kStringLocalName: return ReadNameString(length, true);
    case kStringExtraField: return ReadExtraString(length);
  }
  return kUnpackOk;
}

// Searches backward for the end-of-central-directory signature over the last searchLength
// bytes, one block at a time from the end (the partial last block first), and takes the
// record at the highest position found. kUnpackArchiveErrors when there is none (the
// caller turns that into kUnpackNotFound on the first attempt).
int FindEndRecord(int32_t searchLength) {
  const int32_t length = Engine.archiveLength;
  if (length <= kInputBlockSize) {
    if (ReadArchiveBlockAt(0) != length || length < kEndRecordSize) return kUnpackArchiveErrors;
    int32_t p = DirectoryScanBlock(length - kEndRecordSize);
    return p < 0 ? kUnpackArchiveErrors : DirectoryTakeEndRecord(p);
  }
  const int32_t tail = length % kInputBlockSize;
  int32_t blockStart = length - tail;
  // The look-ahead must never hold bytes of an earlier search.
  memset(Engine.inputBuffer + kInputBlockSize, 0, kLookAheadSize);
  if (tail > 18) {
    if (ReadArchiveBlockAt(blockStart) != tail) return kUnpackArchiveErrors;
    int32_t p = DirectoryScanBlock(tail - kEndRecordSize);
    if (p >= 0) return DirectoryTakeEndRecord(p);
    DirectorySaveLookAhead();
  }
  const int32_t blocks = (searchLength - tail + kInputBlockSize - 1) / kInputBlockSize;
  if (blocks <= 0) return kUnpackArchiveErrors;
  for (int32_t b = 0; b < blocks && blockStart >= kInputBlockSize; ++b) {
    blockStart -= kInputBlockSize;
    if (ReadArchiveBlockAt(blockStart) != kInputBlockSize) return kUnpackArchiveErrors;
    int32_t p = DirectoryScanBlock(kInputBlockSize - 1);
    if (p >= 0) return DirectoryTakeEndRecord(p);
    DirectorySaveLookAhead();
  }
  return kUnpackArchiveErrors;
}

// The directory ends properly when the entries walked match the end record's count (to 16
// bits, as the record holds it) and the end record follows; a missing end record there is
// only a remark. A signature out of place before that count is reached is kUnpackSevere.
// An entry whose name or field cannot be read is not taken, and ends the directory.
int ReadDirectoryBlock(bool* ended, int* setCode, int* joinCode) {
  Engine.memberCount = 0;
  *ended = false;
  *setCode = 0;
  *joinCode = 0;
  while (Engine.memberCount < kMemberSlots) {
    unsigned char sig[4];
    if (ReadArchiveBytes(sig, 4) != 4) {
      *setCode = kUnpackArchiveEnded;
      *ended = true;
      break;
    }
    if (!DirectoryIsSignature(sig, kSigCentral)) {
      if ((Engine.entriesWalked & 0xFFFF) == Engine.end.totalEntries) {
        if (!DirectoryIsSignature(sig, kSigEnd)) Engine.endRecordMissing = true;
      } else {
        *setCode = kUnpackSevere;
      }
      *ended = true;
      break;
    }
    if (ReadCentralEntry() != 0) {
      *setCode = kUnpackArchiveEnded;
      *ended = true;
      break;
    }
    Engine.current = &Engine.central;
    const uint32_t lengths[3] = {Engine.centralNameLength, Engine.centralExtraLength,
                                 Engine.centralCommentLength};
    const StringMode modes[3] = {kStringCentralName, kStringExtraField, kStringSkip};
    bool refused = false;
    for (int i = 0; i < 3 && !refused; ++i) {
      int r = ReadMemberString(lengths[i], modes[i]);
      *joinCode = std::max(*joinCode, r);
      refused = r > kUnpackRemark;
    }
    if (refused) {
      *ended = true;
      break;
    }
    StoreMemberInfo();
    Engine.entriesWalked += 1;
  }
  return Engine.memberCount;
}

// Reads the local header's fixed part at the read position. With bit 3 set, the CRC and
// compressed size come from the central entry (the local ones are zero). The member's
// data is limited to the compressed size, so a decoder cannot read into the next member.
int ReadLocalHeader(void) {
  unsigned char b[kLocalFixed];
  if (ReadArchiveBytes(b, kLocalFixed) != kLocalFixed) return kUnpackArchiveEnded;
  LocalHeader& h = Engine.local;
  h.flags = Get16(b + 2);
  h.method = Get16(b + 4);
  h.dosDateTime = Get32(b + 6);
  h.crc32 = Get32(b + 10);
  h.compressedSize = Get32(b + 14);
  h.nameLength = Get16(b + 22);
  h.extraLength = Get16(b + 24);
  if (h.flags & 0x0008) {
    h.crc32 = Engine.current->crc32;
    h.compressedSize = Engine.current->compressedSize;
  }
  Engine.memberBytesLeft = h.compressedSize > static_cast<uint32_t>(INT32_MAX)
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
int DirectoryWorkOutExtraBytes(int result) {
  const int64_t extra = static_cast<int64_t>(Engine.endRecordPosition) -
                        (static_cast<int64_t>(Engine.end.directoryOffset) + Engine.end.directorySize);
  Engine.extraBytes = extra;
  if (extra < 0) return std::max(result, static_cast<int>(kUnpackArchiveErrors));
  if (extra > 0 && Engine.end.directoryOffset != 0) return std::max(result, static_cast<int>(kUnpackRemark));
  if (extra > 0 && Engine.end.directorySize != 0) {
    Engine.end.directoryOffset = static_cast<uint32_t>(extra);
    Engine.extraBytes = 0;
    return std::max(result, static_cast<int>(kUnpackArchiveErrors));
  }
  if (extra > 0) return std::max(result, static_cast<int>(kUnpackRemark));
  return result;
}

// The central directory must start where the end record says, first with the bytes in
// front added, then without them (and the shift dropped for good). kUnpackOk,
// kUnpackArchiveErrors after that repair, kUnpackSevere when it is in neither place, or the
// seek's failure.
int DirectoryCheckStart(void) {
  const int32_t offset = static_cast<int32_t>(Engine.end.directoryOffset);
  int r = SeekArchive(offset);
  if (r != 0) return r;
  unsigned char sig[4];
  if (ReadArchiveBytes(sig, 4) == 4 && DirectoryIsSignature(sig, kSigCentral)) return kUnpackOk;
  Engine.extraBytes = 0;
  r = SeekArchive(offset);
  if (r != 0) return r;
  if (ReadArchiveBytes(sig, 4) != 4 || !DirectoryIsSignature(sig, kSigCentral)) {
    return kUnpackSevere;
  }
  return kUnpackArchiveErrors;
}

// The sum of the uncompressed sizes the central entries declare, for the observer. It walks
// the directory from its start without taking anything, so extraction reads the same bytes
// whether or not it was asked for; it stops at the first entry that is not whole.
uint64_t DirectoryDeclaredBytes(void) {
  uint64_t total = 0;
  if (SeekArchive(static_cast<int32_t>(Engine.end.directoryOffset)) != 0) return 0;
  unsigned char sig[4];
  unsigned char b[kCentralFixed];
  while (ReadArchiveBytes(sig, 4) == 4 && DirectoryIsSignature(sig, kSigCentral) &&
         ReadArchiveBytes(b, kCentralFixed) == kCentralFixed) {
    total += Get32(b + 20);
    if (SkipString(static_cast<uint32_t>(Get16(b + 24)) + Get16(b + 26) + Get16(b + 28)) != 0) break;
  }
  return total;
}

}  // namespace

// One attempt at one path: opens the archive, finds and checks the end record and the
// directory start, extracts every member, and closes the file on every way out. A path that
// is missing, a folder, or (on the first attempt) holds no end record gives kUnpackNotFound
// or kUnpackIsFolder, so that UnpackArchive tries the ".pk" name next; on the last attempt
// the real reason is returned. Result codes combine by taking the larger.
int ProcessArchive(char* path, bool lastChance) {
  Engine.archivePath = path;
  WinStat status;
  if (StatPath(path, &status) != 0) return kUnpackNotFound;
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) return kUnpackIsFolder;
  if (status.st_size > INT32_MAX) return kUnpackNotFound;
  Engine.archiveLength = static_cast<int32_t>(status.st_size);
  Engine.archiveFile = _open(path, _O_RDONLY | _O_BINARY);
  if (Engine.archiveFile < 0) return kUnpackNotFound;
  InputForgetReadAhead();
  Engine.filePosition = 0;
  if (!CrcTableBuild()) return DirectoryClose(kUnpackNoMemory);
  int r = BuildOutputPath(Engine.destination, kPathRoot);
  if (r > kUnpackArchiveErrors) return DirectoryClose(r);
  Engine.blockOffset = -1;
  Engine.blockValid = 0;
  Engine.readPointer = Engine.inputBuffer;
  Engine.count = 0;
  r = FindEndRecord(std::min(Engine.archiveLength, kEndRecordSearch));
  if (r != 0) return DirectoryClose(lastChance ? r : kUnpackNotFound);
  int result = Engine.end.diskNumber != 0 ? kUnpackRemark : kUnpackOk;
  result = DirectoryWorkOutExtraBytes(result);
  if (Engine.end.directoryOffset == 0 && Engine.end.directorySize == 0) {
    return DirectoryClose(std::max(result, static_cast<int>(kUnpackRemark)));
  }
  r = DirectoryCheckStart();
  if (r != 0 && r != kUnpackArchiveErrors) return DirectoryClose(r);
  result = std::max(result, r);
  if (Engine.observer != nullptr && Engine.observer->archiveScanned != nullptr &&
      EngineNoteDeclaredBytes(DirectoryDeclaredBytes()) != 0) {
    return DirectoryClose(kUnpackStopped);
  }
  r = SeekArchive(static_cast<int32_t>(Engine.end.directoryOffset));
  if (r != 0) return DirectoryClose(r);
  r = ExtractMembers();
  return DirectoryClose(std::max(result, r));
}
