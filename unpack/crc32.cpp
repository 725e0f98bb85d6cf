// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320) over member output. Two
// methods give the same value on every length and alignment, and the faster one the CPU
// allows is chosen once, at the first call:
// - carry-less multiplication folding (x86-64 CPUs with PCLMULQDQ): four 128-bit
//   accumulators fold 64 bytes per step; the 16 bytes left in the end are reduced by the
//   table method, which takes their polynomial modulo P exactly as it would the message's;
// - the table method, slicing by sixteen: the classic 256-entry table and fifteen derived
//   ones, so the main loop consumes sixteen bytes per step.
// The tables are built when an archive first needs them and released with the archive.
//
// The carry-less kernel is the one place in the engine that names an instruction set: it is
// compiled for x86-64 only (the #if below) with a target attribute, and called only when
// __builtin_cpu_supports reports the instruction at run time.
#include <cstring>

#include "unpack/engine.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC_HAVE_CARRYLESS_KERNEL 1
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the slice loop reads little-endian words");

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr uint64_t kCrcPolynomialNormal = 0x104C11DB7ull;  // P(x), highest term first
constexpr int kCrcSlices = 16;
constexpr int kCrcEntries = 256;
constexpr size_t kFoldMinimum = 256;  // shorter runs are not worth setting up the folds

enum CrcMethod { kCrcNotChosen, kCrcTable, kCrcCarryless };
CrcMethod ChosenMethod = kCrcNotChosen;
bool CarrylessDisabled = false;  // test hook: compare both methods on one machine

// One byte per step, from the classic table.
uint32_t CrcTableBytes(const uint32_t* t, uint32_t c, const unsigned char* bytes, size_t count) {
  while (count-- > 0) c = t[(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return c;
}

// Sixteen bytes per step; c is the running state (already inverted).
uint32_t CrcTableSlices(const uint32_t* t, uint32_t c, const unsigned char* bytes, size_t count) {
  while (count >= 16) {
    uint32_t w0, w1, w2, w3;
    memcpy(&w0, bytes, 4);  // little-endian host
    memcpy(&w1, bytes + 4, 4);
    memcpy(&w2, bytes + 8, 4);
    memcpy(&w3, bytes + 12, 4);
    w0 ^= c;
    c = t[15 * kCrcEntries + (w0 & 0xFF)] ^ t[14 * kCrcEntries + ((w0 >> 8) & 0xFF)] ^
        t[13 * kCrcEntries + ((w0 >> 16) & 0xFF)] ^ t[12 * kCrcEntries + (w0 >> 24)] ^
        t[11 * kCrcEntries + (w1 & 0xFF)] ^ t[10 * kCrcEntries + ((w1 >> 8) & 0xFF)] ^
        t[9 * kCrcEntries + ((w1 >> 16) & 0xFF)] ^ t[8 * kCrcEntries + (w1 >> 24)] ^
        t[7 * kCrcEntries + (w2 & 0xFF)] ^ t[6 * kCrcEntries + ((w2 >> 8) & 0xFF)] ^
        t[5 * kCrcEntries + ((w2 >> 16) & 0xFF)] ^ t[4 * kCrcEntries + (w2 >> 24)] ^
        t[3 * kCrcEntries + (w3 & 0xFF)] ^ t[2 * kCrcEntries + ((w3 >> 8) & 0xFF)] ^
        t[1 * kCrcEntries + ((w3 >> 16) & 0xFF)] ^ t[w3 >> 24];
    bytes += 16;
    count -= 16;
  }
  return CrcTableBytes(t, c, bytes, count);
}

#if CRC_HAVE_CARRYLESS_KERNEL

// Folding constants. A 16-byte run loaded little-endian holds the bit-reflected chunk C of
// degree < 128, its low half the reflected high-degree half Ch. Moving C forward by D bits
// multiplies it by x^D = x^(D+64) for Ch and x^D for Cl, both taken modulo P. A carry-less
// product of two reflected 64-bit operands comes out one place low (reflected x^126 at bit 0),
// so each constant is x^(D-1) mod P, reflected into the high half of a 64-bit lane.
constexpr uint32_t CrcReflect32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}
constexpr uint64_t CrcFoldConstant(int exponent) {
  uint64_t r = 1;  // x^0
  for (int i = 0; i < exponent; ++i) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= kCrcPolynomialNormal;
  }
  return static_cast<uint64_t>(CrcReflect32(static_cast<uint32_t>(r))) << 32;
}
constexpr uint64_t kFold512Low = CrcFoldConstant(512 + 64 - 1);  // four runs ahead
constexpr uint64_t kFold512High = CrcFoldConstant(512 - 1);
constexpr uint64_t kFold128Low = CrcFoldConstant(128 + 64 - 1);  // one run ahead
constexpr uint64_t kFold128High = CrcFoldConstant(128 - 1);

