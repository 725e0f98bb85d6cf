// The constants of the DEFLATE format (RFC 1951) that the decoder and its reference share,
// and the root widths the decode tables are asked for.
#pragma once

#include <cstdint>

constexpr unsigned kLengthSymbols = 288;      // literal/length alphabet, 286 and 287 unused
constexpr unsigned kDistanceSymbols = 30;     // distance alphabet of the fixed code
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kDynamicLengths = 320;     // literal/length plus distance positions
constexpr unsigned kPlainLiteralCount = 257;  // literals 0..255 and end of block
constexpr unsigned kEndOfBlockSymbol = 256;
constexpr uint32_t kLiteralLookupBits = 9;       // root widths asked for dynamic blocks
constexpr uint32_t kDistanceLookupBits = 6;
constexpr uint32_t kCodeLengthLookupBits = 7;
constexpr uint32_t kFixedLiteralLookupBits = 7;  // and for the fixed code
constexpr uint32_t kFixedDistanceLookupBits = 5;
constexpr uint32_t kMaxCodeBits = 16;            // longest need of one bit-input step

// Length symbols 257..287 and distance symbols 0..31; 286, 287, 30 and 31 have no meaning
// (op 99) and fail when decoded.
inline constexpr uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                             35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
inline constexpr uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                             3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
inline constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,  33,
                                               49,   65,   97,   129,  193,  257,   385,   513,   769,  1025, 1537,
                                               2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,    0};
inline constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                               7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
// The order in which a dynamic header sends the code-length code's lengths.
inline constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};
// kMask[n] = 2^n - 1.
inline constexpr uint32_t kMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                       0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                       0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Code lengths of the fixed code (RFC 1951, 3.2.6).
inline unsigned FixedLiteralLength(unsigned symbol) {
  return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
constexpr unsigned kFixedDistanceLength = 5;
