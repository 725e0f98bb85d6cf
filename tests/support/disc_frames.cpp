// Raw CD frames for disc-image fixtures.
#include "support/disc_frames.h"

#include <cstring>

std::string RawTrack(const std::string& iso, int mode) {
  // Packs two decimal digits into one byte: 59 becomes 0x59. It holds for values up to 99.
  auto bcd = [](unsigned v) { return static_cast<char>((v / 10) << 4 | v % 10); };
  std::string out;
  out.reserve(iso.size() / kCdSector * kCdFrame);
  // Counts whole sectors only, so a shorter rest at the end of iso is dropped.
  for (size_t s = 0; s < iso.size() / kCdSector; ++s) {
    std::string frame(kCdFrame, '\0');
    std::memset(&frame[1], 0xFF, 10);
    // 75 frames make a second, so the 150 added puts sector 0 at 00:02:00.
    const unsigned address = static_cast<unsigned>(s) + 150;
    frame[12] = bcd(address / 75 / 60);
    frame[13] = bcd(address / 75 % 60);
    frame[14] = bcd(address % 75);
    frame[15] = static_cast<char>(mode);
    // Mode 2 has an 8-byte subheader after the 16-byte header: the same four bytes twice, hence
    // the flag at both 18 and 22.
    const size_t data = mode == 1 ? 16 : 24;
    if (mode == 2) frame[18] = frame[22] = 8;  // form 1, data
    frame.replace(data, kCdSector, iso, s * kCdSector, kCdSector);
    out += frame;
  }
  return out;
}
