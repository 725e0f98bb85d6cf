// GDI objects and device contexts: the handle tables, memory contexts, selection (a bitmap
// sits in at most one memory context at a time and only a compatible one), deletion,
// GetObjectA and the stock objects. Drawing is in gdi_blit.cpp, DIBs in gdi_dib.cpp.
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/gdi_internal.h"

namespace gdi {
namespace {

// Keeps every bitmap, palette and device context in a map keyed by a handle number; callers get
// handles, and the find functions turn them back into records or nullptr. Bitmaps and palettes
// draw their numbers from one counter, so functions given a bare object handle learn its kind by
// trying each table. Selection is recorded on both sides, in the context's bitmap and the bitmap's
// selectedIn, and SelectObject and RemoveDc must change both together. DeleteObject relies on that
// link to refuse a bitmap still in use. Stock objects are made on first request and stay outside
// the selectedIn bookkeeping.
struct Tables {
  std::map<uintptr_t, std::unique_ptr<Bitmap>> bitmaps;
  std::map<uintptr_t, std::unique_ptr<Palette>> palettes;
  std::map<uintptr_t, Dc> dcs;
  uintptr_t nextId = 0x10000;
  uintptr_t stockBitmap = 0;
  uintptr_t stockPalette = 0;
};

// Handles are small numbers, never addresses, so a stale or made-up handle is only
// ever looked up, never followed.
Tables& TheTables() {
  static Tables tables;
  return tables;
}

}  // namespace

// The first handle is 0x10010 and each later one is 0x10 higher. Numbers are not given out again
// after a deletion, so a stale handle finds nothing, and 0 stays free to mean "none".
uintptr_t NewHandleId() {
  Tables& t = TheTables();
  t.nextId += 0x10;
  return t.nextId;
}

// The table keeps ownership; the pointer is good only until DeleteObject erases the entry.
Bitmap* FindBitmap(uintptr_t id) {
  auto& bitmaps = TheTables().bitmaps;
  auto it = bitmaps.find(id);
  return it == bitmaps.end() ? nullptr : it->second.get();
}

Palette* FindPalette(uintptr_t id) {
  auto& palettes = TheTables().palettes;
  auto it = palettes.find(id);
  return it == palettes.end() ? nullptr : it->second.get();
}

// Adding other contexts does not move a std::map element, so the pointer holds until RemoveDc
// erases this one.
Dc* FindDc(HDC dc) {
  auto& dcs = TheTables().dcs;
  auto it = dcs.find(reinterpret_cast<uintptr_t>(dc));
  return it == dcs.end() ? nullptr : &it->second;
}

uintptr_t AddBitmap(std::unique_ptr<Bitmap> bitmap) {
  uintptr_t id = NewHandleId();
  TheTables().bitmaps[id] = std::move(bitmap);
  return id;
}

uintptr_t AddPalette(std::unique_ptr<Palette> palette) {
  uintptr_t id = NewHandleId();
  TheTables().palettes[id] = std::move(palette);
  return id;
}

HDC AddDc(const Dc& dc) {
  uintptr_t id = NewHandleId();
  TheTables().dcs[id] = dc;
  return reinterpret_cast<HDC>(id);
}

void RemoveDc(HDC dc) {
  Dc* record = FindDc(dc);
  if (record == nullptr) return;
  // Frees the bitmap for selection elsewhere or deletion. A surface context has bitmap 0, which
  // finds nothing here.
  if (Bitmap* bitmap = FindBitmap(record->bitmap)) {
    if (!bitmap->stock) bitmap->selectedIn = 0;
  }
  TheTables().dcs.erase(reinterpret_cast<uintptr_t>(dc));
}

uintptr_t StockBitmapId() {
  Tables& t = TheTables();
  if (t.stockBitmap == 0) {
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->width = 1;
    bitmap->height = 1;
    bitmap->bitsPerPixel = 1;
    bitmap->pixels.assign(1, 0);
    // Many contexts hold this one bitmap at once, so a single selectedIn could not describe it;
    // the flag exempts it.
    bitmap->stock = true;
    t.stockBitmap = AddBitmap(std::move(bitmap));
  }
  return t.stockBitmap;
}

uintptr_t StockPaletteId() {
  Tables& t = TheTables();
  if (t.stockPalette == 0) {
    auto palette = std::make_unique<Palette>(DefaultPalette());
    palette->stock = true;
    t.stockPalette = AddPalette(std::move(palette));
  }
  return t.stockPalette;
}

// A null context, palette 0 and the handle of a deleted palette all end at the default palette, so
// callers need no null check.
const Palette& DcPalette(const Dc* dc) {
  if (dc != nullptr) {
    if (const Palette* palette = FindPalette(dc->palette)) return *palette;
  }
  return DefaultPalette();
}

}  // namespace gdi

using namespace gdi;

HDC CreateCompatibleDC(HDC dc) {
  Dc record;
  record.kind = DcKind::Memory;
  record.deviceBits = CurrentDisplay().bitsPerPixel;
  // A null dc means the display's depth, while an unknown handle fails instead of falling back to
  // it.
  if (dc != nullptr) {
    const Dc* base = FindDc(dc);
    if (base == nullptr) return nullptr;
    record.deviceBits = base->deviceBits;
  }
  // Starting with a bitmap gives the first SelectObject a handle to return, which the caller
  // selects back later to release its own bitmap.
  record.bitmap = StockBitmapId();
  record.palette = StockPaletteId();
  return AddDc(record);
}

