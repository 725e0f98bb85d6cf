// The engine's lowest layer: its working record, its memory, and the readers that hand the
// archive out in 8192-byte blocks, each descrambled as it is taken from the read-ahead.
// Above this file every byte is plain ZIP; the keystream position depends only on the file
// offset, so any block can be read again, in any order, and gives the same plain bytes.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

// ---- engine memory ----
//
// Every engine allocation carries its size in a 16-byte header, so that the engine's bytes
// in use (and their peak) are known without asking the C library, and a test can make the
// nth allocation fail to walk every out-of-memory path.

namespace {

// Shared by every engine thread, hence atomic; no result of the engine passes through it.
struct EngineHeap {
  std::atomic<size_t> inUse{0};       // bytes handed out and not yet freed
  std::atomic<size_t> peak{0};        // most bytes held since the last reset
  std::atomic<long> failCountdown{0}; // EngineFailAllocation: the allocation that reaches 0 fails
};
EngineHeap Heap;

constexpr size_t kAllocHeader = 16;  // size prefix, keeps the block 16-byte aligned

}  // namespace

void* EngineAlloc(size_t size) {
  if (Heap.failCountdown.load(std::memory_order_relaxed) > 0 && --Heap.failCountdown == 0) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(malloc(size + kAllocHeader));
  if (block == nullptr) return nullptr;
  memcpy(block, &size, sizeof size);
  const size_t now = Heap.inUse += size;
  size_t peak = Heap.peak.load(std::memory_order_relaxed);
  while (now > peak && !Heap.peak.compare_exchange_weak(peak, now)) {
  }
  return block + kAllocHeader;
}

// The buffers whose initial contents the engine relies on (the output window starts as
// zeros: a match reaching before the first byte of the archive copies zeros).
void* EngineAllocZeroed(size_t size) {
  void* block = EngineAlloc(size);
  if (block != nullptr) memset(block, 0, size);
  return block;
}

// Takes back a block from EngineAlloc; nullptr is allowed and ignored.
void EngineFree(void* block) {
  if (block == nullptr) return;
  unsigned char* start = static_cast<unsigned char*>(block) - kAllocHeader;
  size_t size;
  memcpy(&size, start, sizeof size);
  Heap.inUse -= size;
  free(start);
}

// Test and benchmark hooks: arm the failing allocation; read and reset the accounting.
void EngineFailAllocation(long n) { Heap.failCountdown = n; }
size_t EngineHeapInUse(void) { return Heap.inUse; }
size_t EngineHeapPeak(void) { return Heap.peak; }
void EngineHeapResetPeak(void) { Heap.peak = Heap.inUse.load(); }

// ---- descrambling ----
//
// The scrambling is a XOR with a 256-byte key, indexed by the byte's offset in the file
// modulo 256. The key therefore repeats every 256 bytes, and one key period can be applied
// as 16 words of 16 bytes; blocks start at multiples of 256, so the unaligned head loop
// below only runs for a caller that passes an odd offset.

namespace {

// XORs `length` bytes of `from` with the key from key index `k` on, into `to` (which may be
// `from` itself). Returns the key index after the last byte.
unsigned DescrambleSpan(const ScrambleKey& keystream, unsigned char* to, const unsigned char* from, int32_t length, unsigned k) {
  const unsigned char* key = keystream.bytes;
  int32_t i = 0;
  // Head: byte by byte up to the next key period, so the loop below starts at key byte 0.
  for (; i < length && k != 0; ++i, k = (k + 1) & 0xFF) to[i] = from[i] ^ key[k];
  // Whole key periods, 16 bytes a step: two 8-byte words each, which the compiler turns
  // into one vector XOR. memcpy keeps the loads legal at any alignment.
  for (; i + 256 <= length; i += 256) {
    for (int j = 0; j < 256; j += 16) {
      uint64_t b[2], s[2];
      memcpy(b, from + i + j, 16);
      memcpy(s, key + j, 16);
      b[0] ^= s[0];
      b[1] ^= s[1];
      memcpy(to + i + j, b, 16);
    }
  }
  // Tail: what is left of the last, partial key period.
  for (; i < length; ++i, k = (k + 1) & 0xFF) to[i] = from[i] ^ key[k];
  return k;
}

}  // namespace

