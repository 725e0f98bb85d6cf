// The program's logical palette and its background picture: the palette chosen from the
// display's depth at start-up, the picture file (a plain BMP) read into a DIB section, made
// into a screen-compatible bitmap with a monochrome transparency mask, and drawn with the
// transparent colour showing the dialog through.
#include <cstdlib>
#include <cstring>

#include "setup/setup.h"
#include "ui/ui.h"

HPALETTE ProgramPalette = nullptr;

namespace {

constexpr WORD kPaletteVersion = 0x300;
constexpr WORD kBmpSignature = 0x4D42;  // "BM"
constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kMaskBlockSize = 12;    // three 32-bit colour masks
constexpr COLORREF kPaletteRelative = 0x02000000;
constexpr int kPictureMaxSide = 65535;  // width and height are kept in 16 bits

// Fifteen ramps of fifteen colours, dark to light, the greys first (RRGGBB).
constexpr uint32_t kStoredPalette[kStoredPaletteSize] = {
    0x000000, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, 0x888888,
    0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF,
    0x281400, 0x412300, 0x5F3200, 0x824100, 0xA05000, 0xC35F14, 0xE1731E, 0xFF8232,
    0xFF9141, 0xFFA050, 0xFFAF5F, 0xFFBE73, 0xFFD282, 0xFFE191, 0xFFF0A0,
    0x321E1E, 0x412020, 0x5F3030, 0x824040, 0xA05050, 0xBE5F5F, 0xE16E6E, 0xFF7D7D,
    0xFF7F7F, 0xFF8E7F, 0xFF9F7F, 0xFFAF7F, 0xFFBF7F, 0xFFCF7F, 0xFFDF7F,
    0x280D0D, 0x401515, 0x602020, 0x802A2A, 0xA03535, 0xC04040, 0xE04A4A, 0xFF5555,
    0xFF6764, 0xFF6F74, 0xFF7584, 0xFF849D, 0xFF94B7, 0xFF9FD1, 0xFFAEEA,
    0x901400, 0xA02000, 0xB03000, 0xC04000, 0xD05000, 0xE06000, 0xF07000, 0xFF8000,
    0xFF9000, 0xFFA000, 0xFFB000, 0xFFC000, 0xFFD000, 0xFFE000, 0xFFF000,
    0x280000, 0x400000, 0x600000, 0x800000, 0xA00000, 0xC00000, 0xE00000, 0xFF0000,
    0xFF2828, 0xFF4040, 0xFF6060, 0xFF8080, 0xFFA0A0, 0xFFC0C0, 0xFFE0E0,
    0x280028, 0x400040, 0x600060, 0x800080, 0xA000A0, 0xC000C0, 0xE000E0, 0xFF00FF,
    0xFF27FF, 0xFF41FF, 0xFF59FF, 0xFF72FF, 0xFF92FF, 0xFFB2FF, 0xFFD9FF,
    0x281428, 0x402040, 0x603060, 0x804080, 0xA050A0, 0xC060C0, 0xE070E0, 0xFF7FFF,
    0xFF94FF, 0xFFA0FF, 0xFFB0FF, 0xFFC0FF, 0xFFD0FF, 0xFFE0FF, 0xFFF0FF,
    0x280050, 0x350566, 0x420A7C, 0x4F0F92, 0x5C14A8, 0x6919BE, 0x761ED4, 0x8323EA,
    0x9028FF, 0xA040FF, 0xB060FF, 0xC080FF, 0xD0A0FF, 0xE0C0FF, 0xF0E0FF,
    0x000028, 0x000040, 0x000060, 0x000080, 0x0000A0, 0x0000C0, 0x0000E0, 0x0000FF,
    0x0A28FF, 0x284AFF, 0x466AFF, 0x678AFF, 0x87AAFF, 0xA7CAFF, 0xC7EBFF,
    0x0F1E1E, 0x142323, 0x193232, 0x1E4141, 0x285050, 0x325F5F, 0x377373, 0x418282,
    0x469191, 0x50A0A0, 0x5AAFAF, 0x5FC3C3, 0x69D2D2, 0x73E1E1, 0x78F0F0,
    0x002828, 0x004040, 0x006060, 0x008080, 0x00A0A0, 0x00C0C0, 0x00E0E0, 0x00FFFF,
    0x28FFFF, 0x40FFFF, 0x60FFFF, 0x80FFFF, 0xA0FFFF, 0xC0FFFF, 0xE0FFFF,
    0x002800, 0x004000, 0x006000, 0x008000, 0x00A000, 0x00C000, 0x00E000, 0x00FF00,
    0x28FF28, 0x40FF40, 0x60FF60, 0x80FF80, 0xA0FFA0, 0xC0FFC0, 0xE0FFE0,
    0x0A230A, 0x234123, 0x325F32, 0x418241, 0x50A050, 0x5FC35F, 0x73E173, 0x82FF82,
    0x91FF6E, 0xA0FF5F, 0xB4FF50, 0xC3FF41, 0xD2FF32, 0xE1FF23, 0xF0FF0F,
    0x282800, 0x404000, 0x606000, 0x808000, 0xA0A000, 0xC0C000, 0xE0E000, 0xFFFF00,
    0xFFFF28, 0xFFFF40, 0xFFFF60, 0xFFFF80, 0xFFFFA0, 0xFFFFC0, 0xFFFFE0,
};

// The colour cube's levels per channel.
constexpr BYTE kCubeLevels[16] = {0,   16,  32,  48,  64,  80,  104, 120,
                                  136, 152, 168, 184, 200, 224, 240, 255};

LOGPALETTE* PaletteAllocate(int entries) {
  size_t size = sizeof(LOGPALETTE) + (static_cast<size_t>(entries) - 1) * sizeof(PALETTEENTRY);
  LOGPALETTE* palette = static_cast<LOGPALETTE*>(std::calloc(1, size));
  if (palette == nullptr) return nullptr;
  palette->palVersion = kPaletteVersion;
  palette->palNumEntries = static_cast<WORD>(entries);
  return palette;
}

LOGPALETTE* PaletteStored() {
  LOGPALETTE* palette = PaletteAllocate(kStoredPaletteSize);
  if (palette == nullptr) return nullptr;
  PALETTEENTRY* entries = palette->palPalEntry;  // palNumEntries of them
  for (int i = 0; i < kStoredPaletteSize; ++i) {
    entries[i].peRed = static_cast<BYTE>(kStoredPalette[i] >> 16);
    entries[i].peGreen = static_cast<BYTE>(kStoredPalette[i] >> 8);
    entries[i].peBlue = static_cast<BYTE>(kStoredPalette[i]);
    entries[i].peFlags = 0;
  }
  return palette;
}

// Entry 256 b + 16 g + r: red varies fastest, blue slowest.
LOGPALETTE* PaletteCube() {
  LOGPALETTE* palette = PaletteAllocate(kColourCubeSize);
  if (palette == nullptr) return nullptr;
  PALETTEENTRY* entries = palette->palPalEntry;
  for (int i = 0; i < kColourCubeSize; ++i) {
    entries[i].peRed = kCubeLevels[i & 15];
    entries[i].peGreen = kCubeLevels[(i >> 4) & 15];
    entries[i].peBlue = kCubeLevels[(i >> 8) & 15];
    entries[i].peFlags = PC_NOCOLLAPSE;
  }
  return palette;
}

bool PaletteWantsCube(const DisplayInfo& display) {
  int depth = display.bitsPerPixel * display.planes;
  if (depth == 8 || display.paletteSize == 256) return false;
  if (depth > 8) return true;
  return display.numColors > 256;
}

// Reads exactly count bytes; false on an error or a short read.
bool PictureReadExactly(HANDLE file, void* buffer, DWORD count) {
  DWORD got = 0;
  return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// The information block must hold its header, the masks that follow a 40-byte header for
// BI_BITFIELDS and the colour table the header announces; the section is made from it
// without further bounds, so a short block from the file is refused here.
bool PictureInfoFits(const BITMAPINFO* info, DWORD size) {
  if (size < kInfoHeaderSize) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < kInfoHeaderSize || h.biSize > size) return false;
  uint64_t need = h.biSize;
  // The three bit-field masks lie right behind the first 40 header bytes: behind a header
  // of 40 bytes, inside a later, longer one, and past the end of one in between.
  if (h.biCompression == BI_BITFIELDS) {
    if (h.biSize == kInfoHeaderSize) need += kMaskBlockSize;
    if (need < kInfoHeaderSize + kMaskBlockSize) need = kInfoHeaderSize + kMaskBlockSize;
  }
  if (h.biBitCount <= 8) {
    uint64_t most = 1ull << h.biBitCount;
    uint64_t colours = (h.biClrUsed == 0 || h.biClrUsed > most) ? most : h.biClrUsed;
    need += colours * sizeof(RGBQUAD);
  }
  return need <= size;
}

// Bytes of the section's pixel memory: the stride times the height.
DWORD DibImageBytes(const DibImage* image) {
  const BITMAP& bm = image->description.dsBm;
  return static_cast<DWORD>(bm.bmWidthBytes) * static_cast<DWORD>(bm.bmHeight);
}

// The mask from the image selected in imageDc (1 where the image has the transparent
// colour), then those pixels of the image turned black, so that AND with the mask and OR
// with the image draw it transparently. False when a bitmap or context could not be made.
bool PictureBuildMask(MaskedPicture* picture, HDC imageDc) {
  int w = picture->width, h = picture->height;
  COLORREF oldBackground = SetBkColor(imageDc, picture->transparent);
  picture->mask = CreateBitmap(w, h, 1, 1, nullptr);
  HDC maskDc = CreateCompatibleDC(imageDc);
  HBITMAP inverse = CreateBitmap(w, h, 1, 1, nullptr);
  HDC inverseDc = CreateCompatibleDC(imageDc);
  bool ok = picture->mask && maskDc && inverse && inverseDc;
  HGDIOBJ oldMask = nullptr, oldInverse = nullptr;
  if (ok) {
    oldMask = SelectObject(maskDc, picture->mask);
    BitBlt(maskDc, 0, 0, w, h, imageDc, 0, 0, SRCCOPY);
  }
  SetBkColor(imageDc, oldBackground);
  if (ok) {
    oldInverse = SelectObject(inverseDc, inverse);
    BitBlt(inverseDc, 0, 0, w, h, maskDc, 0, 0, NOTSRCCOPY);
    BitBlt(imageDc, 0, 0, w, h, inverseDc, 0, 0, SRCAND);
    SelectObject(inverseDc, oldInverse);
    SelectObject(maskDc, oldMask);
  }
  if (inverse) DeleteObject(inverse);
  if (inverseDc) DeleteDC(inverseDc);
  if (maskDc) DeleteDC(maskDc);
  return ok;
}

}  // namespace

