// The screen as the software GDI shows it: its size and depth (from the user-interface back
// end), the screen device context and GetDeviceCaps, logical palettes and the system palette
// of an 8-bit display, and how a colour is reduced to what a device bitmap of each depth keeps.
#include <cstring>
#include <unordered_map>

#include "platform/gdi_internal.h"
#include "platform/ui/backend.h"

namespace gdi {
namespace {

constexpr int kStaticColours = 20;
constexpr int kSystemPaletteSize = 256;

// The 20 colours a palette display always keeps: ten at the bottom, ten at the top.
constexpr COLORREF kStaticPalette[kStaticColours] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192),
    RGB(192, 220, 192), RGB(166, 202, 240), RGB(255, 251, 240), RGB(160, 160, 164),
    RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};

// The 16 colours of a 4-bit display.
constexpr COLORREF kSixteenColours[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

// Cached answers hold only for the present colours, so whoever changes the colours must also clear
// the cache.
struct SystemPalette {
  std::vector<RGBQUAD> colours;                    // static colours and the realized ones
  std::unordered_map<COLORREF, COLORREF> nearest;  // cache of ReduceToDepth at 8 bits
};

RGBQUAD QuadOf(COLORREF c) {
  RGBQUAD q;
  q.rgbRed = GetRValue(c);
  q.rgbGreen = GetGValue(c);
  q.rgbBlue = GetBValue(c);
  q.rgbReserved = 0;
  return q;
}

// One palette is shared by the whole process. It is built on first use with just the static
// colours, and is extended when a logical palette is realized.
SystemPalette& TheSystemPalette() {
  static SystemPalette palette = [] {
    SystemPalette p;
    for (COLORREF c : kStaticPalette) p.colours.push_back(QuadOf(c));
    return p;
  }();
  return palette;
}

// Maps a reported depth to one the pixel code handles: 15 is treated as 16, and an unknown value
// such as 0 or 12 becomes 32.
int ValidDepth(int bits) {
  switch (bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: return bits;
    case 15: return 16;
    default: return 32;
  }
}

COLORREF RgbOf(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

}  // namespace

Display CurrentDisplay() {
  // These defaults stand when the back end has no size callback. The depth is normalized
  // afterwards in either case.
  Display d{1024, 768, 32};
  if (UiActiveBackend().displaySize != nullptr) {
    UiActiveBackend().displaySize(&d.width, &d.height, &d.bitsPerPixel);
  }
  d.bitsPerPixel = ValidDepth(d.bitsPerPixel);
  return d;
}

// Holds the static colours and is marked as stock, which makes RealizePalette leave the system
// palette alone.
const Palette& DefaultPalette() {
  static const Palette palette = [] {
    Palette p;
    for (COLORREF c : kStaticPalette) {
      PALETTEENTRY e{GetRValue(c), GetGValue(c), GetBValue(c), 0};
      p.entries.push_back(e);
    }
    p.stock = true;
    return p;
  }();
  return palette;
}

// Compares squared RGB distances, so no square root is needed. The strict comparison lets the
// lowest index win a tie, and an exact match ends the search. An empty table gives 0, which the
// caller must not use as an index.
int NearestIndex(const RGBQUAD* table, size_t count, COLORREF rgb) {
  int best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < count; ++i) {
    long dr = static_cast<long>(table[i].rgbRed) - GetRValue(rgb);
    long dg = static_cast<long>(table[i].rgbGreen) - GetGValue(rgb);
    long db = static_cast<long>(table[i].rgbBlue) - GetBValue(rgb);
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

// Returns the colour a device of this depth would really show, still as RGB. Bits above the low 24
// are dropped first, so they cannot affect the result or the cache key.
COLORREF ReduceToDepth(COLORREF rgb, int bitsPerPixel) {
  rgb &= 0xFFFFFF;
  if (bitsPerPixel >= 24) return rgb;
  if (bitsPerPixel == 16) {
    int r = GetRValue(rgb) >> 3, g = GetGValue(rgb) >> 2, b = GetBValue(rgb) >> 3;
    // The top bits are repeated in the freed low bits so that full intensity stays full: red 255
    // becomes 31, then 248 | 7 = 255. A red of 200 becomes 25, then 200 | 6 = 206.
    return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
  }
  if (bitsPerPixel == 8) {
    SystemPalette& system = TheSystemPalette();
    // A search covers up to 256 colours, so each answer is remembered until the next realization.
    auto it = system.nearest.find(rgb);
    if (it != system.nearest.end()) return it->second;
    int i = NearestIndex(system.colours.data(), system.colours.size(), rgb);
    COLORREF result = RgbOf(system.colours[static_cast<size_t>(i)]);
    system.nearest[rgb] = result;
    return result;
  }
  RGBQUAD table[16];
  for (int i = 0; i < 16; ++i) table[i] = QuadOf(kSixteenColours[i]);
  if (bitsPerPixel == 4) return RgbOf(table[NearestIndex(table, 16, rgb)]);
  // The weights add up to 100, keeping the result within 0 to 255. Pure green gives 150 and turns
  // white, while pure red gives 76 and turns black.
  int luminance = (GetRValue(rgb) * 30 + GetGValue(rgb) * 59 + GetBValue(rgb) * 11) / 100;
  return luminance >= 128 ? 0xFFFFFF : 0;
}

// Rebuilds the table from the static colours, so entries of an earlier realized palette do not
// remain. Static colours come first and win ties in NearestIndex. At most 236 entries are added,
// and later ones are ignored.
void RealizeIntoSystemPalette(const Palette& palette) {
  SystemPalette& system = TheSystemPalette();
  system.colours.clear();
  for (COLORREF c : kStaticPalette) system.colours.push_back(QuadOf(c));
  size_t room = kSystemPaletteSize - kStaticColours;
  for (size_t i = 0; i < palette.entries.size() && i < room; ++i) {
    const PALETTEENTRY& e = palette.entries[i];
    system.colours.push_back(QuadOf(RGB(e.peRed, e.peGreen, e.peBlue)));
  }
  // Without this, colours looked up earlier would keep their match from the previous palette.
  system.nearest.clear();
}

}  // namespace gdi

using namespace gdi;

// Every call adds a new context with the depth of that moment, starting with the stock palette.
// ReleaseDC removes it again.
HDC GetDC(HWND) {
  Dc record;
  record.kind = DcKind::Screen;
  record.deviceBits = CurrentDisplay().bitsPerPixel;
  record.palette = StockPaletteId();
  return AddDc(record);
}

int ReleaseDC(HWND, HDC dc) {
  Dc* record = FindDc(dc);
  // Contexts of another kind, such as memory ones, are refused and stay alive.
  if (record == nullptr || record->kind != DcKind::Screen) return 0;
  RemoveDc(dc);
  return 1;
}

// The context only has to exist; the answers describe the current display, not the depth recorded
// in the context.
int GetDeviceCaps(HDC dc, int index) {
  if (FindDc(dc) == nullptr) return 0;
  Display d = CurrentDisplay();
  bool palette = d.bitsPerPixel == 8;
  switch (index) {
    case HORZRES: return d.width;
    case VERTRES: return d.height;
    case BITSPIXEL: return d.bitsPerPixel;
    case PLANES: return 1;
    case NUMCOLORS:
      if (palette) return kStaticColours;
      // Shallow displays report two to the power of the depth, so 4 bits give 16; displays above 8
      // bits report -1.
      return d.bitsPerPixel < 8 ? 1 << d.bitsPerPixel : -1;
    case RASTERCAPS: return RC_BITBLT | (palette ? RC_PALETTE : 0);
    case SIZEPALETTE: return palette ? kSystemPaletteSize : 0;
    case NUMRESERVED: return palette ? kStaticColours : 0;
    case COLORRES: return palette ? 18 : 24;
    default: return 0;
  }
}

HPALETTE CreatePalette(const LOGPALETTE* logical) {
  if (logical == nullptr || logical->palVersion != 0x300 || logical->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto palette = std::make_unique<Palette>();
  // The structure ends in a variable-length array, so the caller's memory must really hold
  // palNumEntries entries.
  const PALETTEENTRY* entries = logical->palPalEntry;  // palNumEntries of them follow
  palette->entries.assign(entries, entries + logical->palNumEntries);
  return reinterpret_cast<HPALETTE>(AddPalette(std::move(palette)));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  Dc* record = FindDc(dc);
  uintptr_t id = reinterpret_cast<uintptr_t>(palette);
  // Both handles are checked before anything changes, so a failed call leaves the selection as it
  // was.
  if (record == nullptr || FindPalette(id) == nullptr) return nullptr;
  uintptr_t old = record->palette;
  // The previously selected palette may no longer exist; the stock one is then returned so that
  // the caller can still select the result back.
  if (FindPalette(old) == nullptr) old = StockPaletteId();
  record->palette = id;
  return reinterpret_cast<HPALETTE>(old);
}

// Only an 8-bit display has a system palette to map entries into; other depths show every
// colour as it is, and report no entries mapped.
UINT RealizePalette(HDC dc) {
  Dc* record = FindDc(dc);
  if (record == nullptr) return GDI_ERROR;
  const Palette& palette = DcPalette(record);
  if (CurrentDisplay().bitsPerPixel != 8 || palette.stock) return 0;
  RealizeIntoSystemPalette(palette);
  size_t room = kSystemPaletteSize - kStaticColours;
  // Reports the same cap of 236 that the realization applied, so a palette of 256 entries returns
  // 236.
  return static_cast<UINT>(palette.entries.size() < room ? palette.entries.size() : room);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  const Palette* record = FindPalette(reinterpret_cast<uintptr_t>(palette));
  if (record == nullptr) return 0;
  UINT size = static_cast<UINT>(record->entries.size());
  // A null buffer asks for the total number of entries, whatever start and count are.
  if (entries == nullptr) return size;
  if (start >= size) return 0;
  // The count is cut to what remains: with 256 entries, start 250 and count 10 copy 6.
  UINT n = count < size - start ? count : size - start;
  std::memcpy(entries, record->entries.data() + start, n * sizeof(PALETTEENTRY));
  return n;
}
