// Stand-in until the archive engine lands: every unpack fails cleanly. The engine's owner
// deletes this file.
#include "unpack/unpack.h"

ScrambleKey StandardScrambleKey;
ScrambleKey ProductScrambleKey;
ScrambleKey ActiveScrambleKey;

void GenerateScrambleKey(uint32_t seed, ScrambleKey* key) {
  uint32_t state = seed;
  for (int k = 0; k < 128; ++k) {
    state = state * 214013u + 2531011u;
    key->bytes[2 * k] = static_cast<unsigned char>(state >> 16);
    key->bytes[2 * k + 1] = static_cast<unsigned char>(state >> 24);
  }
}

int UnpackArchive(char*, const char*) { return 9; }
