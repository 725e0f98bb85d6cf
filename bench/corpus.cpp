// Deterministic corpus generator for the archive benchmark.
#include "corpus.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// A small fixed-seed generator (xorshift64*), so every run makes the same corpus.
struct CorpusRandom {
  // Must never be zero: the shifts and XORs in Next map zero to zero, so the sequence would stick
  // there. CorpusMake seeds it with a nonzero constant.
  uint64_t state;
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The product wraps modulo 2^64 and its upper 32 bits are returned; state itself keeps the
    // unmultiplied value.
    return static_cast<uint32_t>((state * 2685821657736338717ull) >> 32);
  }
  // n must not be zero. One draw is consumed whatever n is, so changing a bound alone does not
  // shift later draws.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, which with Put16 gives little-endian order on any host, as BMP and WAV headers
// require.
void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string CorpusBmp(CorpusRandom& r, int width, int height, int bits) {
  // Rows are padded to a multiple of four bytes: width 33 at 8 bits gives (33 + 3) & ~3 = 36.
  const int rowBytes = ((width * bits / 8) + 3) & ~3;
  const int paletteBytes = bits == 8 ? 1024 : 0;
  std::string s = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header; pixels start after these and the
  // palette.
  Put32(&s, 54 + paletteBytes + rowBytes * height);
  Put32(&s, 0);
  Put32(&s, 54 + paletteBytes);
  Put32(&s, 40);
  Put32(&s, width);
  Put32(&s, height);
  Put16(&s, 1);
  Put16(&s, bits);
  Put32(&s, 0);
  Put32(&s, rowBytes * height);
  Put32(&s, 2835);
  Put32(&s, 2835);
  Put32(&s, bits == 8 ? 256 : 0);
  Put32(&s, 0);
  // The mask keeps each entry's fourth, reserved byte zero. Entry 1 is stored as 03 02 01 00: blue
  // 3, green 2, red 1.
  for (int i = 0; i < paletteBytes / 4; ++i) Put32(&s, (i * 0x010203u) & 0xFFFFFF);
  const int cx = r.Below(width), cy = r.Below(height);
  for (int y = 0; y < height; ++y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < width; ++x) {
      const int d = static_cast<int>(std::sqrt(double((x - cx) * (x - cx) + (y - cy) * (y - cy))));
      // Drawn for each pixel, with a second draw only when noisy, so pixel content affects how far
      // the generator advances.
      const bool noisy = r.Below(8) == 0;
      if (bits == 8) {
        // Rings six pixels wide around (cx, cy): d = 100 gives index 16. The largest index is 63 +
        // 3 = 66, inside the palette.
        row[x] = static_cast<char>(((d / 6) & 0x3F) + (noisy ? r.Below(4) : 0));
      } else {
        row[3 * x] = static_cast<char>((x + d) & 0xFF);
        row[3 * x + 1] = static_cast<char>((y * 2 + (noisy ? r.Below(16) : 0)) & 0xFF);
        row[3 * x + 2] = static_cast<char>((d * 3) & 0xFF);
      }
    }
    s += row;
  }
  return s;
}

std::string CorpusWav(CorpusRandom& r, int samples) {
  std::string s = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36, plus 4 bytes per
  // stereo sample pair.
  Put32(&s, 36 + samples * 4);
  s += "WAVEfmt ";
  Put32(&s, 16);
  Put16(&s, 1);
  Put16(&s, 2);
  Put32(&s, 22050);
  Put32(&s, 22050 * 4);
  Put16(&s, 4);
  Put16(&s, 16);
  s += "data";
  Put32(&s, samples * 4);
  const double f1 = 110 + r.Below(400), f2 = 220 + r.Below(800);
  for (int i = 0; i < samples; ++i) {
    const double t = i / 22050.0;
    // The peak is at most 9000 + 4000 + 299 = 13299, so the casts to int16_t below cannot
    // overflow.
    const double v = 9000 * std::sin(2 * M_PI * f1 * t) + 4000 * std::sin(2 * M_PI * f2 * t) +
                     static_cast<int>(r.Below(600)) - 300;
    const int16_t left = static_cast<int16_t>(v), right = static_cast<int16_t>(v * 0.8);
    Put16(&s, static_cast<uint16_t>(left));
    Put16(&s, static_cast<uint16_t>(right));
  }
  return s;
}

