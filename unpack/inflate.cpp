// The DEFLATE decoder (RFC 1951): turns one member's compressed data into its bytes in the
// 32 768-byte OutputWindow, which doubles as the sliding window, and hands each full window
// and the last partial one to FlushOutput. Tables: decode_tables.cpp.
//
// Its results must equal those of the plain table decoder (inflate_reference.cpp) on every
// input: the same bytes written, the same CRC, the same result at the same point. Two loops
// share that duty:
// - the exact loop takes input bytes one at a time from NextByte, only when a step needs
//   more bits than it holds, so the end of the member's data is met exactly where the plain
//   decoder meets it (its lookups ask for a table's whole root width, not the code's length);
// - the fast loop runs while at least kFastInputMargin member bytes are buffered, reads them
//   eight at a time without a branch per byte, and leaves for the exact loop when fewer
//   remain, giving back the whole bytes it took and did not use. With that many bytes ahead
//   no step of one symbol can meet the end of input, so the two loops cannot disagree.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "unpack/deflate_format.h"
#include "unpack/engine.h"

namespace {

constexpr int32_t kFastInputMargin = 8;  // bytes one refill of the fast loop reads

// The decoder's working copies of windowPos, bitBuffer and bitCount.
struct InflateBits {
  uint64_t buffer;
  uint32_t count;
  uint32_t windowPos;
};

// Fetches bytes until n bits are held; false at the end of the member's input.
inline bool InflateNeed(InflateBits& s, uint32_t n) {
  assert(n <= kMaxCodeBits);
  while (s.count < n) {
    int c = NextByte();
    if (c < 0) return false;
    s.buffer |= static_cast<uint64_t>(c) << s.count;
    s.count += 8;
  }
  return true;
}

inline void InflateDrop(InflateBits& s, uint32_t n) {
  assert(n <= s.count);
  s.buffer >>= n;
  s.count -= n;
}

inline uint32_t InflatePeek(const InflateBits& s, uint32_t n) {
  return static_cast<uint32_t>(s.buffer) & kMask[n];
}

// Puts one byte into the window, flushing a full window.
inline int InflatePut(InflateBits& s, unsigned char byte) {
  assert(s.windowPos < kWindowSize);
  Engine.outputWindow[s.windowPos++] = byte;
  if (s.windowPos == kWindowSize) {
    int r = FlushOutput(Engine.outputWindow, kWindowSize);
    if (r != 0) return r;
    s.windowPos = 0;
  }
  return kInflateOk;
}

// Copies length bytes from distance back, modulo the window, in chunks that end at the
// window's end: a chunk whose source does not overlap its destination moves as a block,
// otherwise it is copied upward so that a short distance repeats its pattern (eight bytes
// a step where the distance allows, which gives the same bytes).
int InflateCopy(uint32_t& windowPos, uint32_t length, uint32_t distance) {
  assert(windowPos < kWindowSize && length <= 258 && distance >= 1 && distance <= kWindowSize);
  unsigned char* window = Engine.outputWindow;
  uint32_t wp = windowPos;
  uint32_t source = wp - distance;
  while (length > 0) {
    source &= kWindowSize - 1;
    uint32_t chunk = kWindowSize - std::max(source, wp);
    if (chunk > length) chunk = length;
    const uint32_t gap = wp - source;
    if (gap >= chunk) {
      memmove(window + wp, window + source, chunk);
    } else if (gap >= 8) {
      uint32_t k = 0;
      for (; k + 8 <= chunk; k += 8) memcpy(window + wp + k, window + source + k, 8);
      for (; k < chunk; ++k) window[wp + k] = window[source + k];
    } else {
      for (uint32_t k = 0; k < chunk; ++k) window[wp + k] = window[source + k];
    }
    wp += chunk;
    source += chunk;
    length -= chunk;
    if (wp == kWindowSize) {
      int r = FlushOutput(window, kWindowSize);
      if (r != 0) return r;
      wp = 0;
    }
  }
  windowPos = wp;
  return kInflateOk;
}

// Follows sub-table links and drops the code's bits; nullptr for a pattern without symbol.
inline const DecodeEntry* FastResolve(const DecodeEntry* e, uint64_t& bb, uint32_t& bc) {
  while (e->op > 16) {
    if (e->op == kOpInvalid) return nullptr;
    bb >>= e->bits;
    bc -= e->bits;
    e = e->next + (bb & kMask[e->op - 16]);
  }
  bb >>= e->bits;
  bc -= e->bits;
  return e;
}

// Result of the fast loop: a decoder result, or "go on with the exact loop".
constexpr int kFastContinue = -1;

// Decodes symbols while at least kFastInputMargin member bytes are buffered. On leaving for
// the exact loop it gives back the whole bytes it took but did not use.
int InflateFastCodes(InflateBits& s, const DecodeEntry* lengthTable, const DecodeEntry* distanceTable,
                     uint32_t lengthBits, uint32_t distanceBits) {
  const unsigned char* in = Engine.readPointer;
  int32_t avail = Engine.count;
  uint64_t bb = s.buffer;
  uint32_t bc = s.count;
  int result = kFastContinue;
  while (avail >= kFastInputMargin) {
    uint64_t chunk;
    memcpy(&chunk, in, 8);
    bb |= chunk << bc;
    const uint32_t taken = (63 - bc) >> 3;
    in += taken;
    avail -= static_cast<int32_t>(taken);
    bc |= 56;
    const DecodeEntry* e = FastResolve(lengthTable + (bb & kMask[lengthBits]), bb, bc);
    if (e == nullptr) {
      result = kInflateBadData;
      break;
    }
    uint32_t op = e->op;
    if (op == kOpPlain) {
      Engine.outputWindow[s.windowPos++] = static_cast<unsigned char>(e->value);
      if (s.windowPos == kWindowSize) {
        s.windowPos = 0;
        int r = FlushOutput(Engine.outputWindow, kWindowSize);
        if (r != 0) {
          result = r;
          break;
        }
      }
      continue;
    }
    if (op == kOpEndOfBlock) {
      result = kInflateOk;
      break;
    }
    const uint32_t length = e->value + static_cast<uint32_t>(bb & kMask[op]);
    bb >>= op;
    bc -= op;
    e = FastResolve(distanceTable + (bb & kMask[distanceBits]), bb, bc);
    if (e == nullptr) {
      result = kInflateBadData;
      break;
    }
    op = e->op;
    const uint32_t distance = e->value + static_cast<uint32_t>(bb & kMask[op]);
    bb >>= op;
    bc -= op;
    // The common case: source and destination lie inside the window without wrapping and
    // the window does not fill. Only the match's own bytes are written: the bytes beyond
    // windowPos are still the window's history, which a later distance may reach.
    const uint32_t wp = s.windowPos;
    assert(bc < 64 && wp < kWindowSize);
    if (distance <= wp && length < kWindowSize - wp) {
      unsigned char* to = Engine.outputWindow + wp;
      const unsigned char* from = to - distance;
      if (distance >= 16 && length >= 16) {
        uint32_t k = 0;
        for (; k + 16 <= length; k += 16) memcpy(to + k, from + k, 16);
        memcpy(to + length - 16, from + length - 16, 16);  // overlaps bytes already final
      } else if (distance >= 8 && length >= 8) {
        uint32_t k = 0;
        for (; k + 8 <= length; k += 8) memcpy(to + k, from + k, 8);
        memcpy(to + length - 8, from + length - 8, 8);
      } else if (distance == 1) {
        memset(to, from[0], length);
      } else {
        for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
      }
      s.windowPos = wp + length;
      continue;
    }
    int r = InflateCopy(s.windowPos, length, distance);
    if (r != 0) {
      result = r;
      break;
    }
  }
  // Give back whole unused bytes; clear the bits above the count, which the next refill
  // or the exact loop expects to be zero.
  assert(bc < 64);
  while (bc >= 8) {
    --in;
    ++avail;
    bc -= 8;
  }
  bb &= (uint64_t{1} << bc) - 1;
  Engine.readPointer = const_cast<unsigned char*>(in);
  Engine.count = avail;
  s.buffer = bb;
  s.count = bc;
  return result;
}

// Looks up one code of a table in the exact loop; nullptr at the end of input or for an
// invalid pattern.
const DecodeEntry* InflateLookup(InflateBits& s, const DecodeEntry* table, uint32_t bits) {
  if (!InflateNeed(s, bits)) return nullptr;
  const DecodeEntry* e = table + InflatePeek(s, bits);
  while (e->op > 16) {
    if (e->op == kOpInvalid) return nullptr;
    InflateDrop(s, e->bits);
    const uint32_t more = e->op - 16u;
    if (!InflateNeed(s, more)) return nullptr;
    e = e->next + InflatePeek(s, more);
  }
  InflateDrop(s, e->bits);
  return e;
}

// One symbol by the exact rules: 0 go on, kOpEndOfBlock at the end of the block, 1 invalid
// or end of input. A window flush made while storing the symbol reports through
// *flushResult (0, or FlushOutput's nonzero result, which stops the decoder).
int InflateSlowSymbol(InflateBits& s, const DecodeEntry* lengthTable, const DecodeEntry* distanceTable,
                      uint32_t lengthBits, uint32_t distanceBits, int* flushResult) {
  const DecodeEntry* e = InflateLookup(s, lengthTable, lengthBits);
  if (e == nullptr) return kInflateBadData;
  if (e->op == kOpPlain) {
    *flushResult = InflatePut(s, static_cast<unsigned char>(e->value));
    return kInflateOk;
  }
  if (e->op == kOpEndOfBlock) return kOpEndOfBlock;
  uint32_t op = e->op;
  if (!InflateNeed(s, op)) return kInflateBadData;
  const uint32_t length = e->value + InflatePeek(s, op);
  InflateDrop(s, op);
  e = InflateLookup(s, distanceTable, distanceBits);
  if (e == nullptr) return kInflateBadData;
  op = e->op;
  if (!InflateNeed(s, op)) return kInflateBadData;
  const uint32_t distance = e->value + InflatePeek(s, op);
  InflateDrop(s, op);
  *flushResult = InflateCopy(s.windowPos, length, distance);
  return kInflateOk;
}

// Decodes one compressed block's symbols up to its end-of-block code. The fast loop takes
// the stretch where enough input is buffered; the exact loop takes one symbol at a time
// otherwise, so that every result and every failure point is the plain decoder's.
// kInflateOk at the end of the block, else the first failure (bad data, or FlushOutput's).
int DecodeCodes(InflateBits& s, const DecodeEntry* lengthTable, const DecodeEntry* distanceTable,
                uint32_t lengthBits, uint32_t distanceBits) {
  for (;;) {
    if (Engine.count >= kFastInputMargin) {
      int r = InflateFastCodes(s, lengthTable, distanceTable, lengthBits, distanceBits);
      if (r != kFastContinue) return r;
    }
    int flushResult = 0;
    int r = InflateSlowSymbol(s, lengthTable, distanceTable, lengthBits, distanceBits, &flushResult);
    if (flushResult != 0) return flushResult;
    if (r == kOpEndOfBlock) return kInflateOk;
    if (r != 0) return r;
  }
}

// A stored block: drops the bits up to the next byte boundary, checks LEN against its
// one's complement NLEN, then copies LEN bytes. Bytes already held in the bit buffer are
// used first, so that no input byte is skipped or read twice; the rest is copied in runs
// that end at the window's end, where the window is flushed.
int InflateStoredBlock(InflateBits& s) {
  InflateDrop(s, s.count % 8);
  if (!InflateNeed(s, 16)) return kInflateBadData;
  const uint32_t length = InflatePeek(s, 16);
  InflateDrop(s, 16);
  if (!InflateNeed(s, 16)) return kInflateBadData;
  if (InflatePeek(s, 16) != (~length & 0xFFFF)) return kInflateBadData;
  InflateDrop(s, 16);
  uint32_t left = length;
  while (left > 0 && s.count >= 8) {
    int r = InflatePut(s, static_cast<unsigned char>(InflatePeek(s, 8)));
    InflateDrop(s, 8);
    if (r != 0) return r;
    --left;
  }
  // Whole bytes straight from the input.
  while (left > 0) {
    if (Engine.count > 0) {
      uint32_t take = std::min<uint32_t>(left, static_cast<uint32_t>(Engine.count));
      take = std::min<uint32_t>(take, kWindowSize - s.windowPos);
      memcpy(Engine.outputWindow + s.windowPos, Engine.readPointer, take);
      Engine.readPointer += take;
      Engine.count -= static_cast<int32_t>(take);
      s.windowPos += take;
      left -= take;
      if (s.windowPos == kWindowSize) {
        int r = FlushOutput(Engine.outputWindow, kWindowSize);
        if (r != 0) return r;
        s.windowPos = 0;
      }
      continue;
    }
    int c = NextByte();
    if (c < 0) return kInflateBadData;
    int r = InflatePut(s, static_cast<unsigned char>(c));
    if (r != 0) return r;
    --left;
  }
  return kInflateOk;
}

// The fixed tables are built on the first fixed block of an archive and kept in EngineState
// until ReleaseFixedTables; both decoders share them.
int DecodeFixedBlock(InflateBits& s) {
  if (Engine.fixedLiteralTable == nullptr) {
    unsigned lengths[kLengthSymbols];
    for (unsigned i = 0; i < kLengthSymbols; ++i) lengths[i] = FixedLiteralLength(i);
    Engine.fixedLiteralBits = kFixedLiteralLookupBits;
    int r = BuildDecodeTables(lengths, kLengthSymbols, kPlainLiteralCount, kLengthBase, kLengthExtra,
                              &Engine.fixedLiteralTable, &Engine.fixedLiteralBits);
    if (r != kTableComplete) {
      FreeDecodeTables(Engine.fixedLiteralTable);
      Engine.fixedLiteralTable = nullptr;
      return r;
    }
    unsigned distances[kDistanceSymbols];
    for (unsigned& d : distances) d = kFixedDistanceLength;
    Engine.fixedDistanceBits = kFixedDistanceLookupBits;
    r = BuildDecodeTables(distances, kDistanceSymbols, 0, kDistanceBase, kDistanceExtra,
                          &Engine.fixedDistanceTable, &Engine.fixedDistanceBits);
    if (r > kTableIncomplete) {  // two unused patterns make the fixed distance code incomplete
      ReleaseFixedTables();
      return r;
    }
  }
  return DecodeCodes(s, Engine.fixedLiteralTable, Engine.fixedDistanceTable,
                     Engine.fixedLiteralBits, Engine.fixedDistanceBits);
}

// Reads the code lengths of a dynamic block with the code-length code. 0, or 1 for the
// end of input or a repeat past the end.
int InflateReadLengths(InflateBits& s, const DecodeEntry* table, uint32_t bits, unsigned* lengths,
                       unsigned total) {
  unsigned previous = 0;
  unsigned i = 0;
  while (i < total) {
    if (!InflateNeed(s, bits)) return kInflateBadData;
    const DecodeEntry* e = table + InflatePeek(s, bits);
    InflateDrop(s, e->bits);
    const unsigned symbol = e->value;
    if (symbol < 16) {
      lengths[i++] = symbol;
      previous = symbol;
      continue;
    }
    unsigned repeat, fill;
    if (symbol == 16) {
      if (!InflateNeed(s, 2)) return kInflateBadData;
      repeat = 3 + InflatePeek(s, 2);
      InflateDrop(s, 2);
      fill = previous;
    } else if (symbol == 17) {
      if (!InflateNeed(s, 3)) return kInflateBadData;
      repeat = 3 + InflatePeek(s, 3);
      InflateDrop(s, 3);
      fill = previous = 0;
    } else if (symbol == 18) {
      if (!InflateNeed(s, 7)) return kInflateBadData;
      repeat = 11 + InflatePeek(s, 7);
      InflateDrop(s, 7);
      fill = previous = 0;
    } else {
      return kInflateBadData;
    }
    if (i + repeat > total) return kInflateBadData;
    while (repeat-- > 0) lengths[i++] = fill;
  }
  return kInflateOk;
}

// A dynamic block: HLIT, HDIST and HCLEN, the code-length code in its fixed permuted
// order, then the literal/length and distance code lengths read as one run (a repeat may
// cross from one into the other). A code-length or literal code that is incomplete or
// empty is refused; a distance code may be empty only when the block holds no lengths.
// Every table built here is freed before returning, whatever the result.
int DecodeDynamicBlock(InflateBits& s) {
  if (!InflateNeed(s, 5)) return kInflateBadData;
  const unsigned nl = kPlainLiteralCount + InflatePeek(s, 5);
  InflateDrop(s, 5);
  if (!InflateNeed(s, 5)) return kInflateBadData;
  const unsigned nd = 1 + InflatePeek(s, 5);
  InflateDrop(s, 5);
  if (!InflateNeed(s, 4)) return kInflateBadData;
  const unsigned nb = 4 + InflatePeek(s, 4);
  InflateDrop(s, 4);
  unsigned lengths[kDynamicLengths] = {};
  for (unsigned i = 0; i < nb; ++i) {
    if (!InflateNeed(s, 3)) return kInflateBadData;
    lengths[kCodeLengthOrder[i]] = InflatePeek(s, 3);
    InflateDrop(s, 3);
  }
  DecodeEntry* table = nullptr;
  uint32_t bits = kCodeLengthLookupBits;
  int r = BuildDecodeTables(lengths, kCodeLengthSymbols, kCodeLengthSymbols, nullptr, nullptr, &table, &bits);
  if (r > kTableIncomplete) return r;
  if (r == kTableIncomplete || bits == 0) {
    FreeDecodeTables(table);
    return kInflateBadData;
  }
  memset(lengths, 0, sizeof lengths);
  r = InflateReadLengths(s, table, bits, lengths, nl + nd);
  FreeDecodeTables(table);
  if (r != 0) return r;

  DecodeEntry* literals = nullptr;
  uint32_t literalBits = kLiteralLookupBits;
  r = BuildDecodeTables(lengths, nl, kPlainLiteralCount, kLengthBase, kLengthExtra, &literals, &literalBits);
  if (r > kTableIncomplete) return r;
  if (r == kTableIncomplete || literalBits == 0) {
    FreeDecodeTables(literals);
    return kInflateBadData;
  }
  DecodeEntry* distances = nullptr;
  uint32_t distanceBits = kDistanceLookupBits;
  r = BuildDecodeTables(lengths + nl, nd, 0, kDistanceBase, kDistanceExtra, &distances, &distanceBits);
  if (r > kTableIncomplete) {
    FreeDecodeTables(literals);
    return r;
  }
  if (distanceBits == 0 && nl != kPlainLiteralCount) {
    FreeDecodeTables(literals);
    FreeDecodeTables(distances);
    return kInflateBadData;
  }
  r = DecodeCodes(s, literals, distances, literalBits, distanceBits);
  FreeDecodeTables(literals);
  FreeDecodeTables(distances);
  return r;
}

}  // namespace

