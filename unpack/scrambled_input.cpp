// The engine's lowest layer: its working record, its memory, and the readers that take the
// archive file in 8192-byte blocks and descramble each block in place as it arrives. Above
// this file every byte is plain ZIP; the keystream position depends only on the file offset.
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

EngineState Engine;

// ---- engine memory ----

namespace {

struct EngineHeap {
  size_t inUse;          // bytes handed out and not yet freed
  size_t peak;           // most bytes held since the last reset
  long failCountdown;    // EngineFailAllocation: the allocation that reaches 0 fails
};
EngineHeap Heap;

constexpr size_t kAllocHeader = 16;  // size prefix, keeps the block 16-byte aligned

}  // namespace

void* EngineAlloc(size_t size) {
  if (Heap.failCountdown > 0 && --Heap.failCountdown == 0) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(malloc(size + kAllocHeader));
  if (block == nullptr) return nullptr;
  memcpy(block, &size, sizeof size);
  Heap.inUse += size;
  if (Heap.inUse > Heap.peak) Heap.peak = Heap.inUse;
  return block + kAllocHeader;
}

void* EngineAllocZeroed(size_t size) {
  void* block = EngineAlloc(size);
  if (block != nullptr) memset(block, 0, size);
  return block;
}

void EngineFree(void* block) {
  if (block == nullptr) return;
  unsigned char* start = static_cast<unsigned char*>(block) - kAllocHeader;
  size_t size;
  memcpy(&size, start, sizeof size);
  Heap.inUse -= size;
  free(start);
}

void EngineFailAllocation(long n) { Heap.failCountdown = n; }
size_t EngineHeapInUse(void) { return Heap.inUse; }
size_t EngineHeapPeak(void) { return Heap.peak; }
void EngineHeapResetPeak(void) { Heap.peak = Heap.inUse; }

// ---- descrambling block reads ----

// XORs each byte with the engine's key at its file offset. Blocks start at multiples of 256,
// so byte i meets key byte i mod 256; the offset is honoured anyway.
void DescrambleBlock(unsigned char* block, int32_t length, int32_t fileOffset) {
  const unsigned char* key = Engine.key->bytes;
  int32_t i = 0;
  unsigned k = static_cast<unsigned>(fileOffset) & 0xFF;
  for (; i < length && k != 0; ++i, k = (k + 1) & 0xFF) block[i] ^= key[k];
  // Whole key periods, 8 bytes a step.
  for (; i + 256 <= length; i += 256) {
    for (int j = 0; j < 256; j += 8) {
      uint64_t b, s;
      memcpy(&b, block + i + j, 8);
      memcpy(&s, key + j, 8);
      b ^= s;
      memcpy(block + i + j, &b, 8);
    }
  }
  for (int j = 0; i < length; ++i, ++j) block[i] ^= key[j];
}

namespace {

// Fills inputBuffer from the current file position with up to one block: the bytes read,
// 0 at the end of the file, -1 when the system read failed.
int32_t InputReadBlock(void) {
  int32_t got = 0;
  while (got < kInputBlockSize) {
    int n = _read(Engine.archiveFile, Engine.inputBuffer + got,
                  static_cast<unsigned>(kInputBlockSize - got));
    if (n < 0) return -1;
    if (n == 0) break;
    got += n;
  }
  const int32_t start = static_cast<int32_t>(Engine.filePosition);
  Engine.filePosition += got;
  if (got > 0) DescrambleBlock(Engine.inputBuffer, got, start);
  return got;
}

}  // namespace

int32_t ReadArchiveBlockAt(int32_t blockStart) {
  long at = _lseek(Engine.archiveFile, blockStart, SEEK_SET);
  Engine.blockOffset = -1;
  Engine.blockValid = 0;
  if (at < 0) return -1;
  Engine.filePosition = at;
  int32_t got = InputReadBlock();
  if (got > 0) {
    Engine.blockOffset = static_cast<int32_t>(at);
    Engine.blockValid = got;
  }
  return got;
}

// The block that follows the one held (the file's current position).
int32_t ReadNextArchiveBlock(void) {
  const int32_t start = static_cast<int32_t>(Engine.filePosition);
  int32_t got = InputReadBlock();
  if (got > 0) {
    Engine.blockOffset = start;
    Engine.blockValid = got;
  }
  return got;
}

