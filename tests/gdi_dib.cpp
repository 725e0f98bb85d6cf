// DIB sections and device bitmaps from bitmap information blocks: every accepted depth and
// compression in both row orders reads back the colours written, GetObjectA describes the
// section, GetDIBColorTable returns its table, and blocks the platform refuses are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/bmp_writer.h"

namespace {

class DibTest : public ::testing::Test {
 protected:
  // The read-back of device bitmaps compares exact colours, which needs a 32-bit display; an 8-bit
  // one would map them to its palette.
  void SetUp() override { setenv("SETUP_DISPLAY", "1024x768x32", 1); }
  void TearDown() override { unsetenv("SETUP_DISPLAY"); }
};

// The result points into the string's own storage, so it holds only while block lives and is not
// resized.
const BITMAPINFO* Info(const std::string& block) {
  return reinterpret_cast<const BITMAPINFO*>(block.data());
}

// Every pixel of the bitmap selected in dc, as RGB, top row first.
std::vector<uint32_t> ReadBack(HDC dc, int w, int h) {
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      // A COLORREF keeps red in its low byte, while BmpSpec pixels are 0xRRGGBB, so the channels
      // change places: pure red 0x0000FF becomes 0xFF0000.
      out.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    }
  return out;
}

struct Format {
  const char* name;
  int bits;
  bool bitfields;
  // In the order red, green, blue; zero where bitfields is false.
  uint32_t masks[3];
  bool topDown;
};

// Other tests pick rows by index (2, 3, 6 and 9), so a new format belongs at the end.
const Format kFormats[] = {
    {"1-bit", 1, false, {0, 0, 0}, false},
    {"1-bit top-down", 1, false, {0, 0, 0}, true},
    {"4-bit", 4, false, {0, 0, 0}, false},
    {"8-bit", 8, false, {0, 0, 0}, false},
    {"8-bit top-down", 8, false, {0, 0, 0}, true},
    {"16-bit 555", 16, false, {0, 0, 0}, false},
    {"16-bit 565 fields", 16, true, {0xF800, 0x07E0, 0x001F}, true},
    {"24-bit", 24, false, {0, 0, 0}, false},
    {"24-bit top-down", 24, false, {0, 0, 0}, true},
    {"32-bit", 32, false, {0, 0, 0}, false},
    {"32-bit fields BGR order", 32, true, {0x000000FF, 0x0000FF00, 0x00FF0000}, false},
};

// A 5 x 3 picture whose colours every format can hold exactly (channels 0 or 255, and for
// indexed formats colours from the table).
BmpSpec Picture(const Format& f) {
  BmpSpec s;
  s.width = 5;
  s.height = 3;
  s.bitsPerPixel = f.bits;
  s.topDown = f.topDown;
  s.bitfields = f.bitfields;
  std::memcpy(s.masks, f.masks, sizeof s.masks);
  std::vector<uint32_t> colours = {0xFF00FF, 0x000000, 0xFFFF00, 0x00FFFF, 0xFFFFFF, 0x0000FF};
  if (f.bits == 1) colours = {0xFF00FF, 0x000000};
  if (f.bits <= 8) {
    s.colourTable = colours;
    if (f.bits == 8) s.colourTable.push_back(0x123456);  // odd colours need a table
  }
  for (int i = 0; i < 15; ++i) s.pixels.push_back(colours[(i * 7 + i / 5) % colours.size()]);
  // Only the table got the seventh colour, not the list the loop picks from, so the bottom row's
  // last pixel takes it here.
  if (f.bits == 8) s.pixels[14] = 0x123456;
  return s;
}

