// The software GDI's BitBlt and selection rules: raster operations on known pixels, the
// colour-to-monochrome and monochrome-to-colour conversions, clipping, blits within one
// bitmap, and which bitmaps a memory context accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/win32.h"

namespace {

// Sets the display the script back end reports for the length of a test.
class DisplayDepth {
 public:
  // The last argument replaces any value already set, and the destructor removes the variable
  // instead of restoring it, so two of these must not be alive at once.
  explicit DisplayDepth(const char* size) { setenv("SETUP_DISPLAY", size, 1); }
  ~DisplayDepth() { unsetenv("SETUP_DISPLAY"); }
};

// A memory context holding a bitmap; both deleted at the end.
struct MemoryBitmap {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  // The bitmap the new context came with, kept so that the destructor can put it back.
  HGDIOBJ old = nullptr;
  explicit MemoryBitmap(HBITMAP b) : dc(CreateCompatibleDC(nullptr)), bitmap(b) {
    old = SelectObject(dc, bitmap);
  }
  // The order matters: a bitmap still selected into a context is refused by DeleteObject, so the
  // original goes back in first. The struct owns the bitmap it was given, and callers must not
  // delete it themselves.
  ~MemoryBitmap() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// Asks for compatibility with the screen context, since a fresh memory context would yield a
// monochrome bitmap. The depth is that of the display set at the time of the call, so a
// DisplayDepth has to be in place first. The caller owns the result.
HBITMAP ScreenBitmap(int w, int h) {
  HDC screen = GetDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  return b;
}

TEST(GdiBlit, RasterOperationsOnColourPixels) {
  DisplayDepth display("1024x768x32");
  // The green bytes 0x3C and 0x66 between them hold all four pairings of a source bit with a
  // destination bit, so a wrong operation shows up there.
  const COLORREF s = RGB(0xF0, 0x3C, 0x55), d = RGB(0x0F, 0x66, 0x5A);
  // Expected values are worked out bit by bit: SRCAND gives RGB(0x00, 0x24, 0x50) and SRCERASE
  // gives RGB(0xF0, 0x18, 0x05). Complements are masked to 24 bits because ~ also sets the top
  // byte, which GetPixel leaves zero for a pixel.
  struct Case {
    DWORD rop;
    COLORREF expected;
  } cases[] = {
      {SRCCOPY, s},
      {SRCAND, s & d},
      {SRCPAINT, s | d},
      {NOTSRCCOPY, ~s & 0xFFFFFF},
      {SRCINVERT, s ^ d},
      {SRCERASE, s & ~d & 0xFFFFFF},
      {NOTSRCERASE, ~(s | d) & 0xFFFFFF},
      {DSTINVERT, ~d & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
  };
  MemoryBitmap source(ScreenBitmap(2, 1));
  MemoryBitmap dest(ScreenBitmap(2, 1));
  for (const Case& c : cases) {
    // Set again for each case, because the previous blit has overwritten the destination. Pixel 1
    // is a guard just past the one-pixel-wide rectangle.
    SetPixel(source.dc, 0, 0, s);
    SetPixel(dest.dc, 0, 0, d);
    SetPixel(dest.dc, 1, 0, RGB(1, 2, 3));
    ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, c.rop)) << std::hex << c.rop;
    EXPECT_EQ(GetPixel(dest.dc, 0, 0), c.expected) << std::hex << c.rop;
    EXPECT_EQ(GetPixel(dest.dc, 1, 0), RGB(1, 2, 3)) << "outside the rectangle";
  }
}

TEST(GdiBlit, ColourToMonochromeMatchesTheSourceBackground) {
  DisplayDepth display("1024x768x32");
  MemoryBitmap colour(ScreenBitmap(4, 1));
  MemoryBitmap mono(CreateBitmap(4, 1, 1, 1, nullptr));
  const COLORREF pixels[4] = {RGB(255, 0, 255), RGB(254, 0, 255), RGB(0, 0, 0), RGB(255, 0, 255)};
  for (int x = 0; x < 4; ++x) SetPixel(colour.dc, x, 0, pixels[x]);
  // Palette-relative and plain forms of the colour match alike; the mono context's own
  // background colour plays no part.
  for (COLORREF background : {RGB(255, 0, 255), PALETTERGB(255, 0, 255)}) {
    // PALETTERGB sets a flag in the top byte, so the match has to compare the three colour bytes
    // alone.
    SetBkColor(colour.dc, background);
    // Black here would give a different picture if it were used: pixel 2 would turn white and
    // pixels 0 and 3 black.
    SetBkColor(mono.dc, RGB(0, 0, 0));
    ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mono.dc, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(mono.dc, 1, 0), 0u) << "a slightly different colour is not background";
    EXPECT_EQ(GetPixel(mono.dc, 2, 0), 0u);
    EXPECT_EQ(GetPixel(mono.dc, 3, 0), 0xFFFFFFu);
  }
}

