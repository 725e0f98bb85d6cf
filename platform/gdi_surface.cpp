// Window surfaces: a screen-compatible bitmap per dialog client area that WM_PAINT draws on
// through a device context, read back by the back ends as RGB rows or a 24-bit BMP file.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "platform/gdi_internal.h"
#include "platform/gdi_surface.h"

// Holds a window's pixels in a bitmap the surface owns directly, outside the handle tables, so no
// bitmap handle reaches it. Drawing goes through a context from GdiSurfaceGetDC, whose record
// points back at the surface and which DcTarget turns into the bitmap. The read-back functions
// work on the same pixels without a context. Surface and context refer to each other, so the
// context has to go before the surface does.
struct GdiSurface {
  gdi::Bitmap bitmap;  // a device bitmap of the display's depth when made
  HDC dc = nullptr;    // the open context, if any
};

namespace gdi {

// dc must not be null. The result is nullptr for a screen context, which has no bitmap here, so
// callers must check it.
Bitmap* DcTarget(Dc* dc) {
  if (dc->kind == DcKind::Surface) return dc->surface ? &dc->surface->bitmap : nullptr;
  if (dc->kind == DcKind::Memory) return FindBitmap(dc->bitmap);
  return nullptr;
}

}  // namespace gdi

using namespace gdi;

namespace {

// Also keeps the BMP sizes within 32 bits: 16384 rows of 49152 bytes are 805306368.
constexpr int kMaxSurfaceSide = 16384;

}  // namespace

GdiSurface* GdiSurfaceCreate(int width, int height, COLORREF fill) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    return nullptr;
  }
  auto* surface = new GdiSurface;
  surface->bitmap.width = width;
  surface->bitmap.height = height;
  surface->bitmap.bitsPerPixel = CurrentDisplay().bitsPerPixel;
  // A monochrome bitmap would hold 0 or 1 per pixel, but the fill and GdiSurfaceCopyRgb treat the
  // values as RGB colours.
  if (surface->bitmap.bitsPerPixel == 1) surface->bitmap.bitsPerPixel = 4;  // never monochrome
  surface->bitmap.surface = true;
  surface->bitmap.pixels.assign(static_cast<size_t>(width) * height, 0);
  GdiSurfaceFill(surface, fill);
  return surface;
}

void GdiSurfaceDestroy(GdiSurface* surface) {
  if (surface == nullptr) return;
  // The context holds a raw pointer to the surface. Once its record is removed, FindDc no longer
  // finds the handle and nothing can follow that pointer.
  if (surface->dc != nullptr) RemoveDc(surface->dc);
  delete surface;
}

int GdiSurfaceWidth(const GdiSurface* surface) { return surface->bitmap.width; }

int GdiSurfaceHeight(const GdiSurface* surface) { return surface->bitmap.height; }

void GdiSurfaceFill(GdiSurface* surface, COLORREF colour) {
  uint32_t v = ReduceToDepth(colour & 0xFFFFFF, surface->bitmap.bitsPerPixel);
  std::fill(surface->bitmap.pixels.begin(), surface->bitmap.pixels.end(), v);
}

HDC GdiSurfaceGetDC(GdiSurface* surface) {
  // The table is asked too, so a remembered handle whose record is gone leads to a new context.
  if (surface->dc != nullptr && FindDc(surface->dc) != nullptr) return surface->dc;
  Dc record;
  record.kind = DcKind::Surface;
  // Taken from the bitmap, not the display, as the two differ when the display is monochrome.
  record.deviceBits = surface->bitmap.bitsPerPixel;
  record.palette = StockPaletteId();
  record.surface = surface;
  surface->dc = AddDc(record);
  return surface->dc;
}

void GdiSurfaceReleaseDC(GdiSurface* surface, HDC dc) {
  // A null, foreign or already released handle is ignored, leaving an open context alone.
  if (dc == nullptr || dc != surface->dc) return;
  RemoveDc(dc);
  surface->dc = nullptr;
}

COLORREF GdiSurfacePixel(const GdiSurface* surface, int x, int y) {
  const Bitmap& b = surface->bitmap;
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return CLR_INVALID;
  return NativeToRgb(b, ReadNative(b, x, y));
}

void GdiSurfaceCopyRgb(const GdiSurface* surface, std::vector<unsigned char>* rgb) {
  const Bitmap& b = surface->bitmap;
  rgb->resize(static_cast<size_t>(b.width) * b.height * 3);
  size_t i = 0;
  // Device pixels are already RGB with the top row first, so storage order is output order.
  for (uint32_t v : b.pixels) {
    (*rgb)[i++] = GetRValue(v);
    (*rgb)[i++] = GetGValue(v);
    (*rgb)[i++] = GetBValue(v);
  }
}

static void PutLe(unsigned char* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool GdiSurfaceSaveBmp(const GdiSurface* surface, const char* hostPath) {
  const Bitmap& b = surface->bitmap;
  // Rows are padded to 4 bytes: width 5 needs 15 bytes and gets (120 + 31) / 32 * 4 = 16.
  uint32_t stride = ((static_cast<uint32_t>(b.width) * 24 + 31) / 32) * 4;
  uint32_t dataSize = stride * static_cast<uint32_t>(b.height);
  unsigned char head[54] = {0};
  head[0] = 'B';
  head[1] = 'M';
  PutLe(head + 2, 54 + dataSize, 4);
  PutLe(head + 10, 54, 4);
  PutLe(head + 14, 40, 4);
  PutLe(head + 18, static_cast<uint32_t>(b.width), 4);
  PutLe(head + 22, static_cast<uint32_t>(b.height), 4);
  PutLe(head + 26, 1, 2);
  PutLe(head + 28, 24, 2);
  PutLe(head + 34, dataSize, 4);
  FILE* f = std::fopen(hostPath, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
  std::vector<unsigned char> row(stride, 0);
  // The positive height in the header means bottom row first. Padding bytes stay zero because the
  // inner loop never reaches them.
  for (int y = b.height - 1; ok && y >= 0; --y) {
    for (int x = 0; x < b.width; ++x) {
      COLORREF c = NativeToRgb(b, ReadNative(b, x, y));
      row[3 * x] = GetBValue(c);
      row[3 * x + 1] = GetGValue(c);
      row[3 * x + 2] = GetRValue(c);
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // Closing comes first in the test so that the file is closed even after a failed write; buffered
  // data may also fail only now. A failure can leave a partial file behind.
  return std::fclose(f) == 0 && ok;
}