void BuildProgramPalette(void) {
  LOGPALETTE* palette = PaletteWantsCube(Display) ? PaletteCube() : PaletteStored();
  if (palette == nullptr) return;  // no palette: every later selection fails harmlessly
  ProgramPalette = CreatePalette(palette);
  std::free(palette);
}

DibImage* CreateDibImage(const BITMAPINFO* info) {
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr) return nullptr;
  DibImage* image = static_cast<DibImage*>(std::calloc(1, sizeof(DibImage)));
  if (image == nullptr) {
    DeleteObject(section);
    return nullptr;
  }
  image->section = section;
  image->bits = bits;
  GetObjectA(section, sizeof(DIBSECTION), &image->description);
  return image;
}

void FreeDibImage(DibImage* image) {
  if (image == nullptr) return;
  if (image->section) DeleteObject(image->section);
  std::free(image);
}

DibImage* ReadBmpFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  BITMAPFILEHEADER head;
  // The information block lies between the two headers and the pixels, inside the file: an
  // offset past the file's end is refused before a block of that size is allocated.
  DWORD fileSize = GetFileSize(file, nullptr);
  if (!PictureReadExactly(file, &head, kFileHeaderSize) || head.bfType != kBmpSignature ||
      head.bfOffBits < kFileHeaderSize || head.bfSize < head.bfOffBits ||
      fileSize == INVALID_FILE_SIZE || head.bfOffBits > fileSize) {
    CloseHandle(file);
    return nullptr;
  }
  DWORD infoSize = head.bfOffBits - kFileHeaderSize;
  BITMAPINFO* info = static_cast<BITMAPINFO*>(std::malloc(infoSize ? infoSize : 1));
  if (info == nullptr || !PictureReadExactly(file, info, infoSize) ||
      !PictureInfoFits(info, infoSize)) {
    std::free(info);
    CloseHandle(file);
    return nullptr;
  }
  DibImage* image = CreateDibImage(info);
  std::free(info);
  if (image == nullptr) {
    CloseHandle(file);
    return nullptr;
  }
  // Pixel data beyond the section's memory is not read.
  DWORD pixelBytes = head.bfSize - head.bfOffBits;
  if (pixelBytes > DibImageBytes(image)) pixelBytes = DibImageBytes(image);
  bool read = PictureReadExactly(file, image->bits, pixelBytes);
  CloseHandle(file);
  if (!read) {
    FreeDibImage(image);
    return nullptr;
  }
  return image;
}

