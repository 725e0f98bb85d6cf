// Pixel values of the software GDI's bitmaps: reading and writing one pixel of a device
// bitmap or a DIB section (any depth, BI_RGB or bit fields, either row order), and the
// conversions between such values and RGB colours.
#include "platform/gdi_internal.h"

namespace gdi {
namespace {

// Converts between a bitmap's stored pixel values and RGB. A typical path is ReadNative,
// NativeToRgb, RgbToNative for the target bitmap, then WriteNative. Three representations are told
// apart throughout: device bitmaps, DIBs indexing a colour table (depth 8 or less), and DIBs
// packing channels by masks. Coordinates count from the top left and are not range-checked here,
// so callers must clip first.
int MaskShift(DWORD mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Counts the run of set bits from the lowest one: 0x07E0 has shift 5 and width 6.
int MaskWidth(DWORD mask) {
  mask >>= MaskShift(mask);
  int width = 0;
  while (mask & 1u) {
    mask >>= 1;
    ++width;
  }
  return width;
}

// One channel of a packed pixel brought to 0..255.
int ChannelFromValue(uint32_t value, DWORD mask) {
  if (mask == 0) return 0;
  int width = MaskWidth(mask);
  uint32_t v = (value & mask) >> MaskShift(mask);
  // Wider channels keep their top 8 bits. This branch also keeps the 1u << width below from
  // shifting by 32.
  if (width >= 8) return static_cast<int>(v >> (width - 8));
  uint32_t top = (1u << width) - 1;
  // Scales with rounding, so full intensity gives exactly 255. A 5-bit 16 becomes (16 * 255 + 15)
  // / 31 = 132.
  return static_cast<int>((v * 255 + top / 2) / top);
}

uint32_t ValueFromChannel(int channel, DWORD mask) {
  if (mask == 0) return 0;
  int width = MaskWidth(mask);
  uint32_t v;
  if (width >= 8) {
    v = static_cast<uint32_t>(channel) << (width - 8);
  } else {
    uint32_t top = (1u << width) - 1;
    // The rounded inverse of ChannelFromValue: 132 in 5 bits gives (132 * 31 + 127) / 255 = 16
    // again.
    v = (static_cast<uint32_t>(channel) * top + 127) / 255;
  }
  return (v << MaskShift(mask)) & mask;
}

// The masks a DIB of 16, 24 or 32 bits packs its colours with.
void PackedMasks(const Bitmap& b, DWORD out[3]) {
  if (b.header.biCompression == BI_BITFIELDS) {
    for (int i = 0; i < 3; ++i) out[i] = b.masks[i];
  } else if (b.bitsPerPixel == 16) {
    out[0] = 0x7C00;
    out[1] = 0x03E0;
    out[2] = 0x001F;
  } else {
    // These apply to a value assembled low byte first, so blue is the first byte in memory.
    out[0] = 0xFF0000;
    out[1] = 0x00FF00;
    out[2] = 0x0000FF;
  }
}

const uint8_t* DibRow(const Bitmap& b, int y) {
  // Bottom-up DIBs store the last row first: with height 10, y 0 is memory row 9.
  int row = b.topDown ? y : b.height - 1 - y;
  return b.memory.get() + static_cast<size_t>(row) * static_cast<size_t>(b.stride);
}

}  // namespace

COLORREF ResolveColour(const Dc* dc, COLORREF colour) {
  // High byte 1 marks a palette index: 0x01000005 takes entry 5. An index past the end uses entry
  // 0.
  if ((colour >> 24) == 0x01) {
    const Palette& palette = DcPalette(dc);
    size_t i = colour & 0xFFFF;
    if (i >= palette.entries.size()) i = 0;
    const PALETTEENTRY& e = palette.entries[i];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  return colour & 0xFFFFFF;
}

uint32_t ReadNative(const Bitmap& b, int x, int y) {
  if (!b.dib) return b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + x];
  const uint8_t* row = DibRow(b, y);
  switch (b.bitsPerPixel) {
    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default:
      return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
             (static_cast<uint32_t>(row[4 * x + 3]) << 24);
  }
}

void WriteNative(Bitmap* b, int x, int y, uint32_t v) {
  if (!b->dib) {
    // Stored as given; the value must already be reduced to the bitmap's depth, as RgbToNative
    // does.
    b->pixels[static_cast<size_t>(y) * static_cast<size_t>(b->width) + x] = v;
    return;
  }
  uint8_t* row = const_cast<uint8_t*>(DibRow(*b, y));
  switch (b->bitsPerPixel) {
    case 1: {
      uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      // Eight pixels share the byte, so only this pixel's bit may change; the 4-bit case likewise
      // keeps the neighbouring nibble.
      row[x >> 3] = static_cast<uint8_t>((v & 1u) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case 4: {
      int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((v & 15u) << shift));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case 24:
      for (int i = 0; i < 3; ++i) row[3 * x + i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    default:
      for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(v >> (8 * i));
      break;
  }
}

COLORREF NativeToRgb(const Bitmap& b, uint32_t v) {
  if (!b.dib) {
    if (b.Monochrome()) return v ? 0xFFFFFF : 0;
    return v & 0xFFFFFF;
  }
  if (b.bitsPerPixel <= 8) {
    // A colour table may be shorter than the depth allows; indexes beyond it read as black.
    if (v >= b.colourTable.size()) return 0;
    const RGBQUAD& q = b.colourTable[v];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  DWORD masks[3];
  PackedMasks(b, masks);
  return RGB(ChannelFromValue(v, masks[0]), ChannelFromValue(v, masks[1]),
             ChannelFromValue(v, masks[2]));
}

uint32_t RgbToNative(const Bitmap& b, COLORREF rgb) {
  rgb &= 0xFFFFFF;
  if (!b.dib) {
    if (b.Monochrome()) return ReduceToDepth(rgb, 1) ? 1u : 0u;
    return ReduceToDepth(rgb, b.bitsPerPixel);
  }
  if (b.bitsPerPixel <= 8) {
    // A colour missing from the table becomes its nearest entry, so converting there and back can
    // change it.
    return static_cast<uint32_t>(NearestIndex(b.colourTable.data(), b.colourTable.size(), rgb));
  }
  DWORD masks[3];
  PackedMasks(b, masks);
  return ValueFromChannel(GetRValue(rgb), masks[0]) | ValueFromChannel(GetGValue(rgb), masks[1]) |
         ValueFromChannel(GetBValue(rgb), masks[2]);
}

uint32_t NativeMask(const Bitmap& b) {
  if (!b.dib) return b.Monochrome() ? 1u : 0xFFFFFFu;
  // Handled apart because 1u << 32 is undefined. Smaller depths give, for example, 15 at 4 bits.
  if (b.bitsPerPixel >= 32) return 0xFFFFFFFFu;
  return (1u << b.bitsPerPixel) - 1;
}

}  // namespace gdi
