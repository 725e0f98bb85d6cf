// The DEFLATE decoder on streams made by zlib (every level and strategy) and on streams
// written bit by bit to reach each of its failures; decoding runs in memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/zip_builder.h"
#include "unpack/deflate_format.h"
#include "unpack/engine.h"

namespace {

// Writes bits least significant first, as DEFLATE packs them.
struct BitWriter {
  std::string bytes;
  int used = 8;  // bits used in the last byte
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used == 8) {
        bytes.push_back('\0');
        used = 0;
      }
      if ((value >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (1 << used));
      ++used;
    }
  }
  // A Huffman code is sent most significant bit first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
};

// Canonical codes of a list of lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[17] = {};
  for (int l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// A dynamic block header sending the given literal/length and distance lengths, each
// length with its own code-length symbol (no repeats); the codes for the body follow.
struct DynamicBlock {
  std::vector<int> literal, distance;
  std::vector<uint32_t> literalCodes, distanceCodes;
  void WriteHeader(BitWriter* w, bool final) {
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w->Put(final ? 1 : 0, 1);
    w->Put(2, 2);
    w->Put(static_cast<uint32_t>(literal.size() - 257), 5);
    w->Put(static_cast<uint32_t>(distance.size() - 1), 5);
    w->Put(19 - 4, 4);
    // Code-length code: every symbol 0..15 gets length 4 (16 symbols, complete); 16-18 unused.
    std::vector<int> clLengths(19, 0);
    for (int s = 0; s < 16; ++s) clLengths[s] = 4;
    for (int i = 0; i < 19; ++i) w->Put(static_cast<uint32_t>(clLengths[kOrder[i]]), 3);
    const std::vector<uint32_t> clCodes = CanonicalCodes(clLengths);
    for (int l : literal) w->Code(clCodes[l], 4);
    for (int l : distance) w->Code(clCodes[l], 4);
    literalCodes = CanonicalCodes(literal);
    distanceCodes = CanonicalCodes(distance);
  }
};

struct Decoded {
  int result;
  std::string bytes;
  uint32_t crc;
};

int CollectSink(void* context, const unsigned char* bytes, uint32_t count) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
  return 0;
}

// Runs one decoder over stream as one member's data, in memory, with a window that holds
// what an earlier member left (so distances reaching before the member's start are seen).
Decoded InflateWith(int (*decoder)(DecoderState&), const std::string& stream) {
  ArchiveInput input;
  memset(&input, 0, sizeof input);
  DecoderState state;
  memset(&state, 0, sizeof state);
  state.input = &input;
  state.outputFile = -1;
  state.outputWindow = static_cast<unsigned char*>(EngineAllocZeroed(kWindowSize));
  for (uint32_t i = 0; i < kWindowSize; ++i) state.outputWindow[i] = static_cast<unsigned char>(i * 7 + i / 251);
  uint32_t* crcTable = CrcTableBuild();
  state.crcTable = crcTable;
  std::string copy = stream;
  Decoded d;
  state.sink = CollectSink;
  state.sinkContext = &d.bytes;
  input.readPointer = reinterpret_cast<unsigned char*>(copy.empty() ? nullptr : &copy[0]);
  input.count = static_cast<int32_t>(copy.size());
  d.result = decoder(state);
  d.crc = state.memberCrc;
  ReleaseFixedTables(state);
  CrcTableRelease(crcTable);
  EngineFree(state.outputWindow);
  return d;
}

// InflateMember, checked against the reference decoder on the same input: the same result,
// the same bytes written and the same CRC; with the fast loop's BMI2 build where the
// processor has it, and with its build for any x86-64.
Decoded Inflate(const std::string& stream) {
  Decoded reference = InflateWith(InflateMemberReference, stream);
  Decoded fast;
  for (bool bmi2 : {true, false}) {
    InflateMayUseBmi2 = bmi2;
    fast = InflateWith(InflateMember, stream);
    InflateMayUseBmi2 = true;
    EXPECT_EQ(fast.result, reference.result) << "BMI2 allowed: " << bmi2;
    EXPECT_TRUE(fast.bytes == reference.bytes) << "written " << fast.bytes.size() << " against "
                                                << reference.bytes.size() << ", BMI2 allowed: " << bmi2;
    EXPECT_EQ(fast.crc, reference.crc) << "BMI2 allowed: " << bmi2;
  }
  return fast;
}