TEST(GdiBlit, MonochromeToColourUsesTheDestinationTextAndBackground) {
  DisplayDepth display("1024x768x32");
  MemoryBitmap mono(CreateBitmap(2, 1, 1, 1, nullptr));
  MemoryBitmap colour(ScreenBitmap(2, 1));
  SetPixel(mono.dc, 0, 0, RGB(0, 0, 0));
  SetPixel(mono.dc, 1, 0, RGB(255, 255, 255));
  SetTextColor(mono.dc, RGB(9, 9, 9));  // the source context's colours play no part
  SetBkColor(mono.dc, RGB(8, 8, 8));
  SetTextColor(colour.dc, RGB(10, 20, 30));
  // The palette flag must not reach the pixel: the value read back below is the plain RGB.
  SetBkColor(colour.dc, PALETTERGB(200, 100, 50));
  ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(colour.dc, 0, 0), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(colour.dc, 1, 0), RGB(200, 100, 50));
  // SRCAND with black text and white background keeps where the bits are 1.
  SetTextColor(colour.dc, 0);
  SetBkColor(colour.dc, 0xFFFFFF);
  // Bits become colours before the raster operation is applied, so pixel 0 is ANDed with 0x000000
  // and pixel 1 with 0xFFFFFF.
  SetPixel(colour.dc, 0, 0, RGB(1, 2, 3));
  SetPixel(colour.dc, 1, 0, RGB(4, 5, 6));
  BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCAND);
  EXPECT_EQ(GetPixel(colour.dc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(colour.dc, 1, 0), RGB(4, 5, 6));
}

TEST(GdiBlit, MonochromeToMonochromeCopiesAndInverts) {
  MemoryBitmap a(CreateBitmap(3, 1, 1, 1, nullptr));
  MemoryBitmap b(CreateBitmap(3, 1, 1, 1, nullptr));
  // Source bits are 0, 1, 0, which invert to 1, 0, 1. The outer two rely on CreateBitmap starting
  // at zero when it is given no bits.
  SetPixel(a.dc, 1, 0, 0xFFFFFF);
  BitBlt(b.dc, 0, 0, 3, 1, a.dc, 0, 0, NOTSRCCOPY);
  EXPECT_EQ(GetPixel(b.dc, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(GetPixel(b.dc, 1, 0), 0u);
  EXPECT_EQ(GetPixel(b.dc, 2, 0), 0xFFFFFFu);
}

TEST(GdiBlit, ClipsToBothBitmaps) {
  DisplayDepth display("1024x768x32");
  MemoryBitmap source(ScreenBitmap(3, 3));
  MemoryBitmap dest(ScreenBitmap(3, 3));
  // Each source pixel encodes its own position, and no channel is zero, so a copied pixel can't be
  // mistaken for an untouched one.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) SetPixel(source.dc, x, y, RGB(x * 10 + 1, y * 10 + 1, 7));
  // Destination partly left of and above the bitmap, source running off its far edge.
  EXPECT_TRUE(BitBlt(dest.dc, -1, -1, 10, 10, source.dc, 0, 0, SRCCOPY));
  // Clipping the destination by one moves the source start by one too: destination (0,0) takes
  // source (1,1), and (2,2) would need source (3,3), which a 3x3 bitmap lacks.
  EXPECT_EQ(GetPixel(dest.dc, 0, 0), RGB(11, 11, 7));
  EXPECT_EQ(GetPixel(dest.dc, 1, 1), RGB(21, 21, 7));
  EXPECT_EQ(GetPixel(dest.dc, 2, 2), 0u) << "no source pixel there";
  // A blit with nothing left to copy still counts as success.
  EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 3, 3, source.dc, 5, 5, SRCCOPY)) << "wholly outside";
  EXPECT_TRUE(BitBlt(dest.dc, 0, 0, -2, 3, source.dc, 0, 0, SRCCOPY)) << "empty rectangle";
  EXPECT_EQ(GetPixel(dest.dc, 3, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(dest.dc, -1, 0), CLR_INVALID);
}

TEST(GdiBlit, OverlappingBlitWithinOneBitmap) {
  DisplayDepth display("1024x768x32");
  MemoryBitmap b(ScreenBitmap(4, 1));
  for (int x = 0; x < 4; ++x) SetPixel(b.dc, x, 0, RGB(x + 1, 0, 0));
  // Pixels 1, 2, 3, 4 must become 1, 1, 2, 3. Copying left to right in place would read pixels
  // already overwritten and give 1, 1, 1, 1.
  BitBlt(b.dc, 1, 0, 3, 1, b.dc, 0, 0, SRCCOPY);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(b.dc, x, 0), RGB(x == 0 ? 1 : x, 0, 0));
}

