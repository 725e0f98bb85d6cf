// Bitmaps of the software GDI: DIB sections made from a bitmap information block (1, 4, 8,
// 16, 24 and 32 bits; BI_RGB and BI_BITFIELDS; bottom-up and top-down rows), device bitmaps
// made from DIB pixel data (CreateDIBitmap), monochrome and screen-compatible bitmaps, and
// the colour table of a selected DIB section.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdi_internal.h"

namespace gdi {
namespace {

// Larger pixel memories are refused, as a display driver refuses what it cannot hold.
constexpr uint64_t kMaxPixelBytes = 256u * 1024u * 1024u;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kMaxInfoHeaderSize = 124;  // the latest header version

// Zero is accepted first, because the shift loop would never end on it. Otherwise the mask is
// shifted until its lowest bit is set, and a single run of ones then shares no bit with itself
// plus one: 0x7E0 becomes 0x3F, and 0x3F & 0x40 is 0, while 5 & 6 is 4 and fails.
bool MaskContiguous(DWORD mask) {
  if (mask == 0) return true;
  while ((mask & 1u) == 0) mask >>= 1;
  return (mask & (mask + 1)) == 0;
}

bool DepthValid(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A single empty channel mask is allowed, but not all three at once. At 16 bits a mask must also
// fit in the low word, as a pixel has no higher bits to select.
bool MasksValid(const DWORD masks[3], int bits) {
  if ((masks[0] | masks[1] | masks[2]) == 0) return false;
  for (int i = 0; i < 3; ++i) {
    if (!MaskContiguous(masks[i])) return false;
    if (bits == 16 && masks[i] > 0xFFFFu) return false;
  }
  return true;
}

// Sizes are multiplied in 64 bits and counted at four bytes a pixel whatever the depth, so even a
// monochrome 8192 x 8192 bitmap takes the full 256 MB and is the largest square accepted. Pixels
// start at zero, and null means a bad or excessive size.
std::unique_ptr<Bitmap> NewDeviceBitmap(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0) return nullptr;
  uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (count * 4 > kMaxPixelBytes) return nullptr;
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->pixels.assign(static_cast<size_t>(count), 0);
  return bitmap;
}

// The depth of device bitmaps made for a context: a memory context makes what is selected
// into it (a monochrome bitmap makes monochrome ones), others make the device's depth.
int CompatibleDepth(const Dc* dc) {
  // Without a context, the display's current depth is used rather than one recorded in a context.
  if (dc == nullptr) return CurrentDisplay().bitsPerPixel;
  if (dc->kind == DcKind::Memory) {
    const Bitmap* selected = FindBitmap(dc->bitmap);
    if (selected != nullptr && selected->Monochrome()) return 1;
  }
  return dc->deviceBits;
}

}  // namespace

// Checks the block and fills the layout that both DIB creators rely on. Fields are written while
// checks are still running, so the layout may be used only after a true result. The caller must
// supply the masks or colour table that the header announces, since the block carries no length to
// check them against.
bool ParseDibInfo(const BITMAPINFO* info, DibLayout* layout) {
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const uint8_t* block = reinterpret_cast<const uint8_t*>(info);
  if (h.biSize < kInfoHeaderSize || h.biSize > kMaxInfoHeaderSize) return false;
  int bits = h.biBitCount;
  if (!DepthValid(bits) || h.biPlanes != 1) return false;
  // The most negative height is refused because negating it below would overflow an int.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight < -0x7FFFFFFF) return false;
  if (h.biCompression != BI_RGB &&
      !(h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32))) {
    return false;
  }
  layout->header = h;
  // Only the 40-byte base header is kept, so its size field is reset to match even if the caller
  // passed a longer version.
  layout->header.biSize = kInfoHeaderSize;
  layout->width = h.biWidth;
  layout->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  layout->topDown = h.biHeight < 0;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
  // words, or 16 bytes.
  uint64_t stride = ((static_cast<uint64_t>(h.biWidth) * bits + 31) / 32) * 4;
  // The product is tested in 64 bits before anything is narrowed; since the height is at least 1,
  // passing also proves that the stride fits an int.
  if (stride * static_cast<uint64_t>(layout->height) > kMaxPixelBytes) return false;
  layout->stride = static_cast<int>(stride);
  layout->header.biSizeImage = static_cast<DWORD>(stride * layout->height);
  size_t tableOffset = h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    // Masks follow a 40-byte header; later header versions carry them inside.
    std::memcpy(layout->masks, block + kInfoHeaderSize, sizeof layout->masks);
    if (h.biSize == kInfoHeaderSize) tableOffset += sizeof layout->masks;
    if (!MasksValid(layout->masks, bits)) return false;
  }
  layout->colourTable.clear();
  if (bits <= 8) {
    DWORD most = 1u << bits;
    // Zero means a full table, and larger counts are cut to it: at 8 bits, 0 and 300 both give
    // 256, while 16 stays 16. The stored table can therefore be shorter than the range of pixel
    // indices.
    DWORD count = h.biClrUsed == 0 || h.biClrUsed > most ? most : h.biClrUsed;
    layout->header.biClrUsed = h.biClrUsed == 0 ? 0 : count;
    layout->colourTable.resize(count);
    std::memcpy(layout->colourTable.data(), block + tableOffset, count * sizeof(RGBQUAD));
  } else {
    layout->header.biClrUsed = 0;
    layout->header.biClrImportant = 0;
  }
  return true;
}