TEST_F(DibTest, SectionsReadBackInEveryFormat) {
  for (const Format& f : kFormats) {
    BmpSpec bmp = Picture(f);
    std::string info = BmpInfoBlock(bmp), data = BmpPixelData(bmp);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, Info(info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr) << f.name;
    ASSERT_NE(bits, nullptr);
    // The bytes are copied as they are, so BmpPixelData must pad rows to 4 bytes as the section
    // does: a 24-bit row of 15 bytes takes 16.
    std::memcpy(bits, data.data(), data.size());
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    ASSERT_NE(old, nullptr) << f.name;
    EXPECT_EQ(ReadBack(dc, 5, 3), bmp.pixels) << f.name;

    // The same block and data make a device bitmap with the same colours.
    HDC screen = GetDC(nullptr);
    // The header gives the new bitmap's size, the block after the data says how to read that data,
    // and CBM_INIT asks for it to be copied in. The depth comes from the screen.
    HBITMAP device = CreateDIBitmap(screen, &Info(info)->bmiHeader, CBM_INIT, data.data(),
                                    Info(info), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(device, nullptr) << f.name;
    SelectObject(dc, device);
    EXPECT_EQ(ReadBack(dc, 5, 3), bmp.pixels) << f.name << " as a device bitmap";
    // Puts the DC's first bitmap back, because a bitmap must not be deleted while it is selected
    // in a DC.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(device));
    EXPECT_TRUE(DeleteObject(section));
  }
}

TEST_F(DibTest, GetObjectDescribesTheSection) {
  BmpSpec bmp = Picture(kFormats[6]);  // 16-bit 565 fields, top-down
  std::string info = BmpInfoBlock(bmp);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, Info(info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  DIBSECTION ds;
  // GetObjectA returns the number of bytes stored. The buffer's size selects the whole DIBSECTION
  // here and only its leading BITMAP further down.
  ASSERT_EQ(GetObjectA(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 5);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  // 5 pixels of 2 bytes are 10 bytes, rounded up to a multiple of 4.
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biSize, 40u);
  EXPECT_EQ(ds.dsBmih.biHeight, -3) << "the row order stays in the header";
  EXPECT_EQ(ds.dsBmih.biCompression, static_cast<DWORD>(BI_BITFIELDS));
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
  EXPECT_EQ(ds.dsBitfields[2], 0x001Fu);
  BITMAP bm;
  EXPECT_EQ(GetObjectA(section, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBits, bits);
  EXPECT_EQ(GetObjectA(section, 4, &bm), 0) << "too small a buffer";
  DeleteObject(section);
}

TEST_F(DibTest, ColourTableOfASelectedSection) {
  BmpSpec bmp = Picture(kFormats[3]);  // 8-bit, 7 colours used
  std::string info = BmpInfoBlock(bmp);
  HBITMAP section = CreateDIBSection(nullptr, Info(info), DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(section, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  RGBQUAD table[10];
  // A new memory DC holds a one-pixel monochrome bitmap, which is no DIB section and has no table
  // to return.
  EXPECT_EQ(GetDIBColorTable(dc, 0, 10, table), 0u) << "nothing selected";
  HGDIOBJ old = SelectObject(dc, section);
  // Ten entries are asked for, but the table has seven: the picture's six colours and then
  // 0x123456 as entry 6.
  ASSERT_EQ(GetDIBColorTable(dc, 0, 10, table), 7u);
  EXPECT_EQ(table[6].rgbRed, 0x12);
  EXPECT_EQ(table[6].rgbGreen, 0x34);
  EXPECT_EQ(table[6].rgbBlue, 0x56);
  EXPECT_EQ(GetDIBColorTable(dc, 6, 1, table), 1u);
  EXPECT_EQ(GetDIBColorTable(dc, 7, 1, table), 0u);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(section);
}

TEST_F(DibTest, RefusedBlocks) {
  struct Case {
    const char* name;
    // Changes one property of the block; masks points just past the 40-byte header. A negative
    // height means top-down rows, but a negative width means nothing; 0xF0F0 has a gap between its
    // bits; 100000 x 100000 pixels of 4 bytes are 40,000,000,000 bytes, more than 32 bits can
    // count.
    void (*spoil)(BITMAPINFOHEADER* h, uint32_t* masks);
  } cases[] = {
      {"2 bits", [](BITMAPINFOHEADER* h, uint32_t*) { h->biBitCount = 2; }},
      {"run-length", [](BITMAPINFOHEADER* h, uint32_t*) { h->biCompression = BI_RLE8; }},
      {"fields at 24 bits", [](BITMAPINFOHEADER* h, uint32_t*) { h->biBitCount = 24, h->biCompression = BI_BITFIELDS; }},
      {"width 0", [](BITMAPINFOHEADER* h, uint32_t*) { h->biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER* h, uint32_t*) { h->biWidth = -4; }},
      {"height 0", [](BITMAPINFOHEADER* h, uint32_t*) { h->biHeight = 0; }},
      {"two planes", [](BITMAPINFOHEADER* h, uint32_t*) { h->biPlanes = 2; }},
      {"old 12-byte header", [](BITMAPINFOHEADER* h, uint32_t*) { h->biSize = 12; }},
      {"too large", [](BITMAPINFOHEADER* h, uint32_t*) { h->biWidth = 100000, h->biHeight = 100000; }},
      {"broken mask", [](BITMAPINFOHEADER* h, uint32_t* m) { h->biCompression = BI_BITFIELDS, m[0] = 0xF0F0; }},
      {"no masks", [](BITMAPINFOHEADER* h, uint32_t* m) { h->biCompression = BI_BITFIELDS, m[0] = m[1] = m[2] = 0; }},
  };
  for (const Case& c : cases) {
    BmpSpec bmp = Picture(kFormats[9]);  // 32-bit
    // Bitfields give the block masks at offset 40 for the cases to overwrite. The compression then
    // goes back to BI_RGB, so a case that leaves it alone is refused for its own change.
    bmp.bitfields = true;
    bmp.masks[0] = 0xFF0000, bmp.masks[1] = 0xFF00, bmp.masks[2] = 0xFF;
    std::string info = BmpInfoBlock(bmp);
    BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(&info[0]);
    h->biCompression = BI_RGB;
    c.spoil(h, reinterpret_cast<uint32_t*>(&info[40]));
    // Starts as something other than null, so the check below shows that a refused call clears the
    // pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, Info(info), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
        << c.name;
    EXPECT_EQ(bits, nullptr) << c.name;
  }
}

TEST_F(DibTest, ColourTableCountIsBoundedByTheDepth) {
  BmpSpec bmp = Picture(kFormats[2]);  // 4-bit
  std::string info = BmpInfoBlock(bmp);
  // A 4-bit pixel can name 2^4 = 16 colours, so 300 must be cut to 16. The header is changed
  // before the resize, which may move the string's storage.
  reinterpret_cast<BITMAPINFOHEADER*>(&info[0])->biClrUsed = 300;
  // Header and 16 entries, 104 bytes in all; reading 300 entries would run past the end.
  info.resize(40 + 16 * 4);
  HBITMAP section = CreateDIBSection(nullptr, Info(info), DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(section, nullptr);
  DIBSECTION ds;
  GetObjectA(section, sizeof ds, &ds);
  EXPECT_EQ(ds.dsBmih.biClrUsed, 16u);
  DeleteObject(section);
}

}  // namespace