// In place: every byte meets the key byte of its own file offset, whatever fileOffset is.
void DescrambleBlock(const ScrambleKey& key, unsigned char* block, int32_t length, int32_t fileOffset) {
  DescrambleSpan(key, block, block, length, static_cast<unsigned>(fileOffset) & 0xFF);
}

// The copy from the read-ahead into the input buffer and the descrambling are one pass:
// each archive byte is touched once after the system wrote it.
void DescrambleCopy(const ScrambleKey& key, unsigned char* to, const unsigned char* from, int32_t length, int32_t fileOffset) {
  DescrambleSpan(key, to, from, length, static_cast<unsigned>(fileOffset) & 0xFF);
}

// ---- block reads through the read-ahead ----
//
// The engine works on blocks of 8192 bytes (inputBuffer), but the system is asked for
// kReadAheadSize bytes at a time: a block is served from the read-ahead when it lies
// there whole, so a sequential pass over the archive costs one system read per 64 KiB
// instead of one per block, and a block read again after a seek (the directory block
// after its members were extracted) often costs none. The read-ahead holds the file's raw
// bytes; a block is descrambled as it is copied out, so the bytes the engine sees, and
// the result of every read (bytes, end of file, error), are those of reading the block
// from the file directly.

// The read-ahead lives in the same allocation as inputBuffer, just behind its look-ahead
// bytes, so the engine's number of allocations is what it always was.
void InputAttach(ArchiveInput& in, unsigned char* allocation, int32_t aheadCapacity) {
  in.inputBuffer = allocation;
  in.aheadCapacity = aheadCapacity;
  in.readAhead = allocation == nullptr ? nullptr : allocation + kInputBlockSize + kLookAheadSize;
  InputForgetReadAhead(in);
}

// Called for every newly opened archive file: nothing read before may be served again, and
// the system's file position is not known until the first seek or read.
void InputForgetReadAhead(ArchiveInput& in) {
  in.aheadStart = 0;
  in.aheadLength = 0;
  in.aheadToEnd = false;
  in.aheadFailed = false;
  in.systemPosition = -1;
}

namespace {

// Refills the read-ahead from file offset `at` on: one system read of kReadAheadSize
// bytes, repeated only while the system hands out fewer (as it may near a read error, or
// from a pipe). Records whether the end of the file or a read error stopped it.
void InputRefill(ArchiveInput& in, int64_t at) {
  in.aheadStart = at;
  in.aheadLength = 0;
  in.aheadToEnd = false;
  in.aheadFailed = false;
  std::unique_lock<std::mutex> hold;
  if (in.readLock != nullptr) hold = std::unique_lock<std::mutex>(*in.readLock);
  // A seek only when the system is not already there (sequential refills need none).
  if (in.systemPosition != at) {
    if (_lseek(in.archiveFile, static_cast<long>(at), SEEK_SET) != at) {
      in.systemPosition = -1;
      in.aheadFailed = true;
      return;
    }
  }
  int32_t got = 0;
  while (got < in.aheadCapacity) {
    int n = _read(in.archiveFile, in.readAhead + got, static_cast<unsigned>(in.aheadCapacity - got));
    if (n < 0) {
      in.aheadFailed = true;
      break;
    }
    if (n == 0) {
      in.aheadToEnd = true;
      break;
    }
    got += n;
  }
  in.aheadLength = got;
  // After a failed read the system's position is not known; ask for a seek next time.
  in.systemPosition = in.aheadFailed ? -1 : at + got;
}

// Whether the block at `at` can be served from the read-ahead as it stands: it must start
// inside it and either lie there whole or end where the file ends or a read failed (those
// blocks are short or fail, exactly as a direct read would find).
bool InputAheadHolds(const ArchiveInput& in, int64_t at) {
  const int64_t end = in.aheadStart + in.aheadLength;
  if (at < in.aheadStart || at > end) return false;
  if (end - at >= kInputBlockSize) return true;
  return in.aheadToEnd || (in.aheadFailed && in.aheadLength > 0);
}

// Fills inputBuffer from the current file position with up to one block: the bytes read,
// 0 at the end of the file, -1 when the system read failed. A block that a read error cuts
// short fails whole, as the loop of direct reads it stands for did.
int32_t InputReadBlock(ArchiveInput& in) {
  const int64_t at = in.filePosition;
  if (!InputAheadHolds(in, at)) InputRefill(in, at);
  const int64_t end = in.aheadStart + in.aheadLength;
  int64_t available = end - at;
  if (available < 0) available = 0;
  int32_t got = available < kInputBlockSize ? static_cast<int32_t>(available) : kInputBlockSize;
  if (got < kInputBlockSize && in.aheadFailed) return -1;
  if (got > 0) {
    DescrambleCopy(*in.key, in.inputBuffer, in.readAhead + (at - in.aheadStart), got,
                   static_cast<int32_t>(at));
  }
  in.filePosition += got;
  return got;
}

}  // namespace

