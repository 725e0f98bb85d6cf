// Decode tables of the DEFLATE decoder: turns the code lengths of a Huffman code into a
// chain of lookup tables (a root table indexed by the first bits of a code, sub-tables for
// longer codes), and releases such a chain. The decoder itself is in inflate.cpp.
#include <cassert>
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

// The width of the next table for codes of length k, when w bits are resolved before it:
// start at k - w and widen while the patterns left at the next length outnumber the codes of
// that length, up to limit. remaining: codes of length k not yet placed (this one included).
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

// Frees a whole chain from its root (nullptr allowed): each table's link entry, just before
// the table, names the next one, so no table is reached twice.
void FreeDecodeTables(DecodeEntry* root) {
  DecodeEntry* table = root;
  while (table != nullptr) {
    DecodeEntry* block = table - 1;
    table = block->next;
    EngineFree(block);
  }
}

namespace {

// The code being turned into tables, as the build steps share it.
struct CodeShape {
  unsigned count[kMaxCodeLength + 2];  // codes of each length; count[g] grows by the unused patterns
  unsigned shortest;                   // kmin: the shortest nonzero length
  unsigned longest;                    // g: the longest nonzero length
  int64_t unused;                      // patterns at the longest length that have no symbol
};

// Counts the codes of each length. False when every length is 0 (no code at all).
bool TableCountLengths(const unsigned* lengths, unsigned n, CodeShape* shape) {
  memset(shape->count, 0, sizeof shape->count);
  for (unsigned i = 0; i < n; ++i) {
    assert(lengths[i] <= kMaxCodeLength);
    shape->count[lengths[i]] += 1;
  }
  if (shape->count[0] == n) return false;
  shape->shortest = 1;
  shape->longest = kMaxCodeLength;
  while (shape->count[shape->shortest] == 0) ++shape->shortest;
  while (shape->count[shape->longest] == 0) --shape->longest;
  return true;
}

// Kraft check from the shortest length down: false when the code is oversubscribed.
// Otherwise the patterns left over at the longest length are counted there as codes without
// a symbol, so that every bit pattern reaches an entry (op 99 for those).
bool TableCheckCompleteness(CodeShape* shape) {
  int64_t left = int64_t{1} << shape->shortest;
  for (unsigned length = shape->shortest; length < shape->longest; ++length) {
    left -= shape->count[length];
    if (left < 0) return false;
    left *= 2;
  }
  left -= shape->count[shape->longest];
  if (left < 0) return false;
  shape->unused = left;
  shape->count[shape->longest] += static_cast<unsigned>(left);
  return true;
}

// The symbols that have a code, sorted by length and by symbol within one length (the
// canonical order of RFC 1951). Returns how many there are.
unsigned TableSortSymbols(const unsigned* lengths, unsigned n, const CodeShape& shape, unsigned* symbols) {
  unsigned next[kMaxCodeLength + 2] = {};
  for (unsigned length = 1; length < shape.longest; ++length) next[length + 1] = next[length] + shape.count[length];
  unsigned placed = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] != 0) {
      symbols[next[lengths[i]]++] = i;
      ++placed;
    }
  }
  return placed;
}

// The entry of one code: a plain symbol (a literal, the end of block, or any symbol of a
// code whose symbols are all plain), a length or distance with its base and extra bits, or,
// past the last real symbol, op 99 keeping the value slot of the entry made before.
void TableMakeEntry(DecodeEntry* entry, unsigned bits, const unsigned* symbol, unsigned plainCount,
                    const uint16_t* bases, const uint8_t* extraBits) {
  entry->bits = static_cast<uint8_t>(bits);
  if (symbol == nullptr) {
    entry->op = kOpInvalid;
  } else if (*symbol < plainCount) {
    entry->op = *symbol < 256 ? kOpPlain : kOpEndOfBlock;
    entry->value = static_cast<uint16_t>(*symbol);
  } else {
    entry->op = extraBits[*symbol - plainCount];
    entry->value = bases[*symbol - plainCount];
  }
}

// Where the codes are being placed: one table per level, level 0 the root.
struct TableLevels {
  int h;                               // current level; -1 before the root exists
  unsigned w;                          // bits resolved before the current level's table
  unsigned tableBits[kMaxLevels];      // width of the table at each level
  DecodeEntry* tables[kMaxLevels];
  uint32_t patterns[kMaxLevels];       // the w low bits that lead to each level's table
};

