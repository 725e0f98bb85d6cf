// The software GDI's own records, shared by platform/gdi_*.cpp: bitmaps (device bitmaps
// and DIB sections), palettes, device contexts, the handle tables, the display and its
// system palette, and the conversions between colours and each bitmap's pixel values.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32.h"

struct GdiSurface;

namespace gdi {

// A bitmap. Device bitmaps keep one 32-bit value per pixel, top row first: 0 or 1 for a
// monochrome bitmap, else a plain RGB COLORREF already reduced to what the bitmap's depth
// can show. DIB sections keep the Windows row layout in their pixel memory.
struct Bitmap {
  int width = 0;
  int height = 0;            // always positive
  int bitsPerPixel = 0;      // 1 for monochrome device bitmaps; the display depth; a DIB's
  bool dib = false;          // a DIB section
  std::vector<uint32_t> pixels;          // device bitmaps
  // DIB sections only:
  std::unique_ptr<uint8_t[]> memory;     // pixel memory, rows padded to 4 bytes
  int stride = 0;                        // bytes per row
  bool topDown = false;                  // first row in memory is the top one
  BITMAPINFOHEADER header{};             // as GetObjectA reports it (biSize 40)
  DWORD masks[3] = {0, 0, 0};            // red, green, blue (BI_BITFIELDS only)
  std::vector<RGBQUAD> colourTable;      // depth 8 or less
  uintptr_t selectedIn = 0;              // the memory device context holding it, or 0
  bool stock = false;                    // the 1x1 default bitmap of memory contexts
  bool surface = false;                  // owned by a GdiSurface, never selected or deleted

  bool Monochrome() const { return !dib && bitsPerPixel == 1; }
};

struct Palette {
  std::vector<PALETTEENTRY> entries;
  bool stock = false;
};

enum class DcKind { Screen, Memory, Surface };

struct Dc {
  DcKind kind = DcKind::Memory;
  int deviceBits = 32;            // depth of the device it is compatible with
  uintptr_t bitmap = 0;           // selected bitmap (memory contexts)
  uintptr_t palette = 0;          // selected palette; 0 means the default palette
  COLORREF background = 0xFFFFFF;
  COLORREF text = 0x000000;
  GdiSurface* surface = nullptr;  // surface contexts
};

// ---- handles (gdi_objects.cpp) ----
uintptr_t NewHandleId();
Bitmap* FindBitmap(uintptr_t id);
Palette* FindPalette(uintptr_t id);
Dc* FindDc(HDC dc);
uintptr_t AddBitmap(std::unique_ptr<Bitmap> bitmap);
uintptr_t AddPalette(std::unique_ptr<Palette> palette);
HDC AddDc(const Dc& dc);
void RemoveDc(HDC dc);
uintptr_t StockBitmapId();
uintptr_t StockPaletteId();
// The bitmap a context draws on (selected bitmap or surface), or nullptr.
Bitmap* DcTarget(Dc* dc);
// The context's palette, the default one when none (or a deleted one) is selected.
const Palette& DcPalette(const Dc* dc);

// ---- display (gdi_display.cpp) ----
struct Display {
  int width;
  int height;
  int bitsPerPixel;  // 1, 4, 8, 16, 24 or 32
};
Display CurrentDisplay();
// Reduces a plain RGB colour to what a device bitmap of this depth shows: 565 at 16 bits,
// the nearest system-palette colour at 8, the nearest of the 16 standard colours at 4.
COLORREF ReduceToDepth(COLORREF rgb, int bitsPerPixel);
// The system palette (20 static colours and the last realized palette) changes.
void RealizeIntoSystemPalette(const Palette& palette);
const Palette& DefaultPalette();
// Index of the entry nearest to rgb (squared distance, first one wins); 0 when empty.
int NearestIndex(const RGBQUAD* table, size_t count, COLORREF rgb);

// ---- pixels (gdi_pixels.cpp) ----
// A colour as a context resolves it: PALETTEINDEX through its palette, flags dropped.
COLORREF ResolveColour(const Dc* dc, COLORREF colour);
uint32_t ReadNative(const Bitmap& bitmap, int x, int y);
void WriteNative(Bitmap* bitmap, int x, int y, uint32_t value);
COLORREF NativeToRgb(const Bitmap& bitmap, uint32_t value);
uint32_t RgbToNative(const Bitmap& bitmap, COLORREF rgb);
// Bits of a pixel value that the bitmap keeps.
uint32_t NativeMask(const Bitmap& bitmap);

// ---- DIBs (gdi_dib.cpp) ----
// The parts of a bitmap information block, checked: header, masks and colour table.
struct DibLayout {
  BITMAPINFOHEADER header{};
  int width = 0;
  int height = 0;
  bool topDown = false;
  int stride = 0;
  DWORD masks[3] = {0, 0, 0};
  std::vector<RGBQUAD> colourTable;
};
bool ParseDibInfo(const BITMAPINFO* info, DibLayout* layout);
// DIB pixel data of that layout seen as a (read-only) DIB section, without owning it.
struct BorrowedDib {
  BorrowedDib(const DibLayout& layout, const uint8_t* bits);
  ~BorrowedDib();
  BorrowedDib(const BorrowedDib&) = delete;
  BorrowedDib& operator=(const BorrowedDib&) = delete;
  Bitmap view;
};

}  // namespace gdi