// A block read after a seek; a negative offset fails as the seek to it would.
int32_t ReadArchiveBlockAt(ArchiveInput& in, int32_t blockStart) {
  in.blockOffset = -1;
  in.blockValid = 0;
  if (blockStart < 0) return -1;
  in.filePosition = blockStart;
  int32_t got = InputReadBlock(in);
  if (got > 0) {
    in.blockOffset = blockStart;
    in.blockValid = got;
  }
  return got;
}

// The block that follows the one held (the file's current position). The held block
// is replaced only when there is a new one: at the end of the file, or after a failed read,
// blockOffset still names the bytes inputBuffer holds.
int32_t ReadNextArchiveBlock(ArchiveInput& in) {
  const int32_t start = static_cast<int32_t>(in.filePosition);
  int32_t got = InputReadBlock(in);
  if (got > 0) {
    in.blockOffset = start;
    in.blockValid = got;
  }
  return got;
}

// Copies the next n bytes of the archive (headers, names, fields) to dest, reading on
// block by block: the bytes delivered, fewer at the end of the file, and 0 after a read
// error, so a caller that checks for exactly n never takes a torn record.
uint32_t ReadArchiveBytes(ArchiveInput& in, void* dest, uint32_t n) {
  unsigned char* out = static_cast<unsigned char*>(dest);
  uint32_t delivered = 0;
  while (delivered < n) {
    if (in.count > 0) {
      uint32_t take = n - delivered;
      if (take > static_cast<uint32_t>(in.count)) take = static_cast<uint32_t>(in.count);
      memcpy(out + delivered, in.readPointer, take);
      in.readPointer += take;
      in.count -= static_cast<int32_t>(take);
      delivered += take;
      continue;
    }
    int32_t got = ReadNextArchiveBlock(in);
    if (got == 0) return delivered;
    if (got < 0) return 0;
    in.readPointer = in.inputBuffer;
    in.count = got;
  }
  return delivered;
}

// A read error of the medium while member data is taken ends the member's input (the
// member then fails with "archive ended"), rather than the whole program.
// NextByte's slow side, called when the bytes admitted for the member ran out: either the
// member's data is all taken (-1, and memberBytesLeft goes on counting the reads past its
// end so RestoreInputAfterMember can give them back), or the next block is read and
// admitted up to the member's end.
int ReadInputByte(ArchiveInput& in) {
  if (in.memberBytesLeft <= 0) {
    in.memberBytesLeft -= 1;
    in.count = 0;
    return -1;
  }
  if (in.count <= 0) {
    int32_t got = ReadNextArchiveBlock(in);
    if (got <= 0) {
      if (got < 0) in.readFailed = true;
      in.count = 0;
      return -1;
    }
    in.readPointer = in.inputBuffer;
    in.count = got;
    LimitInputToMember(in);
  }
  in.count -= 1;
  return *in.readPointer++;
}

// Seeks within the held block for free; any other block is read (from the read-ahead
// when it holds it). A target past the end of a short last block leaves count at 0 or
// below, which the readers take as "nothing buffered".
int PositionInput(ArchiveInput& in, int32_t target) {
  const int32_t inBlock = target % kInputBlockSize;
  const int32_t blockStart = target - inBlock;
  if (blockStart != in.blockOffset) {
    if (ReadArchiveBlockAt(in, blockStart) <= 0) return kUnpackArchiveEnded;
  }
  in.readPointer = in.inputBuffer + inBlock;
  in.count = in.blockValid - inBlock;
  return 0;
}