// Opens one level deeper for a code of length k: allocates the table, appends it to the
// chain and links it from its parent. The width is the smallest that holds every code still
// to come under this pattern, limited to the lookup bits, and a table that would hold the
// end-of-block code ends at that code's length. False when out of memory.
bool TableOpenLevel(TableLevels* lv, TableChain* chain, const CodeShape& shape, unsigned k, unsigned remaining,
                    unsigned lookupBits, unsigned endOfBlockLength, uint32_t code) {
  lv->w += lv->h >= 0 ? lv->tableBits[lv->h] : 0;
  lv->h += 1;
  assert(lv->h < kMaxLevels);
  const unsigned limit = (shape.longest - lv->w) < lookupBits ? (shape.longest - lv->w) : lookupBits;
  unsigned j = TableWidth(k, lv->w, limit, remaining, shape.count);
  if (lv->w + j > endOfBlockLength && lv->w < endOfBlockLength) j = endOfBlockLength - lv->w;
  DecodeEntry* table = TableAllocate(chain, j);
  if (table == nullptr) return false;
  lv->tableBits[lv->h] = j;
  lv->tables[lv->h] = table;
  if (lv->h > 0) {
    lv->patterns[lv->h] = code;
    DecodeEntry link;
    memset(&link, 0, sizeof link);
    link.op = static_cast<uint8_t>(kOpPlain + j);
    link.bits = static_cast<uint8_t>(lv->tableBits[lv->h - 1]);
    link.next = table;
    const uint32_t index = (code & ((1u << lv->w) - 1)) >> (lv->w - lv->tableBits[lv->h - 1]);
    lv->tables[lv->h - 1][index] = link;
  }
  return true;
}

// The next canonical code of length k, as a bit-reversed counter (codes are sent most
// significant bit first, tables are indexed by the bits as they arrive).
uint32_t TableNextCode(uint32_t code, unsigned k) {
  uint32_t bit = 1u << (k - 1);
  while (code & bit) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}

// The low k bits of value in reverse order (k at most 16); the canonical code of a counter
// that TableNextCode steps, and back.
uint32_t ReverseBits(uint32_t value, unsigned k) {
  uint32_t r = 0;
  for (unsigned b = 0; b < k; ++b) r |= ((value >> b) & 1u) << (k - 1 - b);
  return r;
}

}  // namespace

// Contract: lengths[0..n) are at most 16 and n at most 320. On kTableComplete or
// kTableIncomplete, *root is the chain's root table (nullptr when every length is 0) of
// 2^*lookupBits entries, and every bit pattern of *lookupBits bits (and, through
// sub-tables, of up to the longest length) reaches exactly one entry: a symbol's, or op 99
// for a pattern no code has. On kTableOversubscribed or kTableNoMemory nothing is held.
int BuildDecodeTables(const unsigned* lengths, unsigned n, unsigned plainCount,
                      const uint16_t* bases, const uint8_t* extraBits, DecodeEntry** root,
                      uint32_t* lookupBits) {
  assert(n <= kMaxSymbols);
  *root = nullptr;
  CodeShape shape;
  if (!TableCountLengths(lengths, n, &shape)) {
    *lookupBits = 0;
    return kTableComplete;
  }
  // The root is at least as wide as the shortest code and no wider than the longest.
  unsigned l = *lookupBits;
  if (l < shape.shortest) l = shape.shortest;
  if (l > shape.longest) l = shape.longest;
  const unsigned realCodes = n - shape.count[0];
  if (!TableCheckCompleteness(&shape)) return kTableOversubscribed;
  unsigned symbols[kMaxSymbols];
  const unsigned sorted = TableSortSymbols(lengths, n, shape, symbols);
  assert(sorted == realCodes);
  (void)sorted;

  // The end-of-block code's table ends at its length, so that reading it never asks for
  // bits beyond it; codes without symbol 256 have no such bound.
  const unsigned endOfBlockLength = n > 256 ? lengths[256] : kMaxCodeLength;
  TableChain chain = {nullptr, nullptr};
  TableLevels lv;
  memset(&lv, 0, sizeof lv);
  lv.h = -1;
  uint32_t code = 0;
  unsigned nextSymbol = 0;
  DecodeEntry entry;
  memset(&entry, 0, sizeof entry);
  for (unsigned k = shape.shortest; k <= shape.longest; ++k) {
    for (unsigned left = shape.count[k]; left > 0; --left) {
      while (k > lv.w + (lv.h >= 0 ? lv.tableBits[lv.h] : 0)) {
        if (!TableOpenLevel(&lv, &chain, shape, k, left, l, endOfBlockLength, code)) {
          FreeDecodeTables(chain.first);
          return kTableNoMemory;
        }
      }
      const unsigned* symbol = nextSymbol < realCodes ? &symbols[nextSymbol++] : nullptr;
      TableMakeEntry(&entry, k - lv.w, symbol, plainCount, bases, extraBits);
      // Every index whose low k - w bits are this code's holds its entry.
      const uint32_t step = 1u << (k - lv.w);
      const uint32_t size = 1u << lv.tableBits[lv.h];
      for (uint32_t index = code >> lv.w; index < size; index += step) lv.tables[lv.h][index] = entry;
      code = TableNextCode(code, k);
      // Back to the level whose pattern the next code still shares.
      while (lv.h > 0 && (code & ((1u << lv.w) - 1)) != lv.patterns[lv.h]) {
        lv.h -= 1;
        lv.w -= lv.tableBits[lv.h];
      }
    }
  }
  *root = chain.first;
  *lookupBits = lv.tableBits[0];
  // A code whose only length is 1 counts as complete even with its second pattern unused.
  return (shape.unused != 0 && shape.longest != 1) ? kTableIncomplete : kTableComplete;
}