// Wraps the caller's pixels in a Bitmap so that the ordinary pixel readers work on them without a
// copy. The memory must hold stride times height bytes and outlive this object, and the view is
// for reading only, since constness is cast away just to fit the owning pointer.
BorrowedDib::BorrowedDib(const DibLayout& layout, const uint8_t* bits) {
  view.dib = true;
  view.width = layout.width;
  view.height = layout.height;
  view.bitsPerPixel = layout.header.biBitCount;
  view.stride = layout.stride;
  view.topDown = layout.topDown;
  view.header = layout.header;
  std::memcpy(view.masks, layout.masks, sizeof view.masks);
  view.colourTable = layout.colourTable;
  view.memory.reset(const_cast<uint8_t*>(bits));
}

// The pointer is let go without being freed, because the pixels belong to the caller.
BorrowedDib::~BorrowedDib() { (void)view.memory.release(); }

}  // namespace gdi

using namespace gdi;

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
  // Cleared before any check, so the caller sees a null pixel pointer on every failure path.
  if (bits != nullptr) *bits = nullptr;
  DibLayout layout;
  if (usage != DIB_RGB_COLORS || section != nullptr || !ParseDibInfo(info, &layout)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_unique<Bitmap>();
  size_t bytes = static_cast<size_t>(layout.stride) * static_cast<size_t>(layout.height);
  // The trailing parentheses zero the pixels, and the nothrow form turns exhausted memory into an
  // error code instead of an exception.
  bitmap->memory.reset(new (std::nothrow) uint8_t[bytes]());
  if (!bitmap->memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->dib = true;
  bitmap->width = layout.width;
  bitmap->height = layout.height;
  bitmap->bitsPerPixel = layout.header.biBitCount;
  bitmap->stride = layout.stride;
  bitmap->topDown = layout.topDown;
  bitmap->header = layout.header;
  std::memcpy(bitmap->masks, layout.masks, sizeof bitmap->masks);
  bitmap->colourTable = layout.colourTable;
  // The address must be taken before the move below empties the local pointer. The bitmap keeps
  // ownership, so the caller must not free it.
  if (bits != nullptr) *bits = bitmap->memory.get();
  return reinterpret_cast<HBITMAP>(AddBitmap(std::move(bitmap)));
}

// The size comes from the header argument but the pixels are described by the info block, and the
// two may differ. The result is a device bitmap, not a DIB section, and without CBM_INIT it stays
// all zero.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0 ||
      header->biHeight < -0x7FFFFFFF) {
    return nullptr;
  }
  const Dc* record = nullptr;
  // A null context is allowed and selects the display's depth, but a handle that is not found is
  // an error.
  if (dc != nullptr && (record = FindDc(dc)) == nullptr) return nullptr;
  int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  auto bitmap = NewDeviceBitmap(header->biWidth, height, CompatibleDepth(record));
  if (!bitmap) return nullptr;
  if (init & CBM_INIT) {
    DibLayout layout;
    if (bits == nullptr || usage != DIB_RGB_COLORS || !ParseDibInfo(info, &layout)) {
      return nullptr;
    }
    BorrowedDib source(layout, static_cast<const uint8_t*>(bits));
    // Only the area common to both sizes is copied; the remaining pixels keep their zero value.
    int w = layout.width < bitmap->width ? layout.width : bitmap->width;
    int h = layout.height < bitmap->height ? layout.height : bitmap->height;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Each pixel goes through RGB, since the DIB's format and the device's usually have
        // different native values.
        COLORREF rgb = NativeToRgb(source.view, ReadNative(source.view, x, y));
        WriteNative(bitmap.get(), x, y, RgbToNative(*bitmap, rgb));
      }
    }
  }
  return reinterpret_cast<HBITMAP>(AddBitmap(std::move(bitmap)));
}