std::string Sample(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s;
  const char* words[] = {"tile ", "level ", "score\r\n", "puzzle ", "\x01\x02\x03", "zzzzzzzz"};
  while (s.size() < size) {
    if (random() % 5 == 0) {
      s.push_back(static_cast<char>(random()));
    } else {
      s += words[random() % 6];
    }
  }
  s.resize(size);
  return s;
}

// Runs of every short period, so that matches of every distance below the copy's chunk
// (each copied its own way) and just above it are made.
std::string Periods(unsigned seed) {
  std::mt19937 random(seed);
  std::string s;
  for (int round = 0; round < 3; ++round) {
    for (size_t period = 1; period <= 20; ++period) {
      std::string pattern;
      for (size_t i = 0; i < period; ++i) pattern.push_back(static_cast<char>(random()));
      const size_t length = 3 + random() % 300;
      for (size_t i = 0; i < length; ++i) s.push_back(pattern[i % period]);
      s.push_back(static_cast<char>(random()));
    }
  }
  return s;
}

TEST(Inflate, RoundTripsZlibStreamsOfEveryLevelAndStrategy) {
  const std::string inputs[] = {"", "a", Sample(1000, 1), Sample(32768, 2), Sample(200000, 3),
                                std::string(100000, 'x'), Periods(4)};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const std::string& input : inputs) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        Decoded d = Inflate(ZipDeflate(input, level, strategy));
        ASSERT_EQ(d.result, kInflateOk) << "level " << level << " strategy " << strategy << " size " << input.size();
        ASSERT_TRUE(d.bytes == input) << "level " << level << " strategy " << strategy;
        ASSERT_EQ(d.crc, ZipCrc32(input));
      }
    }
  }
}

TEST(Inflate, StopsAtTheEndOfTheMemberAndFailsOnEveryCut) {
  const std::string input = Sample(5000, 4);
  const std::string stream = ZipDeflate(input, 9, Z_DEFAULT_STRATEGY);
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    EXPECT_EQ(Inflate(stream.substr(0, cut)).result, kInflateBadData) << cut;
  }
  // Bytes after the final block are not looked at.
  Decoded d = Inflate(stream + "trailing garbage");
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_TRUE(d.bytes == input);
}

TEST(Inflate, MalformedBlocksGiveTheirCodes) {
  struct Case {
    const char* what;
    std::string stream;
    int result;
  } cases[] = {
      {"block type 3", std::string("\x07", 1), kInflateBadCode},
      {"stored LEN without its complement", std::string("\x01\x05\x00\x05\x00hello", 10), kInflateBadData},
      {"stored block of LEN 0, then a final fixed block", std::string("\x00\x00\x00\xFF\xFF\x03\x00", 7), kInflateOk},
      {"no bytes at all", std::string(), kInflateBadData},
  };
  for (const Case& c : cases) EXPECT_EQ(Inflate(c.stream).result, c.result) << c.what;
}

TEST(Inflate, AFinalFixedBlockEndsExactlyAtItsLastByte) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  w.Code(0x30 + 'A', 8);  // literal 'A' (0..143: 8 bits from 0x30)
  w.Code(0, 7);           // end of block
  Decoded whole = Inflate(w.bytes);
  EXPECT_EQ(whole.result, kInflateOk);
  EXPECT_EQ(whole.bytes, "A");
  EXPECT_EQ(Inflate(w.bytes.substr(0, w.bytes.size() - 1)).result, kInflateBadData);
  // Only the end-of-block code: no bytes, result 0.
  BitWriter empty;
  empty.Put(1, 1);
  empty.Put(1, 2);
  empty.Code(0, 7);
  Decoded none = Inflate(empty.bytes);
  EXPECT_EQ(none.result, kInflateOk);
  EXPECT_EQ(none.bytes, "");
}

