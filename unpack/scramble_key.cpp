// The three scramble keystreams and their generator. An archive byte at file offset N is
// stored XORed with key[N mod 256]; the generator turns a 32-bit seed into those 256 bytes.
#include "unpack/unpack.h"

ScrambleKey StandardScrambleKey;
ScrambleKey ProductScrambleKey;
ScrambleKey ActiveScrambleKey;

// The linear congruential step of the classic C runtime rand(), keeping all 16 high bits of
// each state (bit 15 included) as two key bytes, low byte first.
void GenerateScrambleKey(uint32_t seed, ScrambleKey* key) {
  constexpr uint32_t kMultiplier = 214013u;
  constexpr uint32_t kIncrement = 2531011u;
  uint32_t state = seed;
  for (int k = 0; k < 128; ++k) {
    state = state * kMultiplier + kIncrement;
    const uint32_t word = state >> 16;
    key->bytes[2 * k] = static_cast<unsigned char>(word & 0xFF);
    key->bytes[2 * k + 1] = static_cast<unsigned char>(word >> 8);
  }
}
