// The engine's main loop: walks the central directory in blocks of up to 64 entries and,
// after each block, extracts its members in directory order: finds the local header
// (repairing offsets where the archive sits behind other data), maps the name, writes the
// data (stored, or through the DEFLATE decoder) via FlushOutput, and checks the CRC-32.
#include <algorithm>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

namespace {

constexpr unsigned char kSigLocal[4] = {'P', 'K', 3, 4};

// How one member's extraction ends for the loop around it.
enum MemberFlow { kMemberNext, kMemberStopArchive };

bool ExtractReadLocalSignature(void) {
  unsigned char sig[4];
  return ReadArchiveBytes(sig, 4) == 4 && memcmp(sig, kSigLocal, 4) == 0;
}

// Step 1: the read position at the member's local header. False: go to the next member.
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

// Step 2: the local header signature, with the offset repairs. kMemberStopArchive when the
// repeated seek fails; *go tells whether the member goes on.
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

// Steps 3 to 5: the local header, its name and extra field. False: next member.
bool ExtractReadLocal(const MemberInfo& m, int* result) {
  if (ReadLocalHeader() != 0) {
    *result = kUnpackArchiveEnded;
    return false;
  }
  const bool localUtf8 = (Engine.local.flags & 0x0800) != 0;
  if (localUtf8 != m.utf8Name && *result == 0) *result = kUnpackRemark;
  int r = ReadMemberString(Engine.local.nameLength, kStringLocalName);
  if (r > 0) *result = std::max(*result, r);
  if (r > 1) return false;
  EngineFree(Engine.extraField);
  Engine.extraField = nullptr;
  Engine.extraFieldLength = 0;
  r = ReadMemberString(Engine.local.extraLength, kStringExtraField);
  if (r > 0) *result = std::max(*result, r);
  return r <= 1;
}

// Step 6: a name written with "\" separators only.
void ExtractNormaliseSeparators(int* result) {
  char* name = Engine.memberName;
  if (strchr(name, '/') != nullptr || strchr(name, '\\') == nullptr) return;
  for (char* p = name; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  if (!Engine.backslashRemark) {
    Engine.backslashRemark = true;
    if (*result == 0) *result = kUnpackRemark;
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

// Steps 9 to 11 for a member whose output file is open.
MemberFlow ExtractData(int* result) {
  LimitInputToMember();
  int decoded = 0;
  switch (Engine.local.method) {
    case 0:
      ExtractStored();
      break;
    case 8: {
      int r = InflateMember();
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
  if (r == kMapFolderCreated || r == kMapVolumeLabel || r == 2) return kMemberNext;
  if (r > 1) {
    if (*result <= 1) *result = kUnpackArchiveErrors;
    return kMemberNext;
  }
  Engine.diskFull = 0;
  for (char* p = Engine.memberName; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  Engine.memberCrc = 0;
  if (OpenOutputFile() != 0) {
    *result = std::max(*result, static_cast<int>(kUnpackWriteFailed));
    return kMemberNext;
  }
  return ExtractData(result);
}

// Step d: back to the directory where the block ended.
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

int ExtractMembers(void) {
  int result = 0;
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
  if (result == 0 && Engine.endRecordMissing) result = kUnpackRemark;
  if (!anyTaken && result <= 1) return kUnpackNoMembers;
  return result;
}

int FlushOutput(const unsigned char* bytes, uint32_t count) {
  if (!Engine.sinkSkipsCrc) Engine.memberCrc = UpdateCrc32(Engine.memberCrc, bytes, count);
  if (count == 0) return 0;
  if (Engine.diskFull != 0) return kUnpackWriteFailed;
  if (Engine.sink != nullptr) {
    if (Engine.sink(Engine.sinkContext, bytes, count) == 0) return 0;
    Engine.diskFull = 2;
    return kUnpackWriteFailed;
  }
  uint32_t written = 0;
  while (written < count) {
    int n = _write(Engine.outputFile, bytes + written, count - written);
    if (n <= 0) {
      Engine.diskFull = 2;
      return kUnpackWriteFailed;
    }
    written += static_cast<uint32_t>(n);
  }
  EngineNoteBytes(count);
  return 0;
}