// Only monochrome bitmaps (one plane, one bit) and bitmaps of the display's depth are made;
// the initial bits of a monochrome bitmap are rows of 16-bit words, highest bit first.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width < 0 || height < 0) return nullptr;
  // An empty size gives a 1 x 1 monochrome bitmap, and the initial bits are dropped because they
  // describe no pixels.
  if (width == 0 || height == 0) width = height = 1, planes = bitsPerPixel = 1, bits = nullptr;
  UINT depth = planes * bitsPerPixel;
  int deviceBits = CurrentDisplay().bitsPerPixel;
  if (depth != 1 && depth != static_cast<UINT>(deviceBits)) return nullptr;
  auto bitmap = NewDeviceBitmap(width, height, static_cast<int>(depth));
  if (!bitmap) return nullptr;
  if (bits != nullptr && depth == 1) {
    const uint8_t* data = static_cast<const uint8_t*>(bits);
    // Rows are padded to 16 bits here, not to 32 as in a DIB: a width of 17 takes 4 bytes. Pixel x
    // = 10 is then in byte 1, shifted right by 5.
    size_t rowBytes = static_cast<size_t>((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t byte = data[static_cast<size_t>(y) * rowBytes + (x >> 3)];
        WriteNative(bitmap.get(), x, y, (byte >> (7 - (x & 7))) & 1u);
      }
    }
  }
  return reinterpret_cast<HBITMAP>(AddBitmap(std::move(bitmap)));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  const Dc* record = FindDc(dc);
  if (record == nullptr || width < 0 || height < 0) return nullptr;
  // An empty size yields the 1 x 1 monochrome bitmap whatever the context's depth.
  if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
  auto bitmap = NewDeviceBitmap(width, height, CompatibleDepth(record));
  if (!bitmap) return nullptr;
  return reinterpret_cast<HBITMAP>(AddBitmap(std::move(bitmap)));
}

// Copies at most what the table holds from start onwards and returns that number. Sections deeper
// than 8 bits have an empty table, so they give 0.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
  Dc* record = FindDc(dc);
  const Bitmap* bitmap = record ? FindBitmap(record->bitmap) : nullptr;
  if (bitmap == nullptr || !bitmap->dib || colours == nullptr) return 0;
  UINT size = static_cast<UINT>(bitmap->colourTable.size());
  if (start >= size) return 0;
  // Subtracting is safe after the test above, whereas start + count could wrap around.
  UINT n = count < size - start ? count : size - start;
  std::memcpy(colours, bitmap->colourTable.data() + start, n * sizeof(RGBQUAD));
  return n;
}