void MeasureDecodeTables(const unsigned* lengths, unsigned n, uint32_t lookupBits, uint8_t* need,
                         uint32_t* rootBits) {
  assert(n <= kMaxSymbols);
  CodeShape shape;
  if (!TableCountLengths(lengths, n, &shape)) {  // not a code this is for; nothing to measure
    *rootBits = 0;
    return;
  }
  unsigned l = lookupBits;
  if (l < shape.shortest) l = shape.shortest;
  if (l > shape.longest) l = shape.longest;
  const bool fits = TableCheckCompleteness(&shape);
  assert(fits && shape.unused == 0);
  (void)fits;
  // The walk of BuildDecodeTables, level by level, with the tables' widths but no tables.
  const unsigned endOfBlockLength = n > 256 ? lengths[256] : kMaxCodeLength;
  int h = -1;
  unsigned w = 0;
  unsigned tableBits[kMaxLevels] = {};
  uint32_t patterns[kMaxLevels] = {};
  uint32_t code = 0;
  unsigned index = 0;
  for (unsigned k = shape.shortest; k <= shape.longest; ++k) {
    for (unsigned left = shape.count[k]; left > 0; --left) {
      if (h == 0 && k <= tableBits[0]) {
        // The rest of this length lies in the root, as each one's walk would find: they
        // need the root's width, and the counter moves past them in one step.
        memset(need + index, static_cast<int>(tableBits[0]), left);
        index += left;
        code = ReverseBits(ReverseBits(code, k) + left, k);
        break;
      }
      while (k > w + (h >= 0 ? tableBits[h] : 0)) {
        w += h >= 0 ? tableBits[h] : 0;
        h += 1;
        assert(h < kMaxLevels);
        const unsigned limit = (shape.longest - w) < l ? (shape.longest - w) : l;
        unsigned j = TableWidth(k, w, limit, left, shape.count);
        if (w + j > endOfBlockLength && w < endOfBlockLength) j = endOfBlockLength - w;
        tableBits[h] = j;
        if (h > 0) patterns[h] = code;
        if (need == nullptr) {  // the root's width alone
          *rootBits = tableBits[0];
          return;
        }
      }
      need[index++] = static_cast<uint8_t>(w + tableBits[h]);
      code = TableNextCode(code, k);
      while (h > 0 && (code & ((1u << w) - 1)) != patterns[h]) {
        h -= 1;
        w -= tableBits[h];
      }
    }
  }
  *rootBits = tableBits[0];
}

uint32_t MeasureRootWidth(const unsigned* count, unsigned longest, unsigned endOfBlockLength, uint32_t lookupBits) {
  assert(longest >= 1 && longest < kMaxCodeLength && count[longest] != 0);
  unsigned shortest = 1;
  while (count[shortest] == 0) ++shortest;
  unsigned l = lookupBits;
  if (l < shortest) l = shortest;
  if (l > longest) l = longest;
  // The first table MeasureDecodeTables opens: for the shortest codes, nothing resolved before.
  unsigned j = TableWidth(shortest, 0, l, count[shortest], count);
  if (j > endOfBlockLength && endOfBlockLength > 0) j = endOfBlockLength;
  return j;
}
