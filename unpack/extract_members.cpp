// The engine's main loop: walks the central directory in blocks of up to 64 entries and,
// after each block, extracts its members in directory order: finds the local header
// (repairing offsets where the archive sits behind other data), maps the name, writes the
// data (stored, or through the DEFLATE decoder) via FlushOutput, and checks the CRC-32.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

int (*MemberDecoder)(void) = InflateMember;

namespace {

constexpr unsigned char kSigLocal[4] = {'P', 'K', 3, 4};

// How one member's extraction ends for the loop around it.
enum MemberFlow { kMemberNext, kMemberStopArchive };

// Whether the next 4 bytes are a local header signature.
bool ExtractReadLocalSignature(void) {
  unsigned char sig[4];
  return ReadArchiveBytes(sig, 4) == 4 && memcmp(sig, kSigLocal, 4) == 0;
}

// Puts the read position at the member's local header, shifted by the bytes in front of the
// archive. A first member that would lie before the file's start drops the shift (the
// offsets were relative to the stub after all) and says so with kUnpackArchiveErrors.
// False: the header is out of reach; go to the next member.
bool ExtractPosition(const MemberInfo& m, bool first, int* result) {
  int64_t target = static_cast<int64_t>(m.headerOffset) + Engine.extraBytes;
  if (target < 0) {
    if (!(first && Engine.extraBytes != 0)) {
      *result = kUnpackSevere;
      return false;
    }
    Engine.previousExtraBytes = Engine.extraBytes;
    Engine.extraBytes = 0;
    target = m.headerOffset;
    if (target < 0) {
      *result = kUnpackSevere;
      return false;
    }
    *result = kUnpackArchiveErrors;
  }
  if (target > INT32_MAX || PositionInput(static_cast<int32_t>(target)) != 0) {
    *result = kUnpackSevere;
    return false;
  }
  return true;
}

// Checks the local header's signature. When it is not there, the other reading of the
// offsets is tried once (the shift dropped on the first member, or restored after an
// earlier drop), and a header found that way counts as a repair (kUnpackArchiveErrors);
// otherwise the member is skipped with kUnpackArchiveErrors, or kUnpackSevere when even
// the second reading finds no header.
// kMemberStopArchive when the repeated seek fails; *go tells whether the member goes on.
MemberFlow ExtractFindLocalHeader(const MemberInfo& m, bool first, int* result, bool* go) {
  *go = false;
  unsigned char sig[4];
  if (ReadArchiveBytes(sig, 4) != 4) {
    *result = kUnpackSevere;
    return kMemberNext;
  }
  if (memcmp(sig, kSigLocal, 4) == 0) {
    *go = true;
    return kMemberNext;
  }
  if (first && Engine.extraBytes != 0) {
    Engine.previousExtraBytes = Engine.extraBytes;
    Engine.extraBytes = 0;
  } else if (Engine.extraBytes != 0) {
    *result = kUnpackArchiveErrors;
    return kMemberNext;
  } else if (Engine.previousExtraBytes != 0) {
    Engine.extraBytes = Engine.previousExtraBytes;
  } else {
    *result = kUnpackArchiveErrors;
    return kMemberNext;
  }
  if (SeekArchive(m.headerOffset) != 0) {
    *result = kUnpackSevere;
    return kMemberStopArchive;
  }
  if (!ExtractReadLocalSignature()) {
    *result = kUnpackSevere;
    return kMemberNext;
  }
  *result = kUnpackArchiveErrors;
  *go = true;
  return kMemberNext;
}

// The local header, its name and its extra field. A UTF-8 flag that differs from the
// central one is a remark; a name or field that cannot be read is worse than a remark and
// skips the member (false).
bool ExtractReadLocal(const MemberInfo& m, int* result) {
  if (ReadLocalHeader() != 0) {
    *result = kUnpackArchiveEnded;
    return false;
  }
  const bool localUtf8 = (Engine.local.flags & 0x0800) != 0;
  if (localUtf8 != m.utf8Name && *result == kUnpackOk) *result = kUnpackRemark;
  int r = ReadMemberString(Engine.local.nameLength, kStringLocalName);
  if (r > kUnpackOk) *result = std::max(*result, r);
  if (r > kUnpackRemark) return false;
  EngineFree(Engine.extraField);
  Engine.extraField = nullptr;
  Engine.extraFieldLength = 0;
  r = ReadMemberString(Engine.local.extraLength, kStringExtraField);
  if (r > kUnpackOk) *result = std::max(*result, r);
  return r <= kUnpackRemark;
}

// A name written with "\" separators only (some DOS archivers did) gets "/" ones, with
// one remark per archive; a name that has any "/" is left as it is.
void ExtractNormaliseSeparators(int* result) {
  char* name = Engine.memberName;
  if (strchr(name, '/') != nullptr || strchr(name, '\\') == nullptr) return;
  for (char* p = name; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  if (!Engine.backslashRemark) {
    Engine.backslashRemark = true;
    if (*result == kUnpackOk) *result = kUnpackRemark;
  }
}

// Method 0: the member's bytes, as they are, through OutputWindow in 32 768-byte writes.
void ExtractStored(void) {
  unsigned char* window = Engine.outputWindow;
  uint32_t collected = 0;
  for (;;) {
    if (Engine.count > 0) {
      uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(Engine.count), kWindowSize - collected);
      memcpy(window + collected, Engine.readPointer, take);
      Engine.readPointer += take;
      Engine.count -= static_cast<int32_t>(take);
      collected += take;
    } else {
      int c = NextByte();
      if (c < 0) break;
      window[collected++] = static_cast<unsigned char>(c);
    }
    if (collected == kWindowSize) {
      if (FlushOutput(window, collected) != 0 || Engine.diskFull != 0) return;
      collected = 0;
    }
  }
  if (collected > 0) FlushOutput(window, collected);
}

// The data of a member whose output file is open: stored or deflated, then the file is
// closed with its time and attributes, and checked. A failed write deletes the partial file
// and stops the archive (the disk is full); a decoder error, a CRC mismatch or output cut
// at the declared size keeps the file and marks the result; a read error of the medium marks it kUnpackArchiveEnded;
// a method other than stored or deflated leaves the file empty, with a remark.
MemberFlow ExtractData(int* result) {
  LimitInputToMember();
  int decoded = 0;
  switch (Engine.local.method) {
    case 0:
      ExtractStored();
      break;
    case 8: {
      int r = MemberDecoder();
      decoded = r == 0 || r >= 50 ? r : (r == 3 ? kUnpackDecoderMemory : kUnpackArchiveErrors);
      break;
    }
    default:
      RestoreInputAfterMember();
      CloseOutputFile();
      *result = std::max(*result, static_cast<int>(kUnpackRemark));
      return kMemberNext;
  }
  CloseOutputFile();
  RestoreInputAfterMember();
  if (Engine.memberOverrun) {  // cut at its declared size: damaged, and the archive goes on
    *result = std::max(*result, static_cast<int>(kUnpackArchiveErrors));
    return kMemberNext;
  }
  if (Engine.diskFull == 2) {
    DeleteOutputFile();
    *result = std::max(*result, static_cast<int>(kUnpackWriteFailed));
    return kMemberStopArchive;
  }
  if (decoded != 0) {
    *result = std::max(*result, decoded);
  } else if (Engine.memberCrc != Engine.local.crc32) {
    *result = std::max(*result, static_cast<int>(kUnpackArchiveErrors));
  }
  if (Engine.readFailed) *result = std::max(*result, static_cast<int>(kUnpackArchiveEnded));
  return kMemberNext;
}

// Extracts one member taken from the directory and joins its result into *result. Two
// things stop the archive (kMemberStopArchive): a failed write, since the disk is full and
// every later member would fail the same way, and a failed seek back to a local header.
MemberFlow ExtractOneMember(MemberInfo* m, int* result) {
  Engine.current = m;
  Engine.membersVisited += 1;
  const bool first = Engine.membersVisited == 1;
  Engine.readFailed = false;
  if (!ExtractPosition(*m, first, result)) return kMemberNext;
  bool go = false;
  if (ExtractFindLocalHeader(*m, first, result, &go) == kMemberStopArchive) {
    return kMemberStopArchive;
  }
  if (!go || !ExtractReadLocal(*m, result)) return kMemberNext;
  ExtractNormaliseSeparators(result);
  int r = MapMemberName();
  if (r == kMapFolderCreated || r == kMapVolumeLabel || r == kMapFolderExisted) return kMemberNext;
  if (r > kUnpackRemark) {
    if (*result <= kUnpackRemark) *result = kUnpackArchiveErrors;
    return kMemberNext;
  }
  Engine.diskFull = 0;
  Engine.memberWritten = 0;
  Engine.memberOverrun = false;
  for (char* p = Engine.memberName; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  Engine.memberCrc = 0;
  if (OpenOutputFile() != kUnpackOk) {
    *result = std::max(*result, static_cast<int>(kUnpackWriteFailed));
    return kMemberNext;
  }
  return ExtractData(result);
}

// Puts the read position back where the directory block ended (block, offset in it, bytes
// left), since extracting its members moved it; the next block is read from there. A block
// that cannot be read again leaves nothing to read, which ends the directory.
void ExtractRestoreDirectory(int32_t block, ptrdiff_t at, int32_t count) {
  if (block < 0) return;
  if (Engine.blockOffset != block && ReadArchiveBlockAt(block) <= 0) {
    Engine.count = 0;
    return;
  }
  if (at + count > Engine.blockValid) count = 0;
  Engine.readPointer = Engine.inputBuffer + at;
  Engine.count = count;
}

}  // namespace

// Alternates between reading up to kMemberSlots directory entries and extracting them,
// so memory stays bounded however many members the archive has. The directory position is
// saved before extraction and restored after it. kUnpackNoMembers when no entry could be
// taken and nothing worse than a remark happened.
int ExtractMembers(void) {
  int result = kUnpackOk;
  bool ended = false;
  bool anyTaken = false;
  while (!ended) {
    int setCode = 0, joinCode = 0;
    const int n = ReadDirectoryBlock(&ended, &setCode, &joinCode);
    if (setCode != 0) result = setCode;
    result = std::max(result, joinCode);
    if (n > 0) anyTaken = true;
    const int32_t block = Engine.blockOffset;
    const ptrdiff_t at = Engine.readPointer - Engine.inputBuffer;
    const int32_t count = Engine.count;
    for (int i = 0; i < n; ++i) {
      if (ExtractOneMember(&Engine.members[i], &result) == kMemberStopArchive) return result;
    }
    if (n > 0) ExtractRestoreDirectory(block, at, count);
  }
  if (result == kUnpackOk && Engine.endRecordMissing) result = kUnpackRemark;
  if (!anyTaken && result <= kUnpackRemark) return kUnpackNoMembers;
  return result;
}

// Takes count decoded bytes of the member: into the CRC, then to the output file (or the
// in-memory sink), whole, and then reports them to the observer. After one failed write
// every later call fails at once (diskFull), so the decoder stops.
int FlushOutput(const unsigned char* bytes, uint32_t count) {
  if (!Engine.sinkSkipsCrc) Engine.memberCrc = UpdateCrc32(Engine.memberCrc, bytes, count);
  if (count == 0) return 0;
  if (Engine.diskFull != 0) return kUnpackWriteFailed;
  if (Engine.sink != nullptr) {
    if (Engine.sink(Engine.sinkContext, bytes, count) == 0) return 0;
    Engine.diskFull = 2;
    return kUnpackWriteFailed;
  }
  // Never more than the member declares: output that grows past its declared size is cut
  // there and ends the member (ExtractData reports it as damaged), so the declared total
  // bounds what an archive writes.
  const uint64_t declared = Engine.current->uncompressedSize;
  const uint64_t room = declared - std::min<uint64_t>(Engine.memberWritten, declared);
  const bool overrun = count > room;
  if (overrun) count = static_cast<uint32_t>(room);
  uint32_t written = 0;
  while (written < count) {
    int n = _write(Engine.outputFile, bytes + written, count - written);
    if (n <= 0) {
      Engine.writeError = n < 0 ? errno : EIO;
      Engine.diskFull = 2;
      return kUnpackWriteFailed;
    }
    written += static_cast<uint32_t>(n);
  }
  Engine.memberWritten += count;
  if (count > 0) EngineNoteBytes(count);
  if (overrun) {
    Engine.memberOverrun = true;
    return kUnpackWriteFailed;  // stops the copy or the decoder; the file itself is fine
  }
  return 0;
}
