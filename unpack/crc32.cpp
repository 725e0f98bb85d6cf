// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320) over member output. The
// table is built when an archive first needs it and released with the archive. Besides the
// classic 256-entry table it holds seven derived tables, so the main loop consumes eight
// bytes per step (slicing by eight); the value is the same as the one-byte loop's.
#include <cstring>

#include "unpack/engine.h"

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr int kCrcSlices = 8;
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
  while (count >= 8) {
    uint32_t lo, hi;
    memcpy(&lo, bytes, 4);  // little-endian host
    memcpy(&hi, bytes + 4, 4);
    lo ^= c;
    c = t[7 * kCrcEntries + (lo & 0xFF)] ^ t[6 * kCrcEntries + ((lo >> 8) & 0xFF)] ^
        t[5 * kCrcEntries + ((lo >> 16) & 0xFF)] ^ t[4 * kCrcEntries + (lo >> 24)] ^
        t[3 * kCrcEntries + (hi & 0xFF)] ^ t[2 * kCrcEntries + ((hi >> 8) & 0xFF)] ^
        t[1 * kCrcEntries + ((hi >> 16) & 0xFF)] ^ t[hi >> 24];
    bytes += 8;
    count -= 8;
  }
  while (count-- > 0) c = t[(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return ~c;
}