TEST(Inflate, MatchesRepeatAcrossTheWindowEnd) {
  // 32 760 bytes of 'a' (stored), then a fixed block: literal 'b', distance 1 length 258,
  // twice, so the match crosses the window end.
  std::string stored(32760, 'a');
  BitWriter w;
  w.Put(0, 1);
  w.Put(0, 2);
  w.Put(0, 5);  // pad to the byte boundary
  w.bytes += std::string("\xF8\x7F\x07\x80", 4);
  w.bytes += stored;
  w.used = 8;
  w.Put(1, 1);
  w.Put(1, 2);
  w.Code(0x30 + 'b', 8);
  for (int i = 0; i < 2; ++i) {
    w.Code(0xC5, 8);  // symbol 285: length 258 (280..287: 8 bits from 0xC0)
    w.Code(0, 5);     // distance code 0: distance 1
  }
  w.Code(0, 7);
  Decoded d = Inflate(w.bytes);
  ASSERT_EQ(d.result, kInflateOk);
  EXPECT_TRUE(d.bytes == stored + std::string(517, 'b'));
}

TEST(Inflate, MatchesReachingTheWholeWindowBackCopyWhatItHeld) {
  // A fixed block of matches whose distances reach into what the earlier member left in
  // the window (up to 32 768 back, the byte at the match's own place) and back into this
  // member's output, at lengths around the copy's 16-byte chunks, with a literal between.
  static const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
  auto putLength = [](BitWriter* w, int length) {
    if (length == 258) {
      w->Code(0xC5, 8);  // symbol 285
    } else if (length <= 10) {
      w->Code(static_cast<uint32_t>(length - 3 + 1), 7);  // symbols 257..264
    } else {
      w->Code(static_cast<uint32_t>(9 + (length - 11) / 2), 7);  // symbols 265..268, one extra bit
      w->Put(static_cast<uint32_t>((length - 11) % 2), 1);
    }
  };
  auto putDistance = [](BitWriter* w, int distance) {
    int code = 29;
    while (kDistanceBase[code] > distance) --code;
    w->Code(static_cast<uint32_t>(code), 5);
    const int extra = code < 4 ? 0 : code / 2 - 1;
    w->Put(static_cast<uint32_t>(distance - kDistanceBase[code]), extra);
  };
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  for (int distance : {32768, 32767, 32760, 32753, 32752, 32751, 32700, 16, 17, 100}) {
    for (int length : {3, 10, 15, 16, 17, 18, 258}) {
      putLength(&w, length);
      putDistance(&w, distance);
      w.Code(0x30 + 'q', 8);
    }
  }
  w.Code(0, 7);
  const Decoded d = Inflate(w.bytes);
  EXPECT_EQ(d.result, kInflateOk);
}