// Code-like bytes: short "instructions" drawn from a small vocabulary, with addresses, some
// string tables and zero padding.
std::string CorpusExecutable(CorpusRandom& r, size_t size) {
  std::string s = "MZ";
  s.resize(512, '\0');
  std::vector<std::string> ops;
  // A fixed vocabulary makes byte sequences recur, which gives a compressor matches to find.
  for (int i = 0; i < 300; ++i) {
    std::string op(1 + r.Below(6), '\0');
    for (char& c : op) c = static_cast<char>(r.Below(256));
    ops.push_back(op);
  }
  while (s.size() < size) {
    const uint32_t kind = r.Below(100);
    if (kind < 85) {
      s += ops[r.Below(static_cast<uint32_t>(ops.size()))];
      // Addresses span 0x00400000 to 0x0043FFFF, so their top byte is constant and the next takes
      // four values.
      if (r.Below(4) == 0) Put32(&s, 0x00400000u + r.Below(0x40000));
    } else if (kind < 95) {
      s += "Error " + std::to_string(r.Below(1000)) + ": cannot open file";
      s.push_back('\0');
    } else {
      s.append(r.Below(64), '\0');
    }
  }
  // The last piece may overshoot, so the result is cut to the exact size; this can split an
  // instruction or string.
  s.resize(size);
  return s;
}

std::string CorpusText(CorpusRandom& r, size_t size) {
  static const char* kWords[] = {"the", "puzzle", "level", "player", "score", "game", "tile", "move",
                                 "bonus", "time", "sound", "music", "option", "screen", "press", "key",
                                 "and", "to", "of", "a", "in", "for", "is", "with"};
  std::string s;
  while (s.size() < size) {
    // The bound must equal the number of entries in kWords.
    s += kWords[r.Below(24)];
    s += r.Below(12) == 0 ? ".\r\n" : " ";
  }
  s.resize(size);
  return s;
}

std::string CorpusRandomBytes(CorpusRandom& r, size_t size) {
  std::string s(size, '\0');
  // Whole 4-byte words only: a size that is not a multiple of four would leave its last bytes
  // zero.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v = r.Next();
    memcpy(&s[i], &v, 4);
  }
  return s;
}

}  // namespace

std::vector<CorpusFile> CorpusMake(void) {
  // One generator runs through every file in turn, so adding, removing or reordering a file
  // changes the bytes of those generated after it.
  CorpusRandom r{0x9E3779B97F4A7C15ull};
  std::vector<CorpusFile> files;
  for (int i = 0; i < 20; ++i) files.push_back({"pictures/scene" + std::to_string(i) + ".bmp", CorpusBmp(r, 640, 480, 24)});
  for (int i = 0; i < 60; ++i) files.push_back({"pictures/tiles/tile" + std::to_string(i) + ".bmp", CorpusBmp(r, 256, 192, 8)});
  for (int i = 0; i < 6; ++i) files.push_back({"sounds/music" + std::to_string(i) + ".wav", CorpusWav(r, 400000)});
  for (int i = 0; i < 200; ++i) files.push_back({"sounds/fx/fx" + std::to_string(i) + ".wav", CorpusWav(r, 2000 + r.Below(8000))});
  files.push_back({"game.exe", CorpusExecutable(r, 8u << 20)});
  for (int i = 0; i < 8; ++i) files.push_back({"system/lib" + std::to_string(i) + ".dll", CorpusExecutable(r, 300000 + r.Below(400000))});
  for (int i = 0; i < 6; ++i) files.push_back({"data/pack" + std::to_string(i) + ".dat", CorpusRandomBytes(r, 1u << 20)});
  files.push_back({"docs/manual.txt", CorpusText(r, 2u << 20)});
  for (int i = 0; i < 3000; ++i) {
    // Integer division puts 250 consecutive files in each folder: 3000 files fill set0 to set11.
    const std::string folder = "levels/set" + std::to_string(i / 250) + "/";
    switch (i % 3) {
      case 0: files.push_back({folder + "level" + std::to_string(i) + ".txt", CorpusText(r, 200 + r.Below(4000))}); break;
      // At least 512 bytes, so the zero-padded header is kept whole.
      case 1: files.push_back({folder + "level" + std::to_string(i) + ".map", CorpusExecutable(r, 512 + r.Below(3000))}); break;
      // Widths run from 32 to 63, so many thumbnails need row padding.
      default: files.push_back({folder + "thumb" + std::to_string(i) + ".bmp", CorpusBmp(r, 32 + r.Below(32), 32, 8)}); break;
    }
  }
  return files;
}
