// The DEFLATE decoder (RFC 1951): turns one member's compressed data into its bytes in the
// 32 768-byte OutputWindow, which doubles as the sliding window, and hands each full window
// and the last partial one to FlushOutput. Tables: decode_tables.cpp.
//
// Its results must equal those of the plain table decoder (inflate_reference.cpp) on every
// input: the same bytes written, the same CRC, the same result at the same point. Two loops
// share that duty:
// - the exact loop takes input bytes one at a time from NextByte, only when a step needs
//   more bits than it holds, so the end of the member's data is met exactly where the plain
//   decoder meets it (its lookups ask for each table's whole width, not the code's length;
//   for a complete code it reads the fast table and asks for the widths the described
//   tables would have, which are then never built);
// - the fast loop runs while at least kFastInputMargin member bytes are buffered and the
//   window has room for a longest match, reads the input eight bytes at a time without a
//   branch per byte, decodes through packed one-word tables, and leaves for the exact loop
//   when either runs short, giving back the whole bytes it took and did not use. With that
//   many bytes ahead no step of one symbol can meet the end of input, and with that much
//   room no write can reach the window's end, so the two loops cannot disagree. Near the
//   window's end the same decoding goes on one symbol at a time with checked writes.
// The window stays the one ring of 32 768 bytes: positions ahead of windowPos hold the
// previous pass (or the previous member's output), which a distance may reach, so every
// write beyond a match's end is undone before the next symbol.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "unpack/deflate_format.h"
#include "unpack/engine.h"

bool InflateMayUseBmi2 = true;

namespace {

constexpr int32_t kFastInputMargin = 8;  // bytes one refill of the fast loop reads

// The decoder's working copies of windowPos, bitBuffer and bitCount, written back to
// DecoderState when the member ends, whatever the result.
struct InflateBits {
  uint64_t buffer;     // input bits not yet used, next bit at bit 0; bits above count are zero
  uint32_t count;      // valid bits in buffer (below 64)
  uint32_t windowPos;  // next write position in OutputWindow, 0 at the member's start
};

// Fetches bytes until n bits are held; false at the end of the member's input.
inline bool InflateNeed(DecoderState& d, InflateBits& s, uint32_t n) {
  assert(n <= kMaxCodeBits);
  while (s.count < n) {
    int c = NextByte(*d.input);
    if (c < 0) return false;
    s.buffer |= static_cast<uint64_t>(c) << s.count;
    s.count += 8;
  }
  return true;
}

// Uses up n held bits; zeros come in from the top, keeping the bits above the count zero.
inline void InflateDrop(InflateBits& s, uint32_t n) {
  assert(n <= s.count);
  s.buffer >>= n;
  s.count -= n;
}

// The next n held bits (n <= 16), not yet dropped.
inline uint32_t InflatePeek(const InflateBits& s, uint32_t n) {
  return static_cast<uint32_t>(s.buffer) & kMask[n];
}

// Puts one byte into the window, flushing a full window. The flush happens as the window
// fills, never later, so a writer that fails is told at the same byte in either decoder.
inline int InflatePut(DecoderState& d, InflateBits& s, unsigned char byte) {
  assert(s.windowPos < kWindowSize);
  d.outputWindow[s.windowPos++] = byte;
  if (s.windowPos == kWindowSize) {
    int r = FlushOutput(d, d.outputWindow, kWindowSize);
    if (r != 0) return r;
    s.windowPos = 0;
  }
  return kInflateOk;
}

// Copies length bytes from distance back, modulo the window, in chunks that end at the
// window's end: a chunk whose source does not overlap its destination moves as a block,
// otherwise it is copied upward so that a short distance repeats its pattern (eight bytes
// a step where the distance allows, which gives the same bytes).
int InflateCopy(DecoderState& d, uint32_t& windowPos, uint32_t length, uint32_t distance) {
  assert(windowPos < kWindowSize && length <= 258 && distance >= 1 && distance <= kWindowSize);
  if (distance > windowPos && d.predecessorUnknown) return kInflateNeedsPredecessor;
  unsigned char* window = d.outputWindow;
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
      int r = FlushOutput(d, window, kWindowSize);
      if (r != 0) return r;
      wp = 0;
    }
  }
  windowPos = wp;
  return kInflateOk;
}

// ---- the fast loop's tables ----
//
// The described tables (decode_tables.cpp) stay what the exact loop reads; the fast loop
// reads a second form of the same code, built from the same code lengths: one 32-bit entry
// per pattern, a root of kFastLiteralRoot (literal/length) or kFastDistanceRoot (distance)
// bits, and at most one sub-table hop for the longer codes. A length or distance
// entry carries its base and where its extra bits lie, so the value comes out of one lookup.
//
// Entry layout:
//   bits 0..7    bits to drop for this entry: the code's bits at this level, plus the extra
//                bits of a length or distance (a link: the root's width; invalid: the
//                code's bits, when a symbol without meaning has the pattern)
//   bits 8..11   a length or distance: the code's bits at this level, where its extra bits
//                start (bits 0..7 less these are the extra-bit count; as bits 12..15 of
//                such an entry are zero, bits 8..13 are that shift's count as they stand);
//                a link: the sub-table's width; a literal: the root's width, so that bits
//                0..15 of a literal's entry say where the next code's root index lies
//                (LiteralNext)
//   bit 12       end of block
//   bit 13       link to a sub-table, which starts at the value
//   bit 14       no symbol has this pattern (or the symbol has no meaning): invalid data
//   bits 16..30  value: the literal byte, the length or distance base, the sub-table start
//   bit 31       a literal
// Both forms decode every pattern to the same symbol, as both follow the canonical code
// of RFC 1951, 3.2.2; a pattern without a symbol is invalid in both.
constexpr uint32_t kEntryEnd = 1u << 12;
constexpr uint32_t kEntryLink = 1u << 13;
constexpr uint32_t kEntryInvalid = 1u << 14;
constexpr uint32_t kEntryLiteral = 1u << 31;
constexpr unsigned kFastLiteralRoot = 11;
constexpr unsigned kFastDistanceRoot = 8;
// Room for the root and its sub-tables. Any complete code fits (a sub-table of width w
// needs at least w + 1 codes under its prefix); a stranger, incomplete distance code that
// does not fit leaves the block to the exact loop.
constexpr unsigned kFastLiteralEntries = (1u << kFastLiteralRoot) + 1024;
constexpr unsigned kFastDistanceEntries = (1u << kFastDistanceRoot) + 768;
constexpr unsigned kMaxFastCodeLength = 15;

// Each root is always its full width (a code shorter than the root fills it with copies),
// so the fast loop masks with constants.
struct FastTables {
  uint32_t literal[kFastLiteralEntries];
  uint32_t distance[kFastDistanceEntries];
};

