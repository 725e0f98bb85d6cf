// The archive engine: extracts every member of one scrambled ZIP archive into a folder.
#pragma once

#include <cstdint>

struct ScrambleKey {
  unsigned char bytes[256];  // archive byte at file offset N is XORed with bytes[N % 256]
};

extern ScrambleKey StandardScrambleKey;  // from the standard seed, made by the main dialog
extern ScrambleKey ProductScrambleKey;   // the L-kind product's own, refilled per product
extern ScrambleKey ActiveScrambleKey;    // the only key the engine reads

void GenerateScrambleKey(uint32_t seed, ScrambleKey* key);
// archivePath lies in a writable buffer of at least 512 bytes (".pk" may be appended).
// 0 on success, a positive code otherwise.
int UnpackArchive(char* archivePath, const char* destFolder);
