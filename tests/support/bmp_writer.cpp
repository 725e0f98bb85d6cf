// BMP files for the tests, written and read from the format's documentation.
#include "support/bmp_writer.h"

#include <stdexcept>

namespace {

// Builds BMP files from a BmpSpec and reads 24-bit ones back, working on bytes alone. BmpFile puts
// a 14-byte file header before the info block and the pixel rows, which callers can also get
// separately. Put and Get fix the byte order as little-endian on any host, and the header and the
// rows share Stride so that their sizes agree. Pixels in memory run from the top row down as
// 0xRRGGBB, whichever way the file stores its rows.
void Put(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The unsigned cast keeps bytes of 0x80 and above from sign-extending over the higher ones.
// Nothing is bounds-checked here, so callers must test the size first.
uint32_t Get(const std::string& in, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// A 0..255 channel into a mask of any width.
uint32_t Pack(uint32_t channel, uint32_t mask) {
  // Without a set bit the search below would never find its end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  int width = 0;
  while (shift + width < 32 && ((mask >> (shift + width)) & 1)) ++width;
  // Narrow masks scale with rounding: 200 in 5 bits is (200 * 31 + 127) / 255 = 24. Wide ones only
  // shift, so 255 in 10 bits gives 1020, not 1023.
  uint32_t v = width >= 8 ? channel << (width - 8) : (channel * ((1u << width) - 1) + 127) / 255;
  return (v << shift) & mask;
}

uint32_t PixelValue(const BmpSpec& s, uint32_t rgb) {
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // The colour must match a table entry exactly; with duplicates the lowest index wins.
  if (s.bitsPerPixel <= 8) {
    for (size_t i = 0; i < s.colourTable.size(); ++i)
      if (s.colourTable[i] == rgb) return static_cast<uint32_t>(i);
    throw std::runtime_error("colour not in the table");
  }
  if (s.bitfields) return Pack(r, s.masks[0]) | Pack(g, s.masks[1]) | Pack(b, s.masks[2]);
  if (s.bitsPerPixel == 16) return Pack(r, 0x7C00) | Pack(g, 0x03E0) | Pack(b, 0x001F);
  return rgb;
}

// Rows are padded to whole 32-bit units: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32 * 4
// gives 12 bytes for 9 of data.
int Stride(const BmpSpec& s) { return ((s.width * s.bitsPerPixel + 31) / 32) * 4; }

}  // namespace

std::string BmpInfoBlock(const BmpSpec& s) {
  std::string out;
  Put(&out, 40, 4);
  Put(&out, static_cast<uint32_t>(s.width), 4);
  // A negative height marks rows stored top first.
  Put(&out, static_cast<uint32_t>(s.topDown ? -s.height : s.height), 4);
  Put(&out, 1, 2);
  Put(&out, static_cast<uint32_t>(s.bitsPerPixel), 2);
  // Compression 3 announces the three channel masks, which must directly follow the 40-byte header
  // and precede the colour table.
  Put(&out, s.bitfields ? 3 : 0, 4);
  Put(&out, static_cast<uint32_t>(Stride(s) * s.height), 4);
  Put(&out, 2835, 4);
  Put(&out, 2835, 4);
  Put(&out, static_cast<uint32_t>(s.colourTable.size()), 4);
  Put(&out, 0, 4);
  if (s.bitfields)
    for (uint32_t m : s.masks) Put(&out, m, 4);
  for (uint32_t c : s.colourTable) Put(&out, c, 4);  // blue, green, red, 0
  return out;
}

std::string BmpPixelData(const BmpSpec& s) {
  int stride = Stride(s);
  // The zero fill supplies the row padding, and the 1-bit and 4-bit cases need it because they OR
  // pixels into shared bytes.
  std::string out(static_cast<size_t>(stride) * s.height, '\0');
  for (int y = 0; y < s.height; ++y) {
    int fileRow = s.topDown ? y : s.height - 1 - y;
    unsigned char* row = reinterpret_cast<unsigned char*>(&out[static_cast<size_t>(fileRow) * stride]);
    for (int x = 0; x < s.width; ++x) {
      uint32_t v = PixelValue(s, s.pixels[static_cast<size_t>(y) * s.width + x]);
      switch (s.bitsPerPixel) {
        // The leftmost pixel takes the highest bit: x = 9 lands in byte 1, bit 6.
        case 1: row[x / 8] |= static_cast<unsigned char>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<unsigned char>((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<unsigned char>(v); break;
        default:
          for (int i = 0; i < s.bitsPerPixel / 8; ++i)
            row[x * (s.bitsPerPixel / 8) + i] = static_cast<unsigned char>(v >> (8 * i));
      }
    }
  }
  return out;
}

std::string BmpFile(const BmpSpec& s) {
  std::string info = BmpInfoBlock(s), data = BmpPixelData(s);
  std::string out = "BM";
  Put(&out, static_cast<uint32_t>(14 + info.size() + data.size()), 4);
  Put(&out, 0, 4);
  Put(&out, static_cast<uint32_t>(14 + info.size()), 4);
  return out + info + data;
}

bool BmpRead24(const std::string& in, int* width, int* height, std::vector<uint32_t>* pixels) {
  if (in.size() < 54 || in[0] != 'B' || in[1] != 'M' || Get(in, 28, 2) != 24) return false;
  uint32_t offset = Get(in, 10, 4);
  int w = static_cast<int>(Get(in, 18, 4)), h = static_cast<int>(Get(in, 22, 4));
  // Top-down files have a negative height and are refused, so the rows below can be read bottom
  // first.
  if (w <= 0 || h <= 0) return false;
  size_t stride = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
  // Get doesn't check its range, so this guards the pixel reads below.
  if (in.size() < offset + stride * h) return false;
  pixels->assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    size_t row = offset + stride * static_cast<size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) (*pixels)[static_cast<size_t>(y) * w + x] = Get(in, row + 3 * x, 3);
  }
  *width = w;
  *height = h;
  return true;
}

// The picture's first pixel sets the transparent colour, and pixels equal to it are not compared.
// The scan goes row by row and stops at the first match; the outputs are written only then.
bool BmpFindPicture(const std::vector<uint32_t>& screen, int w, int h,
                    const std::vector<uint32_t>& picture, int pw, int ph, int* foundX, int* foundY) {
  std::vector<size_t> opaque;
  for (size_t i = 0; i < picture.size(); ++i)
    if (picture[i] != picture[0]) opaque.push_back(i);
  // An empty or one-colour picture has nothing to compare and would otherwise match at the first
  // position.
  if (opaque.empty()) return false;
  for (int y = 0; y + ph <= h; ++y) {
    for (int x = 0; x + pw <= w; ++x) {
      bool match = true;
      for (size_t i : opaque) {
        int px = static_cast<int>(i % pw), py = static_cast<int>(i / pw);
        if (screen[static_cast<size_t>(y + py) * w + x + px] != picture[i]) {
          match = false;
          break;
        }
      }
      if (match) {
        *foundX = x;
        *foundY = y;
        return true;
      }
    }
  }
  return false;
}