BOOL DeleteDC(HDC dc) {
  Dc* record = FindDc(dc);
  // A surface context is refused: GdiSurfaceReleaseDC closes it and also clears the surface's own
  // record of it.
  if (record == nullptr || record->kind != DcKind::Memory) return FALSE;
  RemoveDc(dc);
  return TRUE;
}

// A colour device bitmap fits only a context of its own depth; monochrome bitmaps and DIB
// sections fit every memory context.
static bool BitmapFitsDc(const Bitmap& bitmap, const Dc& dc) {
  // On a 32-bit context a 16-bit device bitmap is refused, but a 16-bit DIB section is accepted.
  return bitmap.dib || bitmap.Monochrome() || bitmap.bitsPerPixel == dc.deviceBits;
}

// Handles bitmaps only; a palette handle gives nullptr. Every check comes before the first change,
// so a refused call leaves both the context and the bitmaps as they were.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Dc* record = FindDc(dc);
  uintptr_t id = reinterpret_cast<uintptr_t>(object);
  Bitmap* bitmap = FindBitmap(id);
  if (record == nullptr || bitmap == nullptr) return nullptr;
  if (record->kind != DcKind::Memory || bitmap->surface) return nullptr;
  // Must come before the selectedIn test, which would refuse a bitmap already sitting in this same
  // context.
  if (record->bitmap == id) return object;
  if (!bitmap->stock && bitmap->selectedIn != 0) return nullptr;
  if (!BitmapFitsDc(*bitmap, *record)) return nullptr;
  uintptr_t old = record->bitmap;
  if (Bitmap* previous = FindBitmap(old)) {
    if (!previous->stock) previous->selectedIn = 0;
  }
  if (!bitmap->stock) bitmap->selectedIn = reinterpret_cast<uintptr_t>(dc);
  record->bitmap = id;
  return reinterpret_cast<HGDIOBJ>(old);
}

BOOL DeleteObject(HGDIOBJ object) {
  uintptr_t id = reinterpret_cast<uintptr_t>(object);
  Tables& t = TheTables();
  if (Bitmap* bitmap = FindBitmap(id)) {
    // Reports success but keeps the object, since other contexts may still use it.
    if (bitmap->stock) return TRUE;
    if (bitmap->selectedIn != 0 || bitmap->surface) return FALSE;
    t.bitmaps.erase(id);
    return TRUE;
  }
  if (Palette* palette = FindPalette(id)) {
    if (palette->stock) return TRUE;
    t.palettes.erase(id);  // contexts that still name it fall back to the default palette
    return TRUE;
  }
  return FALSE;
}

HGDIOBJ GetStockObject(int index) {
  if (index == DEFAULT_PALETTE) return reinterpret_cast<HGDIOBJ>(StockPaletteId());
  return nullptr;
}

static int FillBitmapRecord(const Bitmap& bitmap, BITMAP* out) {
  std::memset(out, 0, sizeof *out);
  out->bmType = 0;
  out->bmWidth = bitmap.width;
  out->bmHeight = bitmap.height;
  if (bitmap.dib) {
    out->bmWidthBytes = bitmap.stride;
    out->bmBits = bitmap.memory.get();
  } else {
    int bits = bitmap.Monochrome() ? 1 : bitmap.bitsPerPixel;
    // Rows of device bitmaps are reported rounded up to 2 bytes: a monochrome width of 17 gives
    // (17 + 15) / 16 * 2 = 4. bmBits stays null from the memset.
    out->bmWidthBytes = ((bitmap.width * bits + 15) / 16) * 2;
  }
  out->bmPlanes = 1;
  out->bmBitsPixel = static_cast<WORD>(bitmap.bitsPerPixel);
  return static_cast<int>(sizeof(BITMAP));
}

// A null buffer asks for the size needed. A DIB section whose buffer holds a BITMAP but not a
// whole DIBSECTION gets just the BITMAP part.
static int GetBitmapObject(const Bitmap& bitmap, int size, LPVOID buffer) {
  bool section = bitmap.dib && size >= static_cast<int>(sizeof(DIBSECTION));
  if (buffer == nullptr) {
    return bitmap.dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
  }
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  if (!section) return FillBitmapRecord(bitmap, static_cast<BITMAP*>(buffer));
  DIBSECTION record;
  std::memset(&record, 0, sizeof record);
  FillBitmapRecord(bitmap, &record.dsBm);
  record.dsBmih = bitmap.header;
  for (int i = 0; i < 3; ++i) record.dsBitfields[i] = bitmap.masks[i];
  std::memcpy(buffer, &record, sizeof record);
  return static_cast<int>(sizeof(DIBSECTION));
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  uintptr_t id = reinterpret_cast<uintptr_t>(object);
  if (const Bitmap* bitmap = FindBitmap(id)) return GetBitmapObject(*bitmap, size, buffer);
  if (const Palette* palette = FindPalette(id)) {
    // For a palette the answer is its entry count as one WORD, not the entries.
    if (buffer == nullptr) return static_cast<int>(sizeof(WORD));
    if (size < static_cast<int>(sizeof(WORD))) return 0;
    WORD count = static_cast<WORD>(palette->entries.size());
    std::memcpy(buffer, &count, sizeof count);
    return static_cast<int>(sizeof(WORD));
  }
  return 0;
}
