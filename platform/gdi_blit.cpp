// Drawing of the software GDI: context colours, GetPixel/SetPixel and BitBlt with any
// raster operation that combines source, destination and a white pattern. Between formats
// BitBlt follows the display rules: a colour source becomes monochrome by matching the
// source context's background colour (match: 1, white), and a monochrome source becomes
// colour through the destination context's text colour (0 bits) and background colour (1 bits).
#include <algorithm>

#include "platform/gdi_internal.h"

namespace gdi {
namespace {

// Raster operation on pixel values: bit i of rop3 is the result for pattern, source and
// destination bits (i >> 2, (i >> 1) & 1, i & 1).
uint32_t ApplyRop3(unsigned rop3, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t result = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if ((rop3 >> i) & 1u) {
      result |= ((i & 4u) ? p : ~p) & ((i & 2u) ? s : ~s) & ((i & 1u) ? d : ~d);
    }
  }
  return result;
}

bool RopUsesSource(unsigned rop3) { return ((rop3 >> 2) ^ rop3) & 0x33u; }

// How source pixel values become destination pixel values for one blit.
struct Conversion {
  const Bitmap* source;
  const Bitmap* dest;
  uint32_t sourceBackground;  // colour sources: the value that means "background"
  COLORREF sourceBackgroundRgb;
  uint32_t destText;          // monochrome sources: values for 0 and 1 bits
  uint32_t destBackground;

  uint32_t Convert(uint32_t v) const {
    if (source->Monochrome() == dest->Monochrome() && source->dib == dest->dib &&
        source->bitsPerPixel == dest->bitsPerPixel && !source->dib) {
      return v;  // same device format
    }
    if (source->Monochrome()) return v ? destBackground : destText;
    if (dest->Monochrome()) return NativeToRgb(*source, v) == sourceBackgroundRgb ? 1u : 0u;
    return RgbToNative(*dest, NativeToRgb(*source, v));
  }
};

Conversion MakeConversion(const Dc* sourceDc, const Bitmap* source, const Dc* destDc,
                          const Bitmap* dest) {
  Conversion c;
  c.source = source;
  c.dest = dest;
  c.sourceBackground = 0;
  c.sourceBackgroundRgb = 0;
  if (source != nullptr && !source->Monochrome()) {
    COLORREF bk = ResolveColour(sourceDc, sourceDc->background);
    c.sourceBackground = RgbToNative(*source, bk);
    c.sourceBackgroundRgb = NativeToRgb(*source, c.sourceBackground);
  }
  c.destText = RgbToNative(*dest, ResolveColour(destDc, destDc->text));
  c.destBackground = RgbToNative(*dest, ResolveColour(destDc, destDc->background));
  return c;
}

// Keeps only the part of a blit that lies inside both bitmaps.
bool ClipBlit(const Bitmap& dest, const Bitmap* source, int* x, int* y, int* w, int* h,
              int* sx, int* sy) {
  auto clipAxis = [](int* d, int* s, int* len, int destSize, int sourceSize, bool hasSource) {
    int skip = std::max(0, -*d);
    if (hasSource) skip = std::max(skip, -*s);
    *d += skip;
    *s += skip;
    *len -= skip;
    int limit = destSize - *d;
    if (hasSource) limit = std::min(limit, sourceSize - *s);
    *len = std::min(*len, limit);
    return *len > 0;
  };
  bool has = source != nullptr;
  return clipAxis(x, sx, w, dest.width, has ? source->width : 0, has) &&
         clipAxis(y, sy, h, dest.height, has ? source->height : 0, has);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  Dc* record = FindDc(dc);
  if (record == nullptr) return CLR_INVALID;
  COLORREF old = record->background;
  record->background = colour;
  return old;
}

COLORREF GetBkColor(HDC dc) {
  Dc* record = FindDc(dc);
  return record == nullptr ? CLR_INVALID : record->background;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  Dc* record = FindDc(dc);
  if (record == nullptr) return CLR_INVALID;
  COLORREF old = record->text;
  record->text = colour;
  return old;
}

COLORREF GetTextColor(HDC dc) {
  Dc* record = FindDc(dc);
  return record == nullptr ? CLR_INVALID : record->text;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  Dc* record = FindDc(dc);
  Bitmap* target = record ? DcTarget(record) : nullptr;
  if (target == nullptr || x < 0 || y < 0 || x >= target->width || y >= target->height) {
    return CLR_INVALID;
  }
  return NativeToRgb(*target, ReadNative(*target, x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  Dc* record = FindDc(dc);
  Bitmap* target = record ? DcTarget(record) : nullptr;
  if (target == nullptr || x < 0 || y < 0 || x >= target->width || y >= target->height) {
    return CLR_INVALID;
  }
  uint32_t v = RgbToNative(*target, ResolveColour(record, colour));
  WriteNative(target, x, y, v);
  return NativeToRgb(*target, v);
}

BOOL BitBlt(HDC destDc, int x, int y, int width, int height, HDC sourceDc, int sourceX,
            int sourceY, DWORD rop) {
  unsigned rop3 = (rop >> 16) & 0xFFu;
  Dc* destRecord = FindDc(destDc);
  Bitmap* dest = destRecord ? DcTarget(destRecord) : nullptr;
  if (destRecord == nullptr) return FALSE;
  bool usesSource = RopUsesSource(rop3);
  Dc* sourceRecord = nullptr;
  const Bitmap* source = nullptr;
  if (usesSource) {
    sourceRecord = FindDc(sourceDc);
    source = sourceRecord ? DcTarget(sourceRecord) : nullptr;
    if (source == nullptr) return FALSE;
  }
  if (dest == nullptr) return TRUE;  // the screen itself keeps nothing
  if (!ClipBlit(*dest, source, &x, &y, &width, &height, &sourceX, &sourceY)) return TRUE;

  Conversion conversion = MakeConversion(sourceRecord, source, destRecord, dest);
  uint32_t pattern = RgbToNative(*dest, 0xFFFFFF);  // the default white brush
  uint32_t mask = NativeMask(*dest);
  // The source rectangle is read whole first, so a blit within one bitmap works.
  std::vector<uint32_t> sourceValues;
  if (usesSource) {
    sourceValues.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        uint32_t v = ReadNative(*source, sourceX + col, sourceY + row);
        sourceValues[static_cast<size_t>(row) * width + col] = conversion.Convert(v);
      }
    }
  }
  bool reduce = !dest->dib && !dest->Monochrome() && dest->bitsPerPixel < 24;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      uint32_t s = usesSource ? sourceValues[static_cast<size_t>(row) * width + col] : 0;
      uint32_t d = ReadNative(*dest, x + col, y + row);
      uint32_t result = ApplyRop3(rop3, pattern, s, d) & mask;
      if (reduce) result = ReduceToDepth(result, dest->bitsPerPixel);
      WriteNative(dest, x + col, y + row, result);
    }
  }
  return TRUE;
}