// Frees the fixed tables that DecodeFixedBlock keeps for the archive; safe to call twice.
int ReleaseFixedTables(void) {
  if (Engine.fixedLiteralTable != nullptr) {
    FreeDecodeTables(Engine.fixedLiteralTable);
    FreeDecodeTables(Engine.fixedDistanceTable);
  }
  Engine.fixedLiteralTable = nullptr;
  Engine.fixedDistanceTable = nullptr;
  return kInflateOk;
}

// Decodes one member: block after block until the one marked last. The bit buffer and the
// window position are written back to EngineState on every path; on success the last
// partial window is flushed.
int InflateMember(void) {
  InflateBits s = {0, 0, 0};
  int result = kInflateOk;
  bool last = false;
  while (!last && result == 0) {
    if (!InflateNeed(s, 1)) {
      result = kInflateBadData;
      break;
    }
    last = InflatePeek(s, 1) != 0;
    InflateDrop(s, 1);
    if (!InflateNeed(s, 2)) {
      result = kInflateBadData;
      break;
    }
    const uint32_t type = InflatePeek(s, 2);
    InflateDrop(s, 2);
    switch (type) {
      case 0: result = InflateStoredBlock(s); break;
      case 1: result = DecodeFixedBlock(s); break;
      case 2: result = DecodeDynamicBlock(s); break;
      default: result = kInflateBadCode; break;
    }
  }
  Engine.windowPos = s.windowPos;
  Engine.bitBuffer = s.buffer;
  Engine.bitCount = s.count;
  if (result != 0) return result;
  return FlushOutput(Engine.outputWindow, s.windowPos);
}
