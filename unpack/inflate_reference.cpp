// The reference DEFLATE decoder: the plain table decoder, one input byte at a time, one
// symbol at a time, nothing buffered ahead. It is not used by the program; the tests and the
// fuzz target run it beside InflateMember (inflate.cpp) on the same input and require the
// same bytes written, the same CRC and the same result. Keep it simple rather than fast:
// its worth is that each rule is visible in one place.
//
// Contract, shared with InflateMember: input through NextByte, output through FlushOutput
// in whole 32 768-byte windows plus the last partial one; OutputWindow is the sliding
// window and is neither cleared nor given a new start per member.
#include <cassert>
#include <cstring>

#include "unpack/deflate_format.h"
#include "unpack/engine.h"

namespace {

// Working copies of windowPos, bitBuffer and bitCount, written back to DecoderState when the
// member ends, whatever the result.
struct ReferenceBits {
  uint64_t buffer;     // input bits not yet used, next bit at bit 0; bits above count are zero
  uint32_t count;      // valid bits in buffer; never more than a step asked for plus 7
  uint32_t windowPos;  // next write position in OutputWindow, 0 at the member's start
};

// Fetches bytes until n bits are held; false at the end of the member's input. Bytes are
// taken only when a step needs them, which fixes where a truncated member fails: the first
// step that asks for more bits than remain.
bool ReferenceNeed(DecoderState& d, ReferenceBits& s, uint32_t n) {
  assert(n <= kMaxCodeBits);
  while (s.count < n) {
    const int c = NextByte(*d.input);
    if (c < 0) return false;
    s.buffer |= static_cast<uint64_t>(c) << s.count;
    s.count += 8;
  }
  return true;
}

// The next n bits (n <= 16), not yet dropped.
uint32_t ReferencePeek(const ReferenceBits& s, uint32_t n) { return static_cast<uint32_t>(s.buffer) & kMask[n]; }

// Uses up n held bits; the bits above the count stay zero, as ReferenceNeed expects.
void ReferenceDrop(ReferenceBits& s, uint32_t n) {
  assert(n <= s.count);
  s.buffer >>= n;
  s.count -= n;
}

// One byte into the window; a full window is flushed at once and writing restarts at 0.
int ReferencePut(DecoderState& d, ReferenceBits& s, unsigned char byte) {
  d.outputWindow[s.windowPos++] = byte;
  if (s.windowPos < kWindowSize) return kInflateOk;
  s.windowPos = 0;
  return FlushOutput(d, d.outputWindow, kWindowSize);
}

// Walks one code through its tables; nullptr at the end of input or on a pattern that has
// no symbol. Each level asks for its table's whole width before it looks, even when the
// code turns out shorter: that request, not the code's length, decides whether a member cut
// short fails here. An entry above kOpPlain links to a table of op - 16 more bits.
const DecodeEntry* ReferenceLookup(DecoderState& d, ReferenceBits& s, const DecodeEntry* table, uint32_t bits) {
  if (!ReferenceNeed(d, s, bits)) return nullptr;
  const DecodeEntry* e = table + ReferencePeek(s, bits);
  while (e->op > kOpPlain) {
    if (e->op == kOpInvalid) return nullptr;
    ReferenceDrop(s, e->bits);
    const uint32_t more = e->op - kOpPlain;
    if (!ReferenceNeed(d, s, more)) return nullptr;
    e = e->next + ReferencePeek(s, more);
  }
  ReferenceDrop(s, e->bits);
  return e;
}

// Copies length bytes from distance back, modulo the window, in chunks that stop at the
// window's end; a chunk whose source does not overlap its destination moves as a block,
// otherwise byte by byte upward so that a short distance repeats its pattern.
// The window is a ring: a distance longer than the bytes written in this member reaches
// what an earlier pass, or an earlier member, left at that position (zeros at first). No
// distance is refused for reaching too far back; a worker, whose window holds nothing of
// the member before, stops there (the member is decoded again after that one).
int ReferenceCopy(DecoderState& d, ReferenceBits& s, uint32_t length, uint32_t distance) {
  if (distance > s.windowPos && d.predecessorUnknown) return kInflateNeedsPredecessor;
  unsigned char* window = d.outputWindow;
  uint32_t source = s.windowPos - distance;
  while (length > 0) {
    source &= kWindowSize - 1;
    uint32_t chunk = kWindowSize - (source > s.windowPos ? source : s.windowPos);
    if (chunk > length) chunk = length;
    if (s.windowPos - source >= chunk) {
      memmove(window + s.windowPos, window + source, chunk);
    } else {
      for (uint32_t k = 0; k < chunk; ++k) window[s.windowPos + k] = window[source + k];
    }
    s.windowPos += chunk;
    source += chunk;
    length -= chunk;
    if (s.windowPos == kWindowSize) {
      s.windowPos = 0;
      const int r = FlushOutput(d, window, kWindowSize);
      if (r != 0) return r;
    }
  }
  return kInflateOk;
}

// The symbols of one compressed block up to its end-of-block code: a literal goes into the
// window; a length (base plus extra bits) is followed by a distance code (base plus extra
// bits) and the copy. kInflateOk at the end of the block; kInflateBadData for a pattern
// without a symbol or input that ends inside a symbol; FlushOutput's code when it stops us.
int ReferenceCodes(DecoderState& d, ReferenceBits& s, const DecodeEntry* lengthTable, const DecodeEntry* distanceTable,
                   uint32_t lengthBits, uint32_t distanceBits) {
  for (;;) {
    const DecodeEntry* e = ReferenceLookup(d, s, lengthTable, lengthBits);
    if (e == nullptr) return kInflateBadData;
    if (e->op == kOpPlain) {
      const int r = ReferencePut(d, s, static_cast<unsigned char>(e->value));
      if (r != 0) return r;
      continue;
    }
    if (e->op == kOpEndOfBlock) return kInflateOk;
    if (!ReferenceNeed(d, s, e->op)) return kInflateBadData;
    const uint32_t length = e->value + ReferencePeek(s, e->op);
    ReferenceDrop(s, e->op);
    e = ReferenceLookup(d, s, distanceTable, distanceBits);
    if (e == nullptr || !ReferenceNeed(d, s, e->op)) return kInflateBadData;
    const uint32_t distance = e->value + ReferencePeek(s, e->op);
    ReferenceDrop(s, e->op);
    const int r = ReferenceCopy(d, s, length, distance);
    if (r != 0) return r;
  }
}

// A stored block: the rest of the current byte is skipped, then LEN and its one's
// complement NLEN (a mismatch is invalid data), then LEN bytes as they are. Bits already
// held count as the first of those bytes, so no input byte is skipped or read twice.
int ReferenceStored(DecoderState& d, ReferenceBits& s) {
  ReferenceDrop(s, s.count % 8);
  if (!ReferenceNeed(d, s, 16)) return kInflateBadData;
  const uint32_t length = ReferencePeek(s, 16);
  ReferenceDrop(s, 16);
  if (!ReferenceNeed(d, s, 16)) return kInflateBadData;
  if (ReferencePeek(s, 16) != (~length & 0xFFFF)) return kInflateBadData;
  ReferenceDrop(s, 16);
  for (uint32_t i = 0; i < length; ++i) {
    if (!ReferenceNeed(d, s, 8)) return kInflateBadData;
    const int r = ReferencePut(d, s, static_cast<unsigned char>(ReferencePeek(s, 8)));
    if (r != 0) return r;
    ReferenceDrop(s, 8);
  }
  return kInflateOk;
}

// The fixed tables live in DecoderState from the first fixed block of an archive to its end.
int ReferenceFixed(DecoderState& d, ReferenceBits& s) {
  if (d.fixedLiteralTable == nullptr) {
    unsigned lengths[kLengthSymbols];
    for (unsigned i = 0; i < kLengthSymbols; ++i) lengths[i] = FixedLiteralLength(i);
    d.fixedLiteralBits = kFixedLiteralLookupBits;
    int r = BuildDecodeTables(lengths, kLengthSymbols, kPlainLiteralCount, kLengthBase, kLengthExtra,
                              &d.fixedLiteralTable, &d.fixedLiteralBits);
    if (r != kTableComplete) {
      FreeDecodeTables(d.fixedLiteralTable);
      d.fixedLiteralTable = nullptr;
      return r;
    }
    unsigned distances[kDistanceSymbols];
    for (unsigned& d : distances) d = kFixedDistanceLength;
    d.fixedDistanceBits = kFixedDistanceLookupBits;
    r = BuildDecodeTables(distances, kDistanceSymbols, 0, kDistanceBase, kDistanceExtra,
                          &d.fixedDistanceTable, &d.fixedDistanceBits);
    if (r > kTableIncomplete) {  // two unused patterns make the fixed distance code incomplete
      ReleaseFixedTables(d);
      return r;
    }
  }
  return ReferenceCodes(d, s, d.fixedLiteralTable, d.fixedDistanceTable, d.fixedLiteralBits,
                        d.fixedDistanceBits);
}

// A dynamic block: HLIT, HDIST and HCLEN, the code-length code's lengths in their fixed
// permuted order, then the literal/length and distance lengths read as one run (a repeat
// may cross from one into the other, none may run past the end). Refused: a code-length or
// literal/length code that is incomplete or empty, a distance code that is empty while the
// block may hold lengths. Every table built here is freed before returning.
int ReferenceDynamic(DecoderState& d, ReferenceBits& s) {
  if (!ReferenceNeed(d, s, 5)) return kInflateBadData;
  const unsigned nl = kPlainLiteralCount + ReferencePeek(s, 5);
  ReferenceDrop(s, 5);
  if (!ReferenceNeed(d, s, 5)) return kInflateBadData;
  const unsigned nd = 1 + ReferencePeek(s, 5);
  ReferenceDrop(s, 5);
  if (!ReferenceNeed(d, s, 4)) return kInflateBadData;
  const unsigned nb = 4 + ReferencePeek(s, 4);
  ReferenceDrop(s, 4);
  unsigned lengths[kDynamicLengths] = {};
  for (unsigned i = 0; i < nb; ++i) {
    if (!ReferenceNeed(d, s, 3)) return kInflateBadData;
    lengths[kCodeLengthOrder[i]] = ReferencePeek(s, 3);
    ReferenceDrop(s, 3);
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
  unsigned previous = 0;
  for (unsigned i = 0; i < nl + nd;) {
    if (!ReferenceNeed(d, s, bits)) {
      FreeDecodeTables(table);
      return kInflateBadData;
    }
    const DecodeEntry* e = table + ReferencePeek(s, bits);
    ReferenceDrop(s, e->bits);
    const unsigned symbol = e->value;  // op not examined: a lone 1-bit code fills both patterns
    if (symbol < 16) {
      lengths[i++] = previous = symbol;
      continue;
    }
    // 16 repeats the previous length 3..6 times; 17 and 18 repeat zero 3..10 and 11..138
    // times. A 16 before any length repeats 0.
    const uint32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    if (!ReferenceNeed(d, s, extra)) {
      FreeDecodeTables(table);
      return kInflateBadData;
    }
    const unsigned repeat = (symbol == 18 ? 11 : 3) + ReferencePeek(s, extra);
    ReferenceDrop(s, extra);
    if (symbol != 16) previous = 0;
    if (i + repeat > nl + nd) {
      FreeDecodeTables(table);
      return kInflateBadData;
    }
    for (unsigned k = 0; k < repeat; ++k) lengths[i++] = previous;
  }
  FreeDecodeTables(table);

  // Length symbols take their base and extra bits from the tables of RFC 1951, 3.2.5;
  // symbols 286 and 287 (and distances 30 and 31) get op 99 and fail when decoded.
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
  r = ReferenceCodes(d, s, literals, distances, literalBits, distanceBits);
  FreeDecodeTables(literals);
  FreeDecodeTables(distances);
  return r;
}

}  // namespace

// Decodes one member: a block header (BFINAL, then BTYPE) and its block, until the block
// marked last has ended. BTYPE 3 is kInflateBadCode. The bit buffer and window position go
// back to DecoderState on every path; only a member that decoded to its end flushes its
// last partial window, so a failed member's output ends at its last full window.
int InflateMemberReference(DecoderState& d) {
  ReferenceBits s = {0, 0, 0};
  int result = kInflateOk;
  bool last = false;
  while (!last && result == kInflateOk) {
    if (!ReferenceNeed(d, s, 1)) {
      result = kInflateBadData;
      break;
    }
    last = ReferencePeek(s, 1) != 0;
    ReferenceDrop(s, 1);
    if (!ReferenceNeed(d, s, 2)) {
      result = kInflateBadData;
      break;
    }
    const uint32_t type = ReferencePeek(s, 2);
    ReferenceDrop(s, 2);
    switch (type) {
      case 0: result = ReferenceStored(d, s); break;
      case 1: result = ReferenceFixed(d, s); break;
      case 2: result = ReferenceDynamic(d, s); break;
      default: result = kInflateBadCode; break;
    }
  }
  d.windowPos = s.windowPos;
  d.bitBuffer = s.buffer;
  d.bitCount = s.count;
  if (result != kInflateOk) return result;
  return FlushOutput(d, d.outputWindow, s.windowPos);
}