BITMAPINFO* CopyBitmapInfo(DibImage* image) {
  const BITMAPINFOHEADER& header = image->description.dsBmih;
  bool bitfields = header.biCompression == BI_BITFIELDS;
  DWORD colours = header.biClrUsed;
  if (colours == 0 && header.biBitCount <= 8) colours = 1u << header.biBitCount;
  size_t size = header.biSize + (bitfields ? kMaskBlockSize : 0) + colours * sizeof(RGBQUAD);
  BITMAPINFO* info = static_cast<BITMAPINFO*>(std::calloc(1, size));
  if (info == nullptr) return nullptr;
  unsigned char* block = reinterpret_cast<unsigned char*>(info);
  std::memcpy(block, &header, kInfoHeaderSize);
  size_t at = header.biSize;
  if (bitfields) {
    std::memcpy(block + at, image->description.dsBitfields, kMaskBlockSize);
    at += kMaskBlockSize;
  }
  if (colours > 0) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc ? SelectObject(dc, image->section) : nullptr;
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(block + at);
    for (DWORD i = 0; dc != nullptr && i < colours; ++i) GetDIBColorTable(dc, i, 1, table + i);
    if (dc) {
      if (old) SelectObject(dc, old);
      DeleteDC(dc);
    }
  }
  return info;
}

