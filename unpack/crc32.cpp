// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320) over member output. The
// table is built when an archive first needs it and released with the archive. Besides the
// classic 256-entry table it holds fifteen derived tables, so the main loop consumes sixteen
// bytes per step (slicing by sixteen); the value is the same as the one-byte loop's.
#include <cstring>

#include "unpack/engine.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the slice loop reads little-endian words");

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr int kCrcSlices = 16;
constexpr int kCrcEntries = 256;

}  // namespace

bool CrcTableBuild(void) {
  if (Engine.crcTable != nullptr) return true;
  uint32_t* t = static_cast<uint32_t*>(EngineAlloc(sizeof(uint32_t) * kCrcSlices * kCrcEntries));
  if (t == nullptr) return false;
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
  Engine.crcTable = t;
  return true;
}

void CrcTableRelease(void) {
  EngineFree(Engine.crcTable);
  Engine.crcTable = nullptr;
}

uint32_t UpdateCrc32(uint32_t crc, const unsigned char* bytes, size_t count) {
  if (bytes == nullptr) return 0;
  if (Engine.crcTable == nullptr && !CrcTableBuild()) return 0;
  const uint32_t* t = Engine.crcTable;
  uint32_t c = ~crc;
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
  while (count-- > 0) c = t[(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return ~c;
}