__attribute__((target("pclmul,sse2"))) inline __m128i CrcFold(__m128i accumulator, __m128i constants,
                                                              __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(accumulator, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(accumulator, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// c: the running state (inverted); count >= 64. Returns the state after all bytes.
__attribute__((target("pclmul,sse2"))) uint32_t CrcCarryless(const uint32_t* t, uint32_t c,
                                                               const unsigned char* bytes, size_t count) {
  const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512High),
                                         static_cast<long long>(kFold512Low));
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128High),
                                         static_cast<long long>(kFold128Low));
  const __m128i* in = reinterpret_cast<const __m128i*>(bytes);
  // The running state enters as the first 32 message bits, inverted.
  __m128i a0 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i a1 = _mm_loadu_si128(in + 1);
  __m128i a2 = _mm_loadu_si128(in + 2);
  __m128i a3 = _mm_loadu_si128(in + 3);
  in += 4;
  count -= 64;
  while (count >= 64) {
    a0 = CrcFold(a0, fold512, _mm_loadu_si128(in));
    a1 = CrcFold(a1, fold512, _mm_loadu_si128(in + 1));
    a2 = CrcFold(a2, fold512, _mm_loadu_si128(in + 2));
    a3 = CrcFold(a3, fold512, _mm_loadu_si128(in + 3));
    in += 4;
    count -= 64;
  }
  __m128i a = CrcFold(CrcFold(CrcFold(a0, fold128, a1), fold128, a2), fold128, a3);
  while (count >= 16) {
    a = CrcFold(a, fold128, _mm_loadu_si128(in));
    ++in;
    count -= 16;
  }
  // a is congruent to the message so far; its CRC from a zero state is the message's.
  unsigned char rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), a);
  c = CrcTableSlices(t, 0, rest, sizeof rest);
  return CrcTableBytes(t, c, reinterpret_cast<const unsigned char*>(in), count);
}

bool CrcCarrylessSupported(void) { return __builtin_cpu_supports("pclmul") != 0; }

#else

uint32_t CrcCarryless(const uint32_t* t, uint32_t c, const unsigned char* bytes, size_t count) {
  return CrcTableSlices(t, c, bytes, count);
}
bool CrcCarrylessSupported(void) { return false; }

#endif

CrcMethod CrcChooseMethod(void) {
  if (ChosenMethod == kCrcNotChosen) {
    ChosenMethod = !CarrylessDisabled && CrcCarrylessSupported() ? kCrcCarryless : kCrcTable;
  }
  return ChosenMethod;
}

}  // namespace

uint32_t* CrcTableBuild(void) {
  // The method is chosen here, on the thread that sets up the archive, so that the workers
  // that share the table only ever read the choice.
  CrcChooseMethod();
  uint32_t* t = static_cast<uint32_t*>(EngineAlloc(sizeof(uint32_t) * kCrcSlices * kCrcEntries));
  if (t == nullptr) return nullptr;
  for (uint32_t i = 0; i < kCrcEntries; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
    t[i] = c;
  }
  // Slice s: the CRC change of a byte followed by s zero bytes.
  for (int s = 1; s < kCrcSlices; ++s) {
    for (int i = 0; i < kCrcEntries; ++i) {
      const uint32_t prev = t[(s - 1) * kCrcEntries + i];
      t[s * kCrcEntries + i] = t[prev & 0xFF] ^ (prev >> 8);
    }
  }
  return t;
}

void CrcTableRelease(uint32_t* table) { EngineFree(table); }

uint32_t UpdateCrc32(const uint32_t* t, uint32_t crc, const unsigned char* bytes, size_t count) {
  if (bytes == nullptr || t == nullptr) return 0;
  if (count >= kFoldMinimum && CrcChooseMethod() == kCrcCarryless) return ~CrcCarryless(t, ~crc, bytes, count);
  return ~CrcTableSlices(t, ~crc, bytes, count);
}

bool Crc32UsesCarryless(void) { return CrcChooseMethod() == kCrcCarryless; }

void Crc32ForceTableMethod(bool force) {
  CarrylessDisabled = force;
  ChosenMethod = kCrcNotChosen;
}