// The entry of one symbol whose code has codeBits bits at its level.
uint32_t FastEntry(unsigned symbol, unsigned codeBits, unsigned plainCount, const uint16_t* bases,
                   const uint8_t* extraBits) {
  if (symbol < plainCount) {
    return symbol < 256 ? kEntryLiteral | (symbol << 16) | (kFastLiteralRoot << 8) | codeBits : kEntryEnd | codeBits;
  }
  const unsigned extra = extraBits[symbol - plainCount];
  if (extra > 13) return kEntryInvalid | codeBits;  // symbols 286, 287, 30 and 31
  return (static_cast<uint32_t>(bases[symbol - plainCount]) << 16) | (codeBits << 8) | (codeBits + extra);
}

// The bits of a byte in reverse order.
struct ByteReversal {
  uint8_t value[256];
  constexpr ByteReversal() : value() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = 0;
      for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
      value[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr ByteReversal kByteReversal;

// A code of len bits (at most 16) in the order its bits arrive: codes are sent most
// significant bit first, the tables are indexed by the bits as they come.
inline uint32_t ReverseCode(uint32_t code, unsigned len) {
  const uint32_t r = (static_cast<uint32_t>(kByteReversal.value[code & 0xFF]) << 8) | kByteReversal.value[(code >> 8) & 0xFF];
  return r >> (16 - len);
}

// The lengths of a code counted by length (count[0]: the symbols without a code), its
// longest length, and its Kraft sum in units of 2^-15: kKraftComplete for a complete code,
// more for an oversubscribed one, 0 for an empty one. loneOneBit: the code is a single code
// of one bit, which the described tables accept as complete though its other pattern has
// no symbol.
constexpr uint32_t kKraftComplete = 1u << kMaxFastCodeLength;
struct CodeSum {
  unsigned count[kMaxFastCodeLength + 1];
  unsigned quarter;                           // n / 4: the lengths were counted in quarters,
  unsigned part[4][kMaxFastCodeLength + 1];   // [q * quarter, (q + 1) * quarter), the last to n
  unsigned longest;
  uint32_t kraft;
  bool loneOneBit;
};
CodeSum SumCode(const unsigned* lengths, unsigned n) {
  CodeSum sum = {};
  // The lengths are counted in four quarters side by side, so that runs of one length (the
  // usual case) do not make each increment wait for the one before it; the last quarter
  // takes what n leaves over.
  const unsigned m = n / 4;
  sum.quarter = m;
  for (unsigned i = 0; i < m; ++i) {
    assert(lengths[i] <= kMaxFastCodeLength && lengths[m + i] <= kMaxFastCodeLength &&
           lengths[2 * m + i] <= kMaxFastCodeLength && lengths[3 * m + i] <= kMaxFastCodeLength);
    ++sum.part[0][lengths[i]];
    ++sum.part[1][lengths[m + i]];
    ++sum.part[2][lengths[2 * m + i]];
    ++sum.part[3][lengths[3 * m + i]];
  }
  for (unsigned i = 4 * m; i < n; ++i) {
    assert(lengths[i] <= kMaxFastCodeLength);
    ++sum.part[3][lengths[i]];
  }
  for (unsigned len = 0; len <= kMaxFastCodeLength; ++len) {
    sum.count[len] = sum.part[0][len] + sum.part[1][len] + sum.part[2][len] + sum.part[3][len];
  }
  for (unsigned len = 1; len <= kMaxFastCodeLength; ++len) {
    sum.kraft += sum.count[len] << (kMaxFastCodeLength - len);
    if (sum.count[len] != 0) sum.longest = len;
  }
  sum.loneOneBit = sum.longest == 1 && sum.count[1] == 1;
  return sum;
}

// Builds the fast form of a code that BuildDecodeTables accepted (complete, or an
// incomplete distance code). False when it needs more room than capacity entries.
// A complete code covers every pattern of each sub-table, so only an incomplete one has
// their entries marked invalid first. sum is SumCode's of the same lengths.
bool BuildFastTable(const unsigned* lengths, unsigned n, const CodeSum& sum, unsigned plainCount,
                    const uint16_t* bases, const uint8_t* extraBits, unsigned root, uint32_t* table,
                    unsigned capacity) {
  unsigned count[kMaxFastCodeLength + 1];
  memcpy(count, sum.count, sizeof count);
  const unsigned longest = sum.longest;
  const uint32_t rootSize = 1u << root;
  const bool complete = sum.kraft == kKraftComplete;

  // The symbols by code length, in symbol order within a length (the canonical order);
  // first canonical code of each length.
  uint16_t sorted[kDynamicLengths];
  unsigned start[kMaxFastCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxFastCodeLength; ++len) start[len + 1] = start[len] + count[len];
  // Each quarter of the symbols is placed after the earlier quarters' codes of each length,
  // the four side by side (as they were counted).
  unsigned place[4][kMaxFastCodeLength + 1];
  for (unsigned len = 1; len <= kMaxFastCodeLength; ++len) {
    place[0][len] = start[len];
    for (unsigned q = 1; q < 4; ++q) place[q][len] = place[q - 1][len] + sum.part[q - 1][len];
  }
  const unsigned m = sum.quarter;
  for (unsigned i = 0; i < m; ++i) {
    for (unsigned q = 0; q < 4; ++q) {
      const unsigned symbol = q * m + i;
      if (lengths[symbol] != 0) sorted[place[q][lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
  }
  for (unsigned i = 4 * m; i < n; ++i) {
    if (lengths[i] != 0) sorted[place[3][lengths[i]]++] = static_cast<uint16_t>(i);
  }
  uint32_t next[kMaxFastCodeLength + 2] = {};
  count[0] = 0;
  uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxFastCodeLength; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  // The root grows one bit at a time: doubling it repeats every shorter code's entry at
  // its period, then each code of the new length takes its one pattern there. Patterns no
  // code reaches keep the invalid entry the root started from.
  table[0] = kEntryInvalid;
  for (unsigned len = 1; len <= root; ++len) {
    memcpy(table + (1u << (len - 1)), table, sizeof(uint32_t) << (len - 1));
    for (unsigned j = start[len]; j < start[len + 1]; ++j) {
      table[ReverseCode(next[len]++, len)] = FastEntry(sorted[j], len, plainCount, bases, extraBits);
    }
  }
  if (longest <= root) return true;
  uint16_t reversed[kDynamicLengths];
  const uint16_t* const longSymbols = sorted + start[root + 1];  // codes longer than the root
  const unsigned longCount = start[kMaxFastCodeLength + 1] - start[root + 1];
  for (unsigned j = 0; j < longCount; ++j) {
    const unsigned i = longSymbols[j];
    reversed[i] = static_cast<uint16_t>(ReverseCode(next[lengths[i]]++, lengths[i]));
  }
  // One sub-table per root pattern that longer codes share, as wide as the longest of them.
  // The root entry first collects that width, then becomes the link.
  for (unsigned j = 0; j < longCount; ++j) table[reversed[longSymbols[j]] & (rootSize - 1)] = 0;
  for (unsigned j = 0; j < longCount; ++j) {
    uint32_t& slot = table[reversed[longSymbols[j]] & (rootSize - 1)];
    slot = std::max<uint32_t>(slot, lengths[longSymbols[j]] - root);
  }
  uint32_t used = rootSize;
  for (unsigned j = 0; j < longCount; ++j) {
    uint32_t& slot = table[reversed[longSymbols[j]] & (rootSize - 1)];
    if (slot & kEntryLink) continue;
    const uint32_t size = 1u << slot;
    if (used + size > capacity) return false;
    if (!complete) {
      for (uint32_t k = 0; k < size; ++k) table[used + k] = kEntryInvalid;
    }
    slot = kEntryLink | (used << 16) | (slot << 8) | root;
    used += size;
  }
  for (unsigned j = 0; j < longCount; ++j) {
    const unsigned i = longSymbols[j];
    const unsigned len = lengths[i];
    const uint32_t r = reversed[i];
    const uint32_t link = table[r & (rootSize - 1)];
    const uint32_t start = (link >> 16) & 0x7FFF;
    const uint32_t size = 1u << ((link >> 8) & 0xF);
    const uint32_t entry = FastEntry(i, len - root, plainCount, bases, extraBits);
    for (uint32_t k = r >> root; k < size; k += 1u << (len - root)) table[start + k] = entry;
  }
  return true;
}

// Both fast tables of a block; false when either does not fit (the block then runs in the
// exact loop alone).
bool BuildFastTables(const unsigned* literalLengths, unsigned nl, const unsigned* distanceLengths, unsigned nd,
                     FastTables* t) {
  return BuildFastTable(literalLengths, nl, SumCode(literalLengths, nl), kPlainLiteralCount, kLengthBase,
                        kLengthExtra, kFastLiteralRoot, t->literal, kFastLiteralEntries) &&
         BuildFastTable(distanceLengths, nd, SumCode(distanceLengths, nd), 0, kDistanceBase, kDistanceExtra,
                        kFastDistanceRoot, t->distance, kFastDistanceEntries);
}

// Result of the fast loop: a decoder result, or "go on with the exact loop".
constexpr int kFastContinue = -1;

// The fast loop writes only while windowPos is at most this: a longest match and the 16
// bytes behind it then lie inside the window, so no write needs a bound check or a flush.
constexpr uint32_t kFastWindowLimit = kWindowSize - 258 - 16;

// Four root literals and the lookup after them fit in what one refill leaves.
static_assert(5 * kFastLiteralRoot <= 56, "the fast loop's literal run needs a narrower root");

// The value of the extra bits of a length or distance entry e, read from the buffer bb as
// it stands before e's bits are dropped: the bits below e's bits 0..7, from its code's
// bits (bits 8..13) up. With BMI2, BZHI takes the entry's low byte as its count and the
// shift its low six bits, so neither needs a step of its own.
template <bool kBmi2>
__attribute__((always_inline)) inline uint32_t ExtraValue(uint64_t bb, uint32_t e) {
  uint64_t low;
#if defined(__x86_64__)
  if (kBmi2) {
    asm("bzhiq %2, %1, %0" : "=r"(low) : "r"(bb), "r"(uint64_t{e}));
    return static_cast<uint32_t>(low >> ((e >> 8) & 63));
  }
#endif
  low = bb & ((uint64_t{1} << (e & 0xFF)) - 1);
  return static_cast<uint32_t>(low >> ((e >> 8) & 0xF));
}

// The root index of the code after a literal whose entry is e, read from the buffer bb as
// it stands before e's bits are dropped. With BMI, BEXTR takes e itself as its start (bits
// 0..7, the literal's code) and length (bits 8..15, the root's width): one step from a
// literal's entry to the next lookup instead of a shift and a mask, on the chain of
// dependent steps that bounds a run of literals.
template <bool kBmi2>
__attribute__((always_inline)) inline uint64_t LiteralNext(uint64_t bb, uint32_t e) {
#if defined(__x86_64__)
  if (kBmi2) {
    uint64_t index;
    asm("bextrq %2, %1, %0" : "=r"(index) : "r"(bb), "r"(uint64_t{e}));
    return index;
  }
#endif
  return (bb >> (e & 63)) & ((uint64_t{1} << kFastLiteralRoot) - 1);
}

// Drops the bits an entry names (its bits 0..7, always below 64) from the fast loop's
// buffer. The entry itself is the shift's count, with no step to take its low byte first:
// a 64-bit shift uses only the count's low six bits. The whole entry is taken from the
// count too: only the count's low byte is ever read (the bits it holds, at most 63), and
// that byte comes out right, as no code takes more bits than the buffer holds; the upper
// bytes are left to wrap.
#define FAST_DROP(entry)       \
  do {                         \
    bb >>= (entry) & 63;       \
    bc -= (entry);             \
  } while (0)

// Decodes symbols while at least kFastInputMargin member bytes are buffered and the window
// has room (kFastWindowLimit). Each round refills the bit buffer with one unaligned 8-byte
// load: it then holds at least 56 bits, enough for up to four literals found in the root
// (kFastLiteralRoot bits each at most), a literal through a sub-table (15 bits), or one
// length and distance with their extra bits (48 bits), and the lookup of the code that
// follows them. Bits beyond the count are the
// next input byte's, so the next refill ORs the same bits in again. On leaving for the
// exact loop it gives back the whole bytes it took but did not use.
template <bool kBmi2>
__attribute__((always_inline)) inline int InflateFastBody(DecoderState& d, InflateBits& s, const FastTables& t) {
  const unsigned char* in = d.input->readPointer;
  const unsigned char* const inLast = in + d.input->count - kFastInputMargin;  // last safe refill
  unsigned char* const window = d.outputWindow;
  const uint32_t* const literals = t.literal;
  const uint32_t* const distances = t.distance;
  constexpr uint64_t literalMask = (uint64_t{1} << kFastLiteralRoot) - 1;
  constexpr uint64_t distanceMask = (uint64_t{1} << kFastDistanceRoot) - 1;
  uint64_t bb = s.buffer;
  uint32_t bc = s.count;  // bits held: the low byte (FAST_DROP)
  uint32_t wp = s.windowPos;
  // A distance may reach past the member's start (wp) only when the window holds the member
  // before it; that changes only at a flush, which this loop never makes. As a mask, so
  // that a distance within reach is one test: distance <= (wp | reachable).
  const bool predecessorUnknown = d.predecessorUnknown;
  const uint32_t reachable = predecessorUnknown ? 0 : kWindowSize;
  int result = kFastContinue;
  // The entry of each next code is looked up as soon as the bits before it are used, ahead
  // of the refill, so that the lookup does not wait for it: a refill adds bits only above
  // the count, and as at most 48 bits are used between refills, the 64 input bits a refill
  // leaves in the buffer still hold at least 16 real ones for that lookup.
  // The next round's refill, when there is input and room for one (a continue goes there).
  const auto refill = [&]() {
    if (in > inLast || wp > kFastWindowLimit) return false;
    uint64_t word;
    memcpy(&word, in, 8);
    bb |= word << (bc & 63);
    in += 7 - ((bc >> 3) & 7);
    bc |= 56;
    return true;
  };
  refill();  // the caller saw the input and the room for it
  uint32_t e = literals[bb & literalMask];
  do {
    if (e & kEntryLiteral) {
      uint64_t at = LiteralNext<kBmi2>(bb, e);
      FAST_DROP(e);
      window[wp++] = static_cast<unsigned char>(e >> 16);
      e = literals[at];
      if (!(e & kEntryLiteral)) continue;
      at = LiteralNext<kBmi2>(bb, e);
      FAST_DROP(e);
      window[wp++] = static_cast<unsigned char>(e >> 16);
      e = literals[at];
      if (!(e & kEntryLiteral)) continue;
      at = LiteralNext<kBmi2>(bb, e);
      FAST_DROP(e);
      window[wp++] = static_cast<unsigned char>(e >> 16);
      e = literals[at];
      if (!(e & kEntryLiteral)) continue;
      at = LiteralNext<kBmi2>(bb, e);
      FAST_DROP(e);
      window[wp++] = static_cast<unsigned char>(e >> 16);
      e = literals[at];
      continue;
    }
    // A length (the usual case here) takes one test to tell from the rest.
    if (e & (kEntryLink | kEntryEnd | kEntryInvalid)) {
      if (e & kEntryLink) {
        FAST_DROP(e);
        e = literals[(e >> 16) + (bb & ((uint64_t{1} << ((e >> 8) & 0xF)) - 1))];
        if (e & kEntryLiteral) {
          FAST_DROP(e);
          window[wp++] = static_cast<unsigned char>(e >> 16);
          e = literals[bb & literalMask];
          continue;
        }
      }
      if (e & (kEntryEnd | kEntryInvalid)) {
        if (e & kEntryInvalid) {
          result = kInflateBadData;
        } else {
          FAST_DROP(e);
          result = kInflateOk;
        }
        break;
      }
    }
    // A length: its base plus the extra bits that follow the code.
    const uint32_t length = (e >> 16) + ExtraValue<kBmi2>(bb, e);
    FAST_DROP(e);
    e = distances[bb & distanceMask];
    if (e & kEntryLink) {
      FAST_DROP(e);
      e = distances[(e >> 16) + (bb & ((uint64_t{1} << ((e >> 8) & 0xF)) - 1))];
    }
    if (e & kEntryInvalid) {
      result = kInflateBadData;
      break;
    }
    const uint32_t distance = (e >> 16) + ExtraValue<kBmi2>(bb, e);
    FAST_DROP(e);
    // The next code's entry, looked up before the copy: the copy's branches (its kind, the
    // end of a long match) may be mispredicted, and this lookup, ahead of them in program
    // order, survives that. The empty asm keeps the compiler from moving it into each
    // branch.
    uint32_t next = literals[bb & literalMask];
    asm("" : "+r"(next));
    assert((bc & 0xFF) < 64 && length >= 3 && length <= 258 && distance >= 1 && distance <= kWindowSize);

    // The copy may write up to 15 bytes past the match's end, in chunks. Those bytes are
    // still the window's history (a later distance may reach them), so they are saved
    // first and put back after.
    unsigned char* to = window + wp;
    unsigned char* const end = to + length;
    // A source at least a chunk away moves in 16-byte chunks, whether it lies before the
    // match in this pass over the window or in the previous pass ahead of it: a chunk never
    // reads what the same chunk writes, and a source ahead is read before anything writes
    // there. One test covers both, so that which pass a distance reaches costs no branch
    // that guesses wrong; a source ahead must not run past the window's end (the careful
    // copy takes that) and needs the member before this one.
    const uint32_t source = (wp - distance) & (kWindowSize - 1);
    if (distance >= 16 && source + length + 16 <= kWindowSize && distance <= (wp | reachable)) {
      const unsigned char* from = window + source;
      unsigned char kept[16];
      memcpy(kept, end, 16);
      do {
        // Through a register: a source ahead may lie less than a chunk from the match.
        unsigned char chunk[16];
        memcpy(chunk, from, 16);
        memcpy(to, chunk, 16);
        to += 16;
        from += 16;
      } while (to < end);
      memcpy(end, kept, 16);
      wp += length;
      e = next;
      continue;
    }
    if (distance <= wp) {
      // The source lies less than a chunk before the match: it repeats its pattern, as the
      // byte-wise rule (each byte equals the one distance back) requires.
      const unsigned char* from = to - distance;
      unsigned char kept[16];
      memcpy(kept, end, 16);
      if (distance >= 8) {
        do {
          memcpy(to, from, 8);
          to += 8;
          from += 8;
        } while (to < end);
      } else {
        // A pattern of distance bytes: its first eight bytes are made, then stored again
        // every step bytes, step being the largest multiple of the distance up to eight.
        uint64_t pattern;
        if (distance == 1) {
          pattern = from[0] * uint64_t{0x0101010101010101};
        } else if (distance == 2) {
          uint16_t pair;
          memcpy(&pair, from, 2);
          pattern = pair * uint64_t{0x0001000100010001};
        } else if (distance == 4) {
          uint32_t quad;
          memcpy(&quad, from, 4);
          pattern = quad * uint64_t{0x0000000100000001};
        } else {
          // Distances 3, 5, 6 and 7: the distance bytes of one word, repeated by shifts (the
          // word's bytes at and past the match are not part of the pattern and are masked).
          uint64_t word;
          memcpy(&word, from, 8);
          const uint32_t shift = 8 * distance;
          word &= (uint64_t{1} << shift) - 1;
          pattern = word | word << shift;
          if (distance == 3) pattern |= word << 48;
        }
        static constexpr uint8_t kPatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};  // 8 - 8 % distance
        const uint32_t step = kPatternStep[distance];
        do {
          memcpy(to, &pattern, 8);
          to += step;
        } while (to < end);
      }
      memcpy(end, kept, 16);
      wp += length;
      e = next;
      continue;
    }
    // The source lies in the window's previous pass (or the earlier member's output) and
    // reaches the window's end or lies close ahead of the match: the careful copy takes it.
    if (predecessorUnknown) {
      result = kInflateNeedsPredecessor;
      break;
    }
    uint32_t pos = wp;  // a copy, so that wp itself stays in a register
    const int r = InflateCopy(d, pos, length, distance);
    wp = pos;
    if (r != 0) {
      result = r;
      break;
    }
    e = next;
  } while (refill());
#undef FAST_DROP
  // Give back whole unused bytes; clear the bits above the count, which the next refill
  // or the exact loop expects to be zero.
  bc &= 0xFF;  // the count itself, without what FAST_DROP left above it
  assert(bc < 64);
  in -= bc >> 3;
  bc &= 7;
  bb &= (uint64_t{1} << bc) - 1;
  d.input->count = static_cast<int32_t>(inLast + kFastInputMargin - in);
  d.input->readPointer = const_cast<unsigned char*>(in);
  s.buffer = bb;
  s.count = bc;
  s.windowPos = wp;
  return result;
}

// The fast loop is built for any x86-64 (InflateFastCodes) and for processors with BMI and
// BMI2, whose shifts by a register count (SHRX, SHLX), bit clears (BZHI) and bit-field
// extracts (BEXTR) shorten the chain from one table entry to the next lookup; the
// processor is asked once, at the first call.
#if defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) int InflateFastBmi2(DecoderState& d, InflateBits& s, const FastTables& t) {
  return InflateFastBody<true>(d, s, t);
}
#endif

int InflateFastCodes(DecoderState& d, InflateBits& s, const FastTables& t) {
#if defined(__x86_64__)
  static const bool bmi2 = __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0;
  if (bmi2 && InflateMayUseBmi2) return InflateFastBmi2(d, s, t);
#endif
  return InflateFastBody<false>(d, s, t);
}

// ---- the exact loop ----
//
// The exact loop reads each code as the plain decoder reads it through the described
// tables: it asks for the root's width, then for each sub-table's width on the code's way,
// taking input bytes only then. For a complete code (every pattern has a symbol) those
// tables need not be built: the widths they would have come from MeasureDecodeTables, and
// the symbol from the fast table. Any other code (incomplete, empty, a lone code of one
// bit) is read through its described tables.
struct ExactCode {
  const DecodeEntry* table;  // the described tables, or nullptr when measured
  uint32_t bits;             // the described root's width (built or measured)
  bool measured;             // read through fast with the widths below
  bool ready;                // need has been measured (on the first read of a code longer than the root)
  const uint32_t* fast;      // the fast table of the code (root kFastLiteralRoot or kFastDistanceRoot)
  unsigned fastRoot;
  const unsigned* lengths;   // the code's lengths, n of them, and the root width asked for
  unsigned n;
  uint32_t lookupBits;
  uint16_t first[kMaxFastCodeLength + 1];  // first canonical code of each length
  uint16_t index[kMaxFastCodeLength + 1];  // its place among all codes in canonical order
  uint8_t need[kLengthSymbols];            // bits asked for before each code's entry is reached
};

// An ExactCode read through described tables (which may be empty: table nullptr, bits 0).
void ExactDescribed(ExactCode* c, const DecodeEntry* table, uint32_t bits) {
  c->table = table;
  c->bits = bits;
  c->measured = false;
}

// An ExactCode for a complete code, read through its fast table; lengths must stay valid
// while it is used. rootBits: the described root's width (MeasureRootWidth's).
void ExactMeasured(ExactCode* c, const unsigned* lengths, unsigned n, uint32_t lookupBits, uint32_t rootBits,
                   const uint32_t* fast, unsigned fastRoot) {
  c->table = nullptr;
  c->bits = rootBits;
  c->measured = true;
  c->ready = false;
  c->fast = fast;
  c->fastRoot = fastRoot;
  c->lengths = lengths;
  c->n = n;
  c->lookupBits = lookupBits;
}

// Measures what an ExactCode from ExactMeasured reads by.
void ExactMeasure(ExactCode* c) {
  const unsigned* lengths = c->lengths;
  const unsigned n = c->n;
  unsigned count[kMaxFastCodeLength + 1] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t code = 0, index = 0;
  for (unsigned len = 1; len <= kMaxFastCodeLength; ++len) {
    code = (code + count[len - 1]) << 1;
    index += count[len - 1];
    c->first[len] = static_cast<uint16_t>(code);
    c->index[len] = static_cast<uint16_t>(index);
  }
  uint32_t rootBits = 0;
  MeasureDecodeTables(lengths, n, c->lookupBits, c->need, &rootBits);
  assert(rootBits == c->bits);
  c->ready = true;
}

// Reads one code by the plain decoder's rules. On success *op and *value are those of the
// described entry (0..13: a length or distance base with op extra bits; kOpEndOfBlock;
// kOpPlain: a literal); false at the end of input or for a pattern or symbol without
// meaning.
bool ExactRead(DecoderState& d, InflateBits& s, ExactCode& c, uint32_t* op, uint32_t* value) {
  if (!InflateNeed(d, s, c.bits)) return false;
  if (!c.measured) {
    const DecodeEntry* e = c.table + InflatePeek(s, c.bits);
    while (e->op > kOpPlain) {
      if (e->op == kOpInvalid) return false;
      InflateDrop(s, e->bits);
      const uint32_t more = e->op - 16u;
      if (!InflateNeed(d, s, more)) return false;
      e = e->next + InflatePeek(s, more);
    }
    InflateDrop(s, e->bits);
    *op = e->op;
    *value = e->value;
    return true;
  }
  // The code's length is known once the held bits cover it; before that the code is longer
  // than what is held, and so is what the plain decoder asks for: one more byte.
  uint32_t e, length;
  for (;;) {
    e = c.fast[s.buffer & ((uint64_t{1} << c.fastRoot) - 1)];
    length = 0;
    if (e & kEntryLink) {
      length = c.fastRoot;
      e = c.fast[(e >> 16) + ((s.buffer >> c.fastRoot) & kMask[(e >> 8) & 0xF])];
    }
    length += e & (kEntryLiteral | kEntryEnd | kEntryInvalid) ? e & 0xFF : (e >> 8) & 0xF;
    if (length <= s.count) break;
    const int byte = NextByte(*d.input);
    if (byte < 0) return false;
    s.buffer |= static_cast<uint64_t>(byte) << s.count;
    s.count += 8;
  }
  // A code below the root asks for the widths of the tables on its way. The end-of-block
  // code's table ends at its length (BuildDecodeTables), so it asks for no more bits than
  // the code has, and those are held: no need to measure for it.
  if (length > c.bits && !(e & kEntryEnd)) {
    if (!c.ready) ExactMeasure(&c);
    const uint32_t code = ReverseCode(static_cast<uint32_t>(s.buffer) & kMask[length], length);
    if (!InflateNeed(d, s, c.need[c.index[length] + (code - c.first[length])])) return false;
  }
  if (e & kEntryInvalid) return false;
  InflateDrop(s, length);
  if (e & kEntryLiteral) {
    *op = kOpPlain;
    *value = (e >> 16) & 0xFF;
  } else if (e & kEntryEnd) {
    *op = kOpEndOfBlock;
    *value = kEndOfBlockSymbol;
  } else {
    *op = (e & 0xFF) - ((e >> 8) & 0xF);
    *value = (e >> 16) & 0x7FFF;
  }
  return true;
}

// One symbol by the exact rules: 0 go on, kOpEndOfBlock at the end of the block, 1 invalid
// or end of input. A window flush made while storing the symbol reports through
// *flushResult (0, or FlushOutput's nonzero result, which stops the decoder).
int InflateSlowSymbol(DecoderState& d, InflateBits& s, ExactCode& lengthCode, ExactCode& distanceCode, int* flushResult) {
  uint32_t op, value;
  if (!ExactRead(d, s, lengthCode, &op, &value)) return kInflateBadData;
  if (op == kOpPlain) {
    *flushResult = InflatePut(d, s, static_cast<unsigned char>(value));
    return kInflateOk;
  }
  if (op == kOpEndOfBlock) return kOpEndOfBlock;
  if (!InflateNeed(d, s, op)) return kInflateBadData;
  const uint32_t length = value + InflatePeek(s, op);
  InflateDrop(s, op);
  if (!ExactRead(d, s, distanceCode, &op, &value)) return kInflateBadData;
  if (!InflateNeed(d, s, op)) return kInflateBadData;
  const uint32_t distance = value + InflatePeek(s, op);
  InflateDrop(s, op);
  *flushResult = InflateCopy(d, s.windowPos, length, distance);
  return kInflateOk;
}

// One symbol through the fast tables with every write checked, for the stretch near the
// window's end that the fast loop leaves (a write may reach the end: the window is flushed
// there and writing goes on at its start). Needs kFastInputMargin bytes buffered, like the
// fast loop, and so meets the end of input nowhere the exact loop would. 0 go on,
// kOpEndOfBlock, 1 invalid, or FlushOutput's result.
int InflateCarefulSymbol(DecoderState& d, InflateBits& s, const FastTables& t) {
  const unsigned char* in = d.input->readPointer;
  uint64_t word;
  memcpy(&word, in, 8);
  uint64_t bb = s.buffer | word << s.count;
  in += (63 - s.count) >> 3;
  uint32_t bc = s.count | 56;
  enum { kLiteral, kMatch, kEnd, kInvalid } kind = kLiteral;
  uint32_t length = 0, distance = 0;  // a literal's byte is in length
  uint32_t e = t.literal[bb & ((uint64_t{1} << kFastLiteralRoot) - 1)];
  if (e & kEntryLink) {
    bb >>= e & 0xFF;
    bc -= e & 0xFF;
    e = t.literal[(e >> 16) + (bb & kMask[(e >> 8) & 0xF])];
  }
  if (e & kEntryLiteral) {
    bb >>= e & 0xFF;
    bc -= e & 0xFF;
    length = (e >> 16) & 0xFF;
  } else if (e & kEntryInvalid) {
    kind = kInvalid;
  } else if (e & kEntryEnd) {
    bb >>= e & 0xFF;
    bc -= e & 0xFF;
    kind = kEnd;
  } else {
    uint32_t total = e & 0xFF;
    length = (e >> 16) + ExtraValue<false>(bb, e);
    bb >>= total;
    bc -= total;
    e = t.distance[bb & ((uint64_t{1} << kFastDistanceRoot) - 1)];
    if (e & kEntryLink) {
      bb >>= e & 0xFF;
      bc -= e & 0xFF;
      e = t.distance[(e >> 16) + (bb & kMask[(e >> 8) & 0xF])];
    }
    if (e & kEntryInvalid) {
      kind = kInvalid;
    } else {
      total = e & 0xFF;
      distance = (e >> 16) + ExtraValue<false>(bb, e);
      bb >>= total;
      bc -= total;
      kind = kMatch;
    }
  }
  in -= bc >> 3;
  bc &= 7;
  d.input->count -= static_cast<int32_t>(in - d.input->readPointer);
  d.input->readPointer = const_cast<unsigned char*>(in);
  s.buffer = bb & ((uint64_t{1} << bc) - 1);
  s.count = bc;
  switch (kind) {
    case kLiteral: return InflatePut(d, s, static_cast<unsigned char>(length));
    case kMatch: return InflateCopy(d, s.windowPos, length, distance);
    case kEnd: return kOpEndOfBlock;
    default: return kInflateBadData;
  }
}

// Decodes one compressed block's symbols up to its end-of-block code. The fast loop takes
// the stretch where enough input is buffered and the window has room, the careful symbol
// the last bytes before the window's end; the exact loop takes one symbol at a time where
// little input is buffered (and a whole block whose fast tables did not fit: fast is
// nullptr), so that every result and every failure point is the plain decoder's.
// kInflateOk at the end of the block, else the first failure (bad data, or FlushOutput's).
int DecodeCodes(DecoderState& d, InflateBits& s, ExactCode& lengthCode, ExactCode& distanceCode, const FastTables* fast) {
  for (;;) {
    if (fast != nullptr && d.input->count >= kFastInputMargin) {
      int r;
      if (s.windowPos <= kFastWindowLimit) {
        r = InflateFastCodes(d, s, *fast);
        if (r == kFastContinue) continue;
        return r;
      }
      r = InflateCarefulSymbol(d, s, *fast);
      if (r == kOpEndOfBlock) return kInflateOk;
      if (r != 0) return r;
      continue;
    }
    int flushResult = 0;
    int r = InflateSlowSymbol(d, s, lengthCode, distanceCode, &flushResult);
    if (flushResult != 0) return flushResult;
    if (r == kOpEndOfBlock) return kInflateOk;
    if (r != 0) return r;
  }
}

// A stored block: drops the bits up to the next byte boundary, checks LEN against its
// one's complement NLEN, then copies LEN bytes. Bytes already held in the bit buffer are
// used first, so that no input byte is skipped or read twice; the rest is copied in runs
// that end at the window's end, where the window is flushed.
int InflateStoredBlock(DecoderState& d, InflateBits& s) {
  InflateDrop(s, s.count % 8);
  if (!InflateNeed(d, s, 16)) return kInflateBadData;
  const uint32_t length = InflatePeek(s, 16);
  InflateDrop(s, 16);
  if (!InflateNeed(d, s, 16)) return kInflateBadData;
  if (InflatePeek(s, 16) != (~length & 0xFFFF)) return kInflateBadData;
  InflateDrop(s, 16);
  uint32_t left = length;
  while (left > 0 && s.count >= 8) {
    int r = InflatePut(d, s, static_cast<unsigned char>(InflatePeek(s, 8)));
    InflateDrop(s, 8);
    if (r != 0) return r;
    --left;
  }
  // Whole bytes straight from the input.
  while (left > 0) {
    if (d.input->count > 0) {
      uint32_t take = std::min<uint32_t>(left, static_cast<uint32_t>(d.input->count));
      take = std::min<uint32_t>(take, kWindowSize - s.windowPos);
      memcpy(d.outputWindow + s.windowPos, d.input->readPointer, take);
      d.input->readPointer += take;
      d.input->count -= static_cast<int32_t>(take);
      s.windowPos += take;
      left -= take;
      if (s.windowPos == kWindowSize) {
        int r = FlushOutput(d, d.outputWindow, kWindowSize);
        if (r != 0) return r;
        s.windowPos = 0;
      }
      continue;
    }
    int c = NextByte(*d.input);
    if (c < 0) return kInflateBadData;
    int r = InflatePut(d, s, static_cast<unsigned char>(c));
    if (r != 0) return r;
    --left;
  }
  return kInflateOk;
}

// The fast form of the fixed code, made once and never changed (it is no engine memory).
const FastTables& FixedFastTables(void) {
  static const FastTables* const tables = [] {
    static FastTables t;
    unsigned lengths[kLengthSymbols];
    for (unsigned i = 0; i < kLengthSymbols; ++i) lengths[i] = FixedLiteralLength(i);
    unsigned distances[kDistanceSymbols];
    for (unsigned& d : distances) d = kFixedDistanceLength;
    const bool fits = BuildFastTables(lengths, kLengthSymbols, distances, kDistanceSymbols, &t);
    assert(fits);
    (void)fits;
    return &t;
  }();
  return *tables;
}

// The fixed tables are built on the first fixed block of an archive and kept in DecoderState
// until ReleaseFixedTables; both decoders share them.
int DecodeFixedBlock(DecoderState& d, InflateBits& s) {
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
  ExactCode literal, distance;
  ExactDescribed(&literal, d.fixedLiteralTable, d.fixedLiteralBits);
  ExactDescribed(&distance, d.fixedDistanceTable, d.fixedDistanceBits);
  return DecodeCodes(d, s, literal, distance, &FixedFastTables());
}

// The code-length code as one flat table, checked as BuildDecodeTables checks it and with
// its results: oversubscribed kInflateBadCode, incomplete or empty kInflateBadData. Its codes
// have at most 7 bits, and a complete code's described root is as wide as its longest code,
// with no sub-tables; a lone code of one bit decodes both patterns to its symbol, as the
// described entry for the unused pattern keeps the symbol of the entry before it.
struct CodeLengthEntry {
  uint8_t symbol;
  uint8_t bits;
};
int BuildCodeLengthTable(const unsigned* lengths, CodeLengthEntry* table, uint32_t* bits) {
  const CodeSum sum = SumCode(lengths, kCodeLengthSymbols);
  if (sum.kraft > kKraftComplete) return kInflateBadCode;
  if (sum.kraft != kKraftComplete && !sum.loneOneBit) return kInflateBadData;
  unsigned count[8];
  memcpy(count, sum.count, sizeof count);
  const unsigned longest = sum.longest;
  assert(longest <= 7);
  count[0] = 0;
  uint32_t next[8] = {};
  uint32_t code = 0;
  for (unsigned len = 1; len <= 7; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  const uint32_t size = 1u << longest;
  for (unsigned i = 0; i < kCodeLengthSymbols; ++i) {
    const unsigned len = lengths[i];
    if (len == 0) continue;
    const CodeLengthEntry entry = {static_cast<uint8_t>(i), static_cast<uint8_t>(len)};
    if (sum.loneOneBit) {
      table[0] = table[1] = entry;
      break;
    }
    for (uint32_t k = ReverseCode(next[len]++, len); k < size; k += 1u << len) table[k] = entry;
  }
  *bits = longest;
  return kInflateOk;
}

// The repeat codes of the code-length code, symbols 16, 17 and 18: the bits of the count
// that follows, the count's base, and whether the previous length (else zero) is repeated.
struct RepeatCode {
  uint32_t bits;
  unsigned base;
  bool repeatsPrevious;
};
constexpr RepeatCode kRepeatCodes[3] = {{2, 3, true}, {3, 3, false}, {7, 11, false}};

// Reads the code lengths of a dynamic block with the code-length code. 0, or 1 for the
// end of input or a repeat past the end. previous is the length before the first (0 for
// none), which a first repeat code repeats.
inline int InflateReadLengthsWith(DecoderState& d, InflateBits& s, const CodeLengthEntry* table, uint32_t bits, unsigned* lengths,
                                  unsigned total, unsigned previous) {
  unsigned i = 0;
  while (i < total) {
    if (!InflateNeed(d, s, bits)) return kInflateBadData;
    const CodeLengthEntry e = table[InflatePeek(s, bits)];
    InflateDrop(s, e.bits);
    const unsigned symbol = e.symbol;
    if (symbol < 16) {
      lengths[i++] = symbol;
      previous = symbol;
      continue;
    }
    if (symbol > 18) return kInflateBadData;
    const RepeatCode& code = kRepeatCodes[symbol - 16];
    if (!InflateNeed(d, s, code.bits)) return kInflateBadData;
    unsigned repeat = code.base + InflatePeek(s, code.bits);
    InflateDrop(s, code.bits);
    const unsigned fill = code.repeatsPrevious ? previous : 0;
    previous = fill;
    if (i + repeat > total) return kInflateBadData;
    while (repeat-- > 0) lengths[i++] = fill;
  }
  return kInflateOk;
}

// The same while at least kFastInputMargin bytes are buffered, as the fast loop reads: one
// unaligned 8-byte load leaves at least 56 bits, enough for three code-length codes with
// their repeat bits (14 bits each at most). It stops where fewer bytes are buffered, giving
// back the whole bytes it took but did not use; *at is the next length to read (and where
// it starts). 0, or 1 for a repeat past the end.
int InflateReadLengthsFast(DecoderState& d, InflateBits& s, const CodeLengthEntry* table, uint32_t bits,
                           unsigned* lengths, unsigned total, unsigned* at) {
  const unsigned char* in = d.input->readPointer;
  const unsigned char* const inLast = in + d.input->count - kFastInputMargin;
  const uint64_t mask = kMask[bits];
  uint64_t bb = s.buffer;
  uint32_t bc = s.count;
  unsigned i = *at;
  unsigned previous = i > 0 ? lengths[i - 1] : 0;
  int result = kInflateOk;
  while (i < total && in <= inLast) {
    uint64_t word;
    memcpy(&word, in, 8);
    bb |= word << bc;
    in += (63 - bc) >> 3;
    bc |= 56;
    for (int k = 0; k < 3 && i < total; ++k) {
      const CodeLengthEntry e = table[bb & mask];
      bb >>= e.bits;
      bc -= e.bits;
      const unsigned symbol = e.symbol;
      if (symbol < 16) {
        lengths[i++] = previous = symbol;
        continue;
      }
      assert(symbol <= 18);  // the code-length code has no other symbols
      const RepeatCode& code = kRepeatCodes[symbol - 16];
      unsigned repeat = code.base + static_cast<unsigned>(bb & kMask[code.bits]);
      bb >>= code.bits;
      bc -= code.bits;
      const unsigned fill = code.repeatsPrevious ? previous : 0;
      previous = fill;
      if (i + repeat > total) {
        result = kInflateBadData;
        break;
      }
      while (repeat-- > 0) lengths[i++] = fill;
    }
    if (result != kInflateOk) break;
  }
  in -= bc >> 3;
  bc &= 7;
  d.input->count = static_cast<int32_t>(inLast + kFastInputMargin - in);
  d.input->readPointer = const_cast<unsigned char*>(in);
  s.buffer = bb & ((uint64_t{1} << bc) - 1);
  s.count = bc;
  *at = i;
  return result;
}

// The same on a copy of the bit state, which the compiler keeps in registers (the state
// itself might be reached through the engine's input calls): the buffered stretch first,
// then the rest one byte at a time.
int InflateReadLengths(DecoderState& d, InflateBits& s, const CodeLengthEntry* table, uint32_t bits, unsigned* lengths,
                       unsigned total) {
  InflateBits local = s;
  unsigned at = 0;
  int r = kInflateOk;
  if (d.input->count >= kFastInputMargin) r = InflateReadLengthsFast(d, local, table, bits, lengths, total, &at);
  if (r == kInflateOk && at < total) {
    r = InflateReadLengthsWith(d, local, table, bits, lengths + at, total - at, at > 0 ? lengths[at - 1] : 0);
  }
  s = local;
  return r;
}

// A dynamic block: HLIT, HDIST and HCLEN, the code-length code in its fixed permuted
// order, then the literal/length and distance code lengths read as one run (a repeat may
// cross from one into the other). A code-length or literal code that is incomplete or
// empty is refused; a distance code may be empty only when the block holds no lengths.
// Codes are checked in the order, and with the results, of building their tables.
// Every table built here is freed before returning, whatever the result.
int DecodeDynamicBlock(DecoderState& d, InflateBits& s) {
  if (!InflateNeed(d, s, 5)) return kInflateBadData;
  const unsigned nl = kPlainLiteralCount + InflatePeek(s, 5);
  InflateDrop(s, 5);
  if (!InflateNeed(d, s, 5)) return kInflateBadData;
  const unsigned nd = 1 + InflatePeek(s, 5);
  InflateDrop(s, 5);
  if (!InflateNeed(d, s, 4)) return kInflateBadData;
  const unsigned nb = 4 + InflatePeek(s, 4);
  InflateDrop(s, 4);
  unsigned codeLengths[kCodeLengthSymbols] = {};
  for (unsigned i = 0; i < nb; ++i) {
    if (!InflateNeed(d, s, 3)) return kInflateBadData;
    codeLengths[kCodeLengthOrder[i]] = InflatePeek(s, 3);
    InflateDrop(s, 3);
  }
  CodeLengthEntry table[1u << 7];
  uint32_t bits = 0;
  int r = BuildCodeLengthTable(codeLengths, table, &bits);
  if (r != kInflateOk) return r;
  unsigned lengths[kDynamicLengths];  // InflateReadLengths sets the first nl + nd, all that are read
  r = InflateReadLengths(d, s, table, bits, lengths, nl + nd);
  if (r != 0) return r;

  // The literal/length and distance codes are checked as BuildDecodeTables checks them, with
  // the same results; only a code that is not complete has its described tables built.
  const CodeSum literalSum = SumCode(lengths, nl);
  if (literalSum.kraft > kKraftComplete) return kInflateBadCode;  // oversubscribed
  const bool literalComplete = literalSum.kraft == kKraftComplete;
  if (!literalComplete && !literalSum.loneOneBit) return kInflateBadData;  // incomplete or empty
  const CodeSum distanceSum = SumCode(lengths + nl, nd);
  if (distanceSum.kraft > kKraftComplete) return kInflateBadCode;
  if (distanceSum.kraft == 0 && nl != kPlainLiteralCount) return kInflateBadData;  // empty, yet lengths may come
  const bool distanceComplete = distanceSum.kraft == kKraftComplete;

  FastTables fast;
  const bool literalFits = BuildFastTable(lengths, nl, literalSum, kPlainLiteralCount, kLengthBase, kLengthExtra,
                                          kFastLiteralRoot, fast.literal, kFastLiteralEntries);
  const bool distanceFits = BuildFastTable(lengths + nl, nd, distanceSum, 0, kDistanceBase, kDistanceExtra,
                                           kFastDistanceRoot, fast.distance, kFastDistanceEntries);
  DecodeEntry* literals = nullptr;
  DecodeEntry* distances = nullptr;
  ExactCode literal, distance;
  if (literalComplete && literalFits) {
    const uint32_t rootBits =
        MeasureRootWidth(literalSum.count, literalSum.longest, lengths[kEndOfBlockSymbol], kLiteralLookupBits);
    ExactMeasured(&literal, lengths, nl, kLiteralLookupBits, rootBits, fast.literal, kFastLiteralRoot);
  } else {
    uint32_t bits = kLiteralLookupBits;
    r = BuildDecodeTables(lengths, nl, kPlainLiteralCount, kLengthBase, kLengthExtra, &literals, &bits);
    if (r != kTableComplete) {  // no memory; the checks above leave nothing else
      FreeDecodeTables(literals);
      return r;
    }
    ExactDescribed(&literal, literals, bits);
  }
  if (distanceComplete && distanceFits) {
    // A distance code has no end-of-block symbol: no length above 15 limits its root.
    const uint32_t rootBits = MeasureRootWidth(distanceSum.count, distanceSum.longest, 16, kDistanceLookupBits);
    ExactMeasured(&distance, lengths + nl, nd, kDistanceLookupBits, rootBits, fast.distance, kFastDistanceRoot);
  } else {
    uint32_t bits = kDistanceLookupBits;
    r = BuildDecodeTables(lengths + nl, nd, 0, kDistanceBase, kDistanceExtra, &distances, &bits);
    if (r > kTableIncomplete) {
      FreeDecodeTables(literals);
      FreeDecodeTables(distances);
      return r;
    }
    ExactDescribed(&distance, distances, bits);
  }
  r = DecodeCodes(d, s, literal, distance, literalFits && distanceFits ? &fast : nullptr);
  FreeDecodeTables(literals);
  FreeDecodeTables(distances);
  return r;
}

}  // namespace

// Frees the fixed tables that DecodeFixedBlock keeps for the archive; safe to call twice.
int ReleaseFixedTables(DecoderState& d) {
  if (d.fixedLiteralTable != nullptr) {
    FreeDecodeTables(d.fixedLiteralTable);
    FreeDecodeTables(d.fixedDistanceTable);
  }
  d.fixedLiteralTable = nullptr;
  d.fixedDistanceTable = nullptr;
  return kInflateOk;
}

// Decodes one member: block after block until the one marked last. The bit buffer and the
// window position are written back to DecoderState on every path; on success the last
// partial window is flushed.
int InflateMember(DecoderState& d) {
  InflateBits s = {0, 0, 0};
  int result = kInflateOk;
  bool last = false;
  while (!last && result == 0) {
    if (!InflateNeed(d, s, 1)) {
      result = kInflateBadData;
      break;
    }
    last = InflatePeek(s, 1) != 0;
    InflateDrop(s, 1);
    if (!InflateNeed(d, s, 2)) {
      result = kInflateBadData;
      break;
    }
    const uint32_t type = InflatePeek(s, 2);
    InflateDrop(s, 2);
    switch (type) {
      case 0: result = InflateStoredBlock(d, s); break;
      case 1: result = DecodeFixedBlock(d, s); break;
      case 2: result = DecodeDynamicBlock(d, s); break;
      default: result = kInflateBadCode; break;
    }
  }
  d.windowPos = s.windowPos;
  d.bitBuffer = s.buffer;
  d.bitCount = s.count;
  if (result != 0) return result;
  return FlushOutput(d, d.outputWindow, s.windowPos);
}