TEST(Inflate, DynamicHeadersAreCheckedAsDescribed) {
  auto literalOnly = [](int endLength) {
    std::vector<int> lit(257, 0);
    lit['x'] = 1;
    lit[256] = endLength;
    return lit;
  };
  {
    // NL = 257 and every distance length zero: valid (no length symbols).
    DynamicBlock b{literalOnly(1), std::vector<int>(1, 0), {}, {}};
    BitWriter w;
    b.WriteHeader(&w, true);
    w.Code(b.literalCodes['x'], 1);
    w.Code(b.literalCodes[256], 1);
    Decoded d = Inflate(w.bytes);
    EXPECT_EQ(d.result, kInflateOk);
    EXPECT_EQ(d.bytes, "x");
  }
  {
    // NL = 258 with every distance length zero: refused.
    std::vector<int> lit = literalOnly(2);
    lit.push_back(2);  // symbol 257
    lit['x'] = 1;
    DynamicBlock b{lit, std::vector<int>(1, 0), {}, {}};
    BitWriter w;
    b.WriteHeader(&w, true);
    w.Put(0, 16);
    EXPECT_EQ(Inflate(w.bytes).result, kInflateBadData);
  }
  {
    // Oversubscribed literal/length code: three codes of length 1.
    std::vector<int> lit = literalOnly(1);
    lit['y'] = 1;
    DynamicBlock b{lit, std::vector<int>(1, 1), {}, {}};
    BitWriter w;
    b.WriteHeader(&w, true);
    w.Put(0, 16);
    EXPECT_EQ(Inflate(w.bytes).result, kInflateBadCode);
  }
  {
    // Incomplete literal/length code: one code of length 2.
    std::vector<int> lit(257, 0);
    lit[256] = 2;
    DynamicBlock b{lit, std::vector<int>(1, 1), {}, {}};
    BitWriter w;
    b.WriteHeader(&w, true);
    w.Put(0, 16);
    EXPECT_EQ(Inflate(w.bytes).result, kInflateBadData);
  }
  {
    // NL = 288, ND = 32: read in full; decoding distance symbol 30 fails.
    std::vector<int> lit(288, 0), dist(32, 5);
    lit['a'] = 2;
    lit[256] = 2;
    lit[257] = 2;
    lit[258] = 2;
    DynamicBlock b{lit, dist, {}, {}};
    BitWriter w;
    b.WriteHeader(&w, true);
    w.Code(b.literalCodes['a'], 2);
    w.Code(b.literalCodes[257], 2);      // length 3
    w.Code(b.distanceCodes[30], 5);
    w.Put(0, 16);
    EXPECT_EQ(Inflate(w.bytes).result, kInflateBadData);
    // Distance symbol 0 decodes.
    BitWriter good;
    b.WriteHeader(&good, true);
    good.Code(b.literalCodes['a'], 2);
    good.Code(b.literalCodes[257], 2);
    good.Code(b.distanceCodes[0], 5);
    good.Code(b.literalCodes[256], 2);
    Decoded d = Inflate(good.bytes);
    EXPECT_EQ(d.result, kInflateOk);
    EXPECT_EQ(d.bytes, "aaaa");
  }
  {
    // An incomplete distance code is accepted; its missing pattern fails when met.
    std::vector<int> lit(258, 0), dist(2, 0);
    lit['a'] = 2;
    lit[256] = 2;
    lit[257] = 1;
    dist[0] = 2;  // one code of length 2: patterns 01, 10, 11 have no symbol
    DynamicBlock b{lit, dist, {}, {}};
    BitWriter w;
    b.WriteHeader(&w, true);
    w.Code(b.literalCodes['a'], 2);
    w.Code(b.literalCodes[257], 1);
    w.Code(3, 2);  // a pattern without a symbol
    w.Put(0, 16);
    EXPECT_EQ(Inflate(w.bytes).result, kInflateBadData);
  }
}

// A code read where the input ends asks for the whole width of the table it lies in, not
// for its own length: with the end-of-block code one bit long the root is one bit wide, and
// 'A' (two bits) and 'B' (three) lie in a sub-table of three bits. Of the eight alignments
// of the last byte, the one where the end-of-block code fills it leaves 'A' one bit short.
TEST(Inflate, ACodeAtTheEndOfInputNeedsItsWholeTable) {
  std::set<int> results;
  for (int fill = 0; fill < 8; ++fill) {
    std::vector<int> literal(257, 0);
    literal[256] = 1;
    literal['A'] = 2;
    literal['B'] = 3;
    literal['C'] = literal['D'] = 4;
    DynamicBlock b{literal, std::vector<int>(1, 1), {}, {}};
    BitWriter w;
    b.WriteHeader(&w, true);
    for (int i = 0; i < fill; ++i) w.Code(b.literalCodes['B'], 3);
    w.Code(b.literalCodes['A'], 2);
    w.Code(b.literalCodes[256], 1);
    results.insert(Inflate(w.bytes).result);
  }
  EXPECT_EQ(results, (std::set<int>{kInflateOk, kInflateBadData}));
}