// The reader that read a member's local header stands at its data with the block holding
// the header's last byte (or, right at a block's start, with that block used up and the
// next one not read yet). The same state is made from scratch here, so the bytes, the end
// of the file and a failing read all come at the same points. A block that cannot be read
// again leaves nothing to read and counts as a read failure of the medium.
void PositionAtMemberData(ArchiveInput& in, int32_t at, int32_t length) {
  const int32_t inBlock = at % kInputBlockSize;
  in.readFailed = false;
  in.memberBytesLeft = length;
  in.leftoverCount = 0;
  if (inBlock == 0) {
    in.blockOffset = -1;
    in.blockValid = 0;
    in.filePosition = at;
    in.readPointer = in.inputBuffer;
    in.count = 0;
    return;
  }
  if (in.blockOffset != at - inBlock && ReadArchiveBlockAt(in, at - inBlock) <= 0) {
    in.readFailed = true;
    in.readPointer = in.inputBuffer;
    in.count = 0;
    return;
  }
  in.readPointer = in.inputBuffer + inBlock;
  in.count = in.blockValid - inBlock;
  if (in.count < 0) in.count = 0;
}

// Offsets stored in the archive count from the start of the archive proper; extraBytes
// (the bytes in front of it, a self-extractor's stub) turns them into file offsets.
int SeekArchive(ArchiveInput& in, int64_t extraBytes, int32_t offset) {
  const int64_t target = static_cast<int64_t>(offset) + extraBytes;
  if (target < 0) return kUnpackSevere;
  if (target > INT32_MAX) return kUnpackArchiveEnded;
  return PositionInput(in, static_cast<int32_t>(target));
}

// Admits at most the member's remaining data into count, so NextByte stops at the member's
// end without a test of its own; the bytes beyond are set aside (leftover) for the next
// header, which lies right behind the data.
void LimitInputToMember(ArchiveInput& in) {
  if (in.count > in.memberBytesLeft) {
    const int32_t m = in.memberBytesLeft > 0 ? in.memberBytesLeft : 0;
    in.leftoverPointer = in.readPointer + m;
    in.leftoverCount = in.count - m;
    in.count = m;
    in.memberBytesLeft = 0;
  } else {
    in.leftoverCount = 0;
    in.memberBytesLeft -= in.count;
  }
}

// Undoes LimitInputToMember once the member is done: the unread rest of the member and the
// set-aside bytes are joined again, so reading goes on right after the data (a data
// descriptor, or the next local header).
void RestoreInputAfterMember(ArchiveInput& in) {
  if (in.count > 0) in.memberBytesLeft += in.count;
  if (in.leftoverCount > 0) {
    in.count = in.leftoverCount + in.memberBytesLeft;
    in.readPointer = in.leftoverPointer - in.memberBytesLeft;
    in.leftoverCount = 0;
    // Reads past the member's end lower memberBytesLeft below 0; never point outside the
    // bytes the buffer holds.
    const unsigned char* end = in.inputBuffer + in.blockValid;
    if (in.readPointer > end || in.readPointer < in.inputBuffer ||
        in.count < 0) {
      in.readPointer = in.inputBuffer + in.blockValid;
      in.count = 0;
    }
  } else if (in.count < 0) {
    in.count = 0;
  }
}

// Releases everything one attempt at an archive took, on every way out; each release
// tolerates what was never taken, so it may run after a failure at any point.
void ArchiveCleanup(EngineState& e) {
  ReleaseFixedTables(e.decoder);
  BuildOutputPath(e, nullptr, kPathEnd);
  CrcTableRelease(e.crcTable);
  e.crcTable = nullptr;
  e.decoder.crcTable = nullptr;
  EngineFree(e.extraField);
  e.extraField = nullptr;
  e.extraFieldLength = 0;
  EngineFree(e.input.inputBuffer);
  InputAttach(e.input, nullptr);
  EngineFree(e.fullName);
  e.fullName = nullptr;
  e.fullNameSize = 0;
}