HBITMAP DibToDeviceBitmap(DibImage* image) {
  BITMAPINFO* info = CopyBitmapInfo(image);
  if (info == nullptr) return nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &image->description.dsBmih, CBM_INIT, image->bits,
                                  info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  std::free(info);
  return bitmap;
}

int LoadMaskedPicture(MaskedPicture* picture, const char* path) {
  ReleaseMaskedPicture(picture);
  DibImage* dib = ReadBmpFile(path);
  if (dib == nullptr) return 0;
  LONG width = dib->description.dsBm.bmWidth, height = dib->description.dsBm.bmHeight;
  if (width > kPictureMaxSide || height > kPictureMaxSide) {
    FreeDibImage(dib);
    return 0;
  }
  picture->width = static_cast<uint16_t>(width);
  picture->height = static_cast<uint16_t>(height);
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    FreeDibImage(dib);
    ReleaseMaskedPicture(picture);
    return 0;
  }
  picture->image = DibToDeviceBitmap(dib);
  FreeDibImage(dib);
  if (picture->image == nullptr) {
    DeleteDC(dc);
    ReleaseMaskedPicture(picture);
    return 0;
  }
  HGDIOBJ old = SelectObject(dc, picture->image);
  if (old == nullptr) MessageBoxA(nullptr, "SelectObject(orDC, orBM) failed", nullptr, MB_OK);
  SelectPalette(dc, ProgramPalette, FALSE);
  RealizePalette(dc);
  picture->transparent = GetPixel(dc, 0, 0) | kPaletteRelative;
  bool ok = PictureBuildMask(picture, dc);
  if (old) SelectObject(dc, old);
  DeleteDC(dc);
  if (!ok) {
    ReleaseMaskedPicture(picture);
    return 0;
  }
  return 1;
}

void DrawMaskedPicture(MaskedPicture* picture, HDC dc, int x, int y, int width, int height,
                       int sourceX, int sourceY) {
  SetBkColor(dc, kPaletteRelative | 0xFFFFFF);
  SelectPalette(dc, ProgramPalette, FALSE);
  RealizePalette(dc);
  HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return;
  HGDIOBJ original = SelectObject(memory, picture->mask);
  SelectPalette(memory, ProgramPalette, FALSE);
  RealizePalette(memory);
  BitBlt(dc, x, y, width, height, memory, sourceX, sourceY, SRCAND);
  SelectObject(memory, picture->image);
  SelectPalette(memory, ProgramPalette, FALSE);
  RealizePalette(memory);
  BitBlt(dc, x, y, width, height, memory, sourceX, sourceY, SRCPAINT);
  if (original) SelectObject(memory, original);
  DeleteDC(memory);
}

void ReleaseMaskedPicture(MaskedPicture* picture) {
  if (picture->image) DeleteObject(picture->image);
  if (picture->mask) DeleteObject(picture->mask);
  *picture = MaskedPicture{};
}