TEST(Inflate, AHighlyExpandingStreamFinishes) {
  const std::string input(20u << 20, '\0');  // 20 MiB of zeros: about 1000 to 1
  const std::string stream = ZipDeflate(input, 9, Z_DEFAULT_STRATEGY);
  EXPECT_GT(input.size() / stream.size(), 900u);
  Decoded d = Inflate(stream);
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.bytes.size(), input.size());
}

// Damaged streams (bytes flipped, cut, or spliced from another stream) walk every failure
// path of both decoders; Inflate checks that they agree on each.
TEST(Inflate, AgreesWithTheReferenceOnDamagedStreams) {
  std::mt19937 random(5);
  std::vector<std::string> streams;
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY}) {
    streams.push_back(ZipDeflate(Sample(70000, 21 + strategy), 6, strategy));
  }
  for (int round = 0; round < 1500; ++round) {
    std::string s = streams[random() % streams.size()];
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Mostly near the start, where the block headers are.
      const size_t at = random() % 2 ? random() % std::min<size_t>(s.size(), 200) : random() % s.size();
      s[at] = static_cast<char>(s[at] ^ (1 << (random() % 8)));
    }
    if (random() % 3 == 0) s.resize(random() % s.size());
    if (random() % 5 == 0) s.insert(random() % s.size(), streams[0].substr(0, random() % 300));
    Inflate(s);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

TEST(DecodeTables, ACodeLengthCodeOfOneSymbolDecodesBothPatterns) {
  unsigned lengths[19] = {};
  lengths[7] = 1;
  DecodeEntry* root = nullptr;
  uint32_t bits = 7;
  EXPECT_EQ(BuildDecodeTables(lengths, 19, 19, nullptr, nullptr, &root, &bits), kTableComplete);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(root[0].value, 7);
  EXPECT_EQ(root[1].value, 7);
  EXPECT_EQ(root[1].op, kOpInvalid);
  FreeDecodeTables(root);
  unsigned zeros[19] = {};
  bits = 7;
  EXPECT_EQ(BuildDecodeTables(zeros, 19, 19, nullptr, nullptr, &root, &bits), kTableComplete);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(bits, 0u);
}

// A random complete code of leaves codes among n symbols, at most 15 bits long: a leaf is
// split in two until there are enough (the deepest one now and then, so that long codes and
// sub-tables of several levels come up), then the leaves go to symbols at random.
std::vector<unsigned> RandomCompleteCode(std::mt19937& random, unsigned n, unsigned leaves) {
  std::vector<unsigned> depth = {1, 1};
  while (depth.size() < leaves) {
    size_t at = random() % depth.size();
    if (random() % 3 == 0) at = std::max_element(depth.begin(), depth.end()) - depth.begin();
    if (depth[at] == 15) continue;
    depth[at] += 1;
    depth.push_back(depth[at]);
  }
  std::vector<unsigned> lengths(n, 0);
  std::vector<unsigned> symbols(n);
  for (unsigned i = 0; i < n; ++i) symbols[i] = i;
  std::shuffle(symbols.begin(), symbols.end(), random);
  for (size_t i = 0; i < depth.size(); ++i) lengths[symbols[i]] = depth[i];
  return lengths;
}

