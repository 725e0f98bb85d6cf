// Decode tables of the DEFLATE decoder: turns the code lengths of a Huffman code into a
// chain of lookup tables (a root table indexed by the first bits of a code, sub-tables for
// longer codes), and releases such a chain. The decoder itself is in inflate.cpp.
#include <cstring>

#include "unpack/engine.h"

namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMaxSymbols = 320;
constexpr int kMaxLevels = kMaxCodeLength + 1;

// Tables of one build, linked through the entry that lies just before each table.
struct TableChain {
  DecodeEntry* first;  // first table proper (the root)
  DecodeEntry* last;   // last table proper
};

// A table of 2^bits entries and its link entry, appended to the chain; nullptr when out
// of memory.
DecodeEntry* TableAllocate(TableChain* chain, unsigned bits) {
  const size_t entries = (static_cast<size_t>(1) << bits) + 1;
  DecodeEntry* block = static_cast<DecodeEntry*>(EngineAllocZeroed(entries * sizeof(DecodeEntry)));
  if (block == nullptr) return nullptr;
  block[0].next = nullptr;
  DecodeEntry* table = block + 1;
  if (chain->last != nullptr) chain->last[-1].next = table;
  if (chain->first == nullptr) chain->first = table;
  chain->last = table;
  return table;
}

// Step a: the width of the next table for codes of length k, when w bits are resolved
// before it. remaining: codes of length k not yet placed (this one included).
unsigned TableWidth(unsigned k, unsigned w, unsigned limit, unsigned remaining,
                    const unsigned* count) {
  unsigned j = k - w;
  uint32_t f = 1u << j;
  if (f > remaining) {
    f -= remaining;
    unsigned length = k;
    for (;;) {
      j += 1;
      if (j >= limit) break;
      f <<= 1;
      length += 1;
      if (f <= count[length]) break;
      f -= count[length];
    }
  }
  return j;
}

}  // namespace

void FreeDecodeTables(DecodeEntry* root) {
  DecodeEntry* table = root;
  while (table != nullptr) {
    DecodeEntry* block = table - 1;
    table = block->next;
    EngineFree(block);
  }
}

int BuildDecodeTables(const unsigned* lengths, unsigned n, unsigned plainCount,
                      const uint16_t* bases, const uint8_t* extraBits, DecodeEntry** root,
                      uint32_t* lookupBits) {
  const unsigned endOfBlockLength = n > 256 ? lengths[256] : kMaxCodeLength;
  unsigned count[kMaxCodeLength + 2] = {};
  for (unsigned i = 0; i < n; ++i) count[lengths[i]] += 1;
  *root = nullptr;
  if (count[0] == n) {
    *lookupBits = 0;
    return 0;
  }
  unsigned kmin = 1, g = kMaxCodeLength;
  while (count[kmin] == 0) ++kmin;
  while (count[g] == 0) --g;
  unsigned l = *lookupBits;
  if (l < kmin) l = kmin;
  if (l > g) l = g;

  // Completeness: patterns left at each length; the rest at length g become invalid.
  int64_t y = int64_t{1} << kmin;
  for (unsigned len = kmin; len < g; ++len) {
    y -= count[len];
    if (y < 0) return 2;
    y *= 2;
  }
  y -= count[g];
  if (y < 0) return 2;
  count[g] += static_cast<unsigned>(y);

  // Symbols sorted by length, then by symbol.
  unsigned offsets[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len < g; ++len) offsets[len + 1] = offsets[len] + count[len];
  unsigned symbols[kMaxSymbols];
  unsigned placed[kMaxCodeLength + 2];
  memcpy(placed, offsets, sizeof placed);
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] != 0) symbols[placed[lengths[i]]++] = i;
  }
  const unsigned symbolCount = n - (count[0]);  // real symbols, before the invalid patterns

  TableChain chain = {nullptr, nullptr};
  unsigned tableBits[kMaxLevels] = {};
  DecodeEntry* tables[kMaxLevels] = {};
  uint32_t patterns[kMaxLevels] = {};
  int h = -1;
  unsigned w = 0;
  uint32_t i = 0;  // the current code, bit-reversed
  unsigned nextSymbol = 0;
  DecodeEntry entry;
  memset(&entry, 0, sizeof entry);
  for (unsigned k = kmin; k <= g; ++k) {
    unsigned a = count[k];
    while (a-- > 0) {
      while (k > w + (h >= 0 ? tableBits[h] : 0)) {
        w += h >= 0 ? tableBits[h] : 0;
        h += 1;
        const unsigned limit = (g - w) < l ? (g - w) : l;
        unsigned j = TableWidth(k, w, limit, a + 1, count);
        if (w + j > endOfBlockLength && w < endOfBlockLength) j = endOfBlockLength - w;
        DecodeEntry* table = TableAllocate(&chain, j);
        if (table == nullptr) {
          FreeDecodeTables(chain.first);
          return 3;
        }
        tableBits[h] = j;
        tables[h] = table;
        if (h > 0) {
          patterns[h] = i;
          DecodeEntry link;
          memset(&link, 0, sizeof link);
          link.op = static_cast<uint8_t>(16 + j);
          link.bits = static_cast<uint8_t>(tableBits[h - 1]);
          link.next = table;
          const uint32_t index = (i & ((1u << w) - 1)) >> (w - tableBits[h - 1]);
          tables[h - 1][index] = link;
        }
      }
      // The entry for this code (op 99 keeps the value slot of the entry before).
      entry.bits = static_cast<uint8_t>(k - w);
      if (nextSymbol >= symbolCount) {
        entry.op = kOpInvalid;
      } else {
        const unsigned s = symbols[nextSymbol++];
        if (s < plainCount) {
          entry.op = s < 256 ? kOpPlain : kOpEndOfBlock;
          entry.value = static_cast<uint16_t>(s);
        } else {
          entry.op = extraBits[s - plainCount];
          entry.value = bases[s - plainCount];
        }
      }
      const uint32_t step = 1u << (k - w);
      const uint32_t size = 1u << tableBits[h];
      for (uint32_t index = i >> w; index < size; index += step) tables[h][index] = entry;
      // Next code: a k-bit bit-reversed increment.
      uint32_t bit = 1u << (k - 1);
      while (i & bit) {
        i ^= bit;
        bit >>= 1;
      }
      i ^= bit;
      while (h > 0 && (i & ((1u << w) - 1)) != patterns[h]) {
        h -= 1;
        w -= tableBits[h];
      }
    }
  }
  *root = chain.first;
  *lookupBits = tableBits[0];
  return (y != 0 && g != 1) ? 1 : 0;
}
