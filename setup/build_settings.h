// Settings that the program and the authoring tool must share: the standard scramble seed,
// the seed of an L-kind product's own keystream, and the product code alphabet.
#pragma once

#include <cstdint>

#ifndef SETUP_STANDARD_SEED
#error "SETUP_STANDARD_SEED comes from the build (CMake cache setting of the same name)"
#endif

constexpr uint32_t kStandardScrambleSeed = SETUP_STANDARD_SEED;

// An L-kind product's own keystream seed: standard seed + 0x9E3779B9 x (slot + 1), mod 2^32.
constexpr uint32_t ProductScrambleSeed(int slot) {
  return kStandardScrambleSeed + 0x9E3779B9u * static_cast<uint32_t>(slot + 1);
}

// Product code characters; a character's value is its position (case-sensitive).
constexpr char kCodeAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
static_assert(sizeof(kCodeAlphabet) == 33, "the code alphabet has 32 characters");
constexpr int kProductSlots = 64;  // a slot of 64 or more is not offered