// What a reader of the built tables asks for before it reaches each code's entry, measured
// without tables, must be what the tables built from the same lengths make it ask for: the
// widths of the tables on the code's way. The end-of-block code's is its own length.
TEST(DecodeTables, MeasuredWidthsAreThoseOfTheBuiltTables) {
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    const bool literal = round % 2 == 0;
    const unsigned n = literal ? 257 + random() % 32 : 1 + random() % 30;
    if (n < 2) continue;
    const unsigned leaves = 2 + random() % (n - 1);
    std::vector<unsigned> lengths = RandomCompleteCode(random, n, leaves);
    if (literal && lengths[kEndOfBlockSymbol] == 0) {  // a code without the end of block is no literal code
      std::swap(lengths[kEndOfBlockSymbol], *std::find_if(lengths.begin(), lengths.end(), [](unsigned l) { return l != 0; }));
    }
    const uint32_t lookup = literal ? kLiteralLookupBits : kDistanceLookupBits;
    DecodeEntry* root = nullptr;
    uint32_t rootBits = lookup;
    ASSERT_EQ(BuildDecodeTables(lengths.data(), n, literal ? kPlainLiteralCount : 0, literal ? kLengthBase : kDistanceBase,
                                literal ? kLengthExtra : kDistanceExtra, &root, &rootBits),
              kTableComplete);
    std::vector<uint8_t> need(n);
    uint32_t measuredRoot = 0;
    MeasureDecodeTables(lengths.data(), n, lookup, need.data(), &measuredRoot);
    EXPECT_EQ(measuredRoot, rootBits);
    // The codes in canonical order: by length, then by symbol.
    std::vector<int> asInts(lengths.begin(), lengths.end());
    const std::vector<uint32_t> codes = CanonicalCodes(asInts);
    std::vector<unsigned> order;
    for (unsigned len = 1; len <= 15; ++len) {
      for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] == len) order.push_back(i);
      }
    }
    for (size_t k = 0; k < order.size(); ++k) {
      const unsigned symbol = order[k], len = lengths[symbol];
      uint32_t arriving = 0;  // the code's bits in the order they arrive
      for (unsigned b = 0; b < len; ++b) arriving |= ((codes[symbol] >> (len - 1 - b)) & 1u) << b;
      const DecodeEntry* e = root + (arriving & ((1u << rootBits) - 1));
      unsigned asked = rootBits, used = 0;
      while (e->op > kOpPlain && e->op != kOpInvalid) {
        used += e->bits;
        const unsigned width = e->op - kOpPlain;
        asked += width;
        e = e->next + ((arriving >> used) & ((1u << width) - 1));
      }
      ASSERT_EQ(used + e->bits, len) << "round " << round << ", symbol " << symbol;
      ASSERT_EQ(need[k], asked) << "round " << round << ", symbol " << symbol << " of length " << len;
      if (literal && symbol == kEndOfBlockSymbol) {
        ASSERT_EQ(need[k], len) << "round " << round;
      }
    }
    FreeDecodeTables(root);
  }
}

// Both methods (folding where the CPU has it, and the table) against zlib's crc32: random
// lengths up to 1 MiB, every start offset within 64 bytes, and chained calls.
TEST(Crc32, BothMethodsMatchZlibOnRandomLengthsAndEveryMisalignment) {
  std::mt19937 random(11);
  std::string data(1u << 20 | 64, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
  uint32_t* t = CrcTableBuild();
  ASSERT_NE(t, nullptr);
  for (bool table : {false, true}) {
    Crc32ForceTableMethod(table);
    for (size_t start = 0; start < 64; ++start) {
      for (int round = 0; round < 6; ++round) {
        const size_t length = round == 0 ? start : (round < 3 ? random() % 4096 : random() % (1u << 20));
        const uint32_t expected = static_cast<uint32_t>(crc32(0, bytes + start, static_cast<uInt>(length)));
        ASSERT_EQ(UpdateCrc32(t, 0, bytes + start, length), expected) << "table " << table << " start " << start
                                                                   << " length " << length;
        const size_t split = length / 3;
        ASSERT_EQ(UpdateCrc32(t, UpdateCrc32(t, 0, bytes + start, split), bytes + start + split, length - split),
                  expected);
      }
    }
  }
  Crc32ForceTableMethod(false);
  EXPECT_EQ(UpdateCrc32(t, 0x12345678u, reinterpret_cast<const unsigned char*>(""), 0), 0x12345678u);
  EXPECT_EQ(UpdateCrc32(t, 0x12345678u, nullptr, 5), 0u);
  CrcTableRelease(t);
}

}  // namespace