uint32_t ReadArchiveBytes(void* dest, uint32_t n) {
  unsigned char* out = static_cast<unsigned char*>(dest);
  uint32_t delivered = 0;
  while (delivered < n) {
    if (Engine.count > 0) {
      uint32_t take = n - delivered;
      if (take > static_cast<uint32_t>(Engine.count)) take = static_cast<uint32_t>(Engine.count);
      memcpy(out + delivered, Engine.readPointer, take);
      Engine.readPointer += take;
      Engine.count -= static_cast<int32_t>(take);
      delivered += take;
      continue;
    }
    int32_t got = ReadNextArchiveBlock();
    if (got == 0) return delivered;
    if (got < 0) return 0;
    Engine.readPointer = Engine.inputBuffer;
    Engine.count = got;
  }
  return delivered;
}

// A read error of the medium while member data is taken ends the member's input (the
// member then fails with "archive ended"), rather than the whole program.
int ReadInputByte(void) {
  if (Engine.memberBytesLeft <= 0) {
    Engine.memberBytesLeft -= 1;
    Engine.count = 0;
    return -1;
  }
  if (Engine.count <= 0) {
    int32_t got = ReadNextArchiveBlock();
    if (got <= 0) {
      if (got < 0) Engine.readFailed = true;
      Engine.count = 0;
      return -1;
    }
    Engine.readPointer = Engine.inputBuffer;
    Engine.count = got;
    LimitInputToMember();
  }
  Engine.count -= 1;
  return *Engine.readPointer++;
}

int PositionInput(int32_t target) {
  const int32_t inBlock = target % kInputBlockSize;
  const int32_t blockStart = target - inBlock;
  if (blockStart != Engine.blockOffset) {
    if (ReadArchiveBlockAt(blockStart) <= 0) return kUnpackArchiveEnded;
  }
  Engine.readPointer = Engine.inputBuffer + inBlock;
  Engine.count = Engine.blockValid - inBlock;
  return 0;
}

int SeekArchive(int32_t offset) {
  const int64_t target = static_cast<int64_t>(offset) + Engine.extraBytes;
  if (target < 0) return kUnpackSevere;
  if (target > INT32_MAX) return kUnpackArchiveEnded;
  return PositionInput(static_cast<int32_t>(target));
}

void LimitInputToMember(void) {
  if (Engine.count > Engine.memberBytesLeft) {
    const int32_t m = Engine.memberBytesLeft > 0 ? Engine.memberBytesLeft : 0;
    Engine.leftoverPointer = Engine.readPointer + m;
    Engine.leftoverCount = Engine.count - m;
    Engine.count = m;
    Engine.memberBytesLeft = 0;
  } else {
    Engine.leftoverCount = 0;
    Engine.memberBytesLeft -= Engine.count;
  }
}

void RestoreInputAfterMember(void) {
  if (Engine.count > 0) Engine.memberBytesLeft += Engine.count;
  if (Engine.leftoverCount > 0) {
    Engine.count = Engine.leftoverCount + Engine.memberBytesLeft;
    Engine.readPointer = Engine.leftoverPointer - Engine.memberBytesLeft;
    Engine.leftoverCount = 0;
    // Reads past the member's end lower memberBytesLeft below 0; never point outside the
    // bytes the buffer holds.
    const unsigned char* end = Engine.inputBuffer + Engine.blockValid;
    if (Engine.readPointer > end || Engine.readPointer < Engine.inputBuffer ||
        Engine.count < 0) {
      Engine.readPointer = Engine.inputBuffer + Engine.blockValid;
      Engine.count = 0;
    }
  } else if (Engine.count < 0) {
    Engine.count = 0;
  }
}

void ArchiveCleanup(void) {
  ReleaseFixedTables();
  BuildOutputPath(nullptr, kPathEnd);
  CrcTableRelease();
  EngineFree(Engine.extraField);
  Engine.extraField = nullptr;
  Engine.extraFieldLength = 0;
  EngineFree(Engine.inputBuffer);
  Engine.inputBuffer = nullptr;
  EngineFree(Engine.fullName);
  Engine.fullName = nullptr;
  Engine.fullNameSize = 0;
}
