// Raw CD frames for disc-image fixtures, shared by the tests and the disc-image benchmark.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kCdSector = 2048;  // user data of one sector
constexpr size_t kCdFrame = 2352;   // one raw frame

// A raw track of an ISO image: each 2048-byte sector in a 2352-byte frame with the sync
// pattern, its address as minutes, seconds and frames from 00:02:00 and the mode (1 or 2),
// the subheader of a form 1 sector in mode 2; error codes left zero (the reader ignores them).
std::string RawTrack(const std::string& iso, int mode);