TEST(GdiBlit, SixteenBitDisplayKeepsFiveSixFive) {
  DisplayDepth display("800x600x16");
  MemoryBitmap b(ScreenBitmap(1, 1));
  // SetPixel returns the colour as stored. Red 0x12 keeps its top five bits, 00010, and widens to
  // 0x10; green 0x34 survives in six bits; blue 0x56 keeps 01010, and repeating its high bits
  // below gives 0x52.
  EXPECT_EQ(SetPixel(b.dc, 0, 0, RGB(0x12, 0x34, 0x56)), RGB(0x10, 0x34, 0x52));
  EXPECT_EQ(GetPixel(b.dc, 0, 0), RGB(0x10, 0x34, 0x52));
  // Colours that reduce alike count as the background.
  MemoryBitmap mono(CreateBitmap(1, 1, 1, 1, nullptr));
  // Each channel is one above the value set earlier, yet reduces to the same 5-6-5 bits, so the
  // pixel matches and turns white.
  SetBkColor(b.dc, RGB(0x13, 0x35, 0x57));
  BitBlt(mono.dc, 0, 0, 1, 1, b.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mono.dc, 0, 0), 0xFFFFFFu);
}

TEST(GdiObjects, SelectionRules) {
  DisplayDepth display("1024x768x32");
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ScreenBitmap(2, 2);
  HGDIOBJ original = SelectObject(first, bitmap);
  ASSERT_NE(original, nullptr) << "the default 1x1 bitmap comes back";
  // The refused selection leaves the second context with its default bitmap, which the
  // compatible-bitmap check below depends on.
  EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "one context at a time";
  EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap stays";
  // Putting the original back returns the bitmap and releases it, so the later DeleteObject can
  // succeed.
  EXPECT_EQ(SelectObject(first, original), bitmap);
  // A fresh memory context holds a monochrome bitmap, so bitmaps compatible with it are
  // monochrome too.
  HBITMAP compatible = CreateCompatibleBitmap(second, 4, 4);
  BITMAP info;
  ASSERT_EQ(GetObjectA(compatible, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(info.bmWidth, 4);
  // Four one-bit pixels fit in one byte, but rows are padded to a 16-bit boundary, hence 2.
  EXPECT_EQ(info.bmWidthBytes, 2);
  EXPECT_TRUE(DeleteObject(compatible));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap)) << "deleted once";
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_FALSE(DeleteDC(first));
  EXPECT_TRUE(DeleteDC(second));
  // Handles of deleted contexts must be recognised and fail with an error value; both ends of the
  // blit are dead by now.
  EXPECT_EQ(GetPixel(first, 0, 0), CLR_INVALID);
  EXPECT_FALSE(BitBlt(first, 0, 0, 1, 1, second, 0, 0, SRCCOPY));
}

TEST(GdiObjects, DeviceBitmapOfAnotherDepthIsRefused) {
  // Declared outside the block so the bitmap outlives the 16-bit display it was made for.
  HBITMAP sixteen;
  {
    DisplayDepth display("800x600x16");
    sixteen = ScreenBitmap(2, 2);
  }
  // Same size as before, so depth is the one difference that can cause the refusal.
  DisplayDepth display("800x600x32");
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(dc, sixteen), nullptr);
  DeleteDC(dc);
  // The bitmap was never selected, so it can be deleted without putting another back first.
  DeleteObject(sixteen);
}

}  // namespace
