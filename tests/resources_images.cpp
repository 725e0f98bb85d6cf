// The tree image strip and the icon as the program file carries them: packed DIBs that the
// GDI accepts, with the three images the folder browser shows drawn and told apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/win32.h"
#include "resources/resources.h"

namespace {

// Checks that the tree strip and the program icon come out of the resource lookup as packed DIBs:
// a header, a table of 16 colours, then the pixel rows with no gap between. Header views those
// bytes in place and copies nothing. One test checks the strip's sizes, one draws it through
// StripPixels and compares single images, and one reads the icon's mask bits directly.
const BITMAPINFOHEADER& Header(const unsigned char* dib) {
  return *reinterpret_cast<const BITMAPINFOHEADER*>(dib);
}

// The strip's pixels as RGB, read through a DIB section.
std::vector<COLORREF> StripPixels() {
  size_t size = 0;
  const unsigned char* dib = ResourceFindBitmap(kTreeImagesBitmap, &size);
  const BITMAPINFOHEADER& h = Header(dib);
  // Four bits a pixel mean 16 table entries, so the pixels start at 40 + 64 = 104.
  size_t bitsAt = h.biSize + 16 * sizeof(RGBQUAD);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(dib),
                                     DIB_RGB_COLORS, &bits, nullptr, 0);
  EXPECT_NE(section, nullptr);
  // ASSERT_NE cannot be used in a function that returns a value; the empty list fails the caller's
  // size test instead.
  if (section == nullptr) return {};
  std::memcpy(bits, dib + bitsAt, size - bitsAt);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, section);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < h.biHeight; ++y)
    for (int x = 0; x < h.biWidth; ++x) pixels.push_back(GetPixel(dc, x, y));
  // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(section);
  return pixels;
}

TEST(ResourceImages, TreeStripLayout) {
  size_t size = 0;
  const unsigned char* dib = ResourceFindBitmap(kTreeImagesBitmap, &size);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(ResourceFindBitmap(116, nullptr), nullptr);
  const BITMAPINFOHEADER& h = Header(dib);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 255);
  EXPECT_EQ(h.biHeight, 16);
  EXPECT_EQ(h.biBitCount, 4);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  // 255 pixels of 4 bits are 1020 bits, padded to a multiple of 32: 1024 bits, or 128 bytes a row.
  EXPECT_EQ(size, 40u + 16 * 4 + 128u * 16);
}

TEST(ResourceImages, FoldersAndDriveAreDrawnAndDistinct) {
  std::vector<COLORREF> pixels = StripPixels();
  ASSERT_EQ(pixels.size(), 255u * 16);
  std::set<std::vector<COLORREF>> seen;
  for (int image : {0, 1, 3}) {
    std::vector<COLORREF> own;
    int inked = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 17; ++x) {
        // Images lie side by side, 17 pixels wide, so image 3 covers columns 51 to 67 of each
        // 255-pixel row.
        COLORREF c = pixels[static_cast<size_t>(y) * 255 + image * 17 + x];
        own.push_back(c);
        if (c != RGB(255, 255, 255)) ++inked;
      }
    EXPECT_GT(inked, 60) << "image " << image << " is drawn";
    EXPECT_TRUE(seen.insert(own).second) << "image " << image << " differs from the others";
  }
}

TEST(ResourceImages, IconHasColoursAndATransparencyMask) {
  size_t size = 0;
  const unsigned char* dib = ResourceFindIcon(kProgramIcon, &size);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(ResourceFindIcon(102, nullptr), nullptr);
  const BITMAPINFOHEADER& h = Header(dib);
  EXPECT_EQ(h.biWidth, kIconSize);
  // An icon's header counts the colour rows and the mask rows together, hence twice the height.
  EXPECT_EQ(h.biHeight, 2 * kIconSize);
  EXPECT_EQ(h.biBitCount, 4);
  size_t xorBytes = 16 * kIconSize, andBytes = 4 * kIconSize;
  ASSERT_EQ(size, 40 + 64 + xorBytes + andBytes);
  const unsigned char* andRows = dib + 40 + 64 + xorBytes;  // bottom row first
  EXPECT_EQ(andRows[0] & 0x80, 0x80) << "bottom left corner is transparent";
  // Row 16 from the bottom; the top bit of byte 2 is column 16.
  const unsigned char* middle = andRows + 4 * 16;
  EXPECT_EQ(middle[2] & 0x80, 0) << "the middle is opaque";
}

}  // namespace
