// The background picture: read from a BMP file, masked on its top left colour and drawn
// onto a dialog surface, checked pixel by pixel; files the reader must refuse quietly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi_surface.h"
#include "platform/win32.h"
#include "setup/setup.h"
#include "support/bmp_writer.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

// Its three channels are equal, so the value reads the same in COLORREF's blue-green-red order and
// as 0xRRGGBB. That is why Expected can spell it 0xC0C0C0.
constexpr COLORREF kFace = RGB(0xC0, 0xC0, 0xC0);
constexpr uint32_t kMagenta = 0xFF00FF;

// Fixture for the picture tests. Each test writes a BMP to one fixed path, then either calls Paint
// and compares whole pixel vectors or drives the load, draw and release calls itself. The display
// settings are process-wide (an environment variable and the global Display), so TearDown unsets
// the variable.
class PictureTest : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    UseDisplay("1024x768x32");
  }
  void TearDown() override {
    unsetenv("SETUP_DISPLAY");
    ScratchPrefix::TearDown();
  }

  // Takes width x height x bits per pixel. The variable is set before the screen DC is taken, so
  // that the capabilities copied into Display describe the requested screen; the palette is
  // rebuilt last. It may be called again within a test to change depth, before the picture is
  // loaded.
  void UseDisplay(const char* display) {
    setenv("SETUP_DISPLAY", display, 1);
    HDC screen = GetDC(nullptr);
    Display = DisplayInfo{GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES),
                          GetDeviceCaps(screen, BITSPIXEL), GetDeviceCaps(screen, PLANES),
                          GetDeviceCaps(screen, NUMCOLORS), GetDeviceCaps(screen, SIZEPALETTE)};
    ReleaseDC(nullptr, screen);
    BuildProgramPalette();
  }

  void WritePicture(const std::string& bytes) { WriteHostFile(HostPath("C:\\SETUPBK.ZUB"), bytes); }

  // Loads C:\SETUPBK.ZUB and draws it at (x, y) of a face-coloured w x h surface;
  // returns the surface's pixels as 0xRRGGBB, top row first (empty when loading failed).
  std::vector<uint32_t> Paint(int w, int h, int x, int y) {
    MaskedPicture picture{};
    // The empty result differs from the w * h pixels a caller expects, so a failed load shows up
    // as a failed comparison.
    if (!LoadMaskedPicture(&picture, "C:\\SETUPBK.ZUB")) return {};
    GdiSurface* surface = GdiSurfaceCreate(w, h, kFace);
    HDC dc = GdiSurfaceGetDC(surface);
    DrawMaskedPicture(&picture, dc, x, y, picture.width, picture.height, 0, 0);
    // Copied before the release, which nulls the handles in picture. The bitmaps behind the copy's
    // handles are gone afterwards, so tests may read only its plain values, such as width and
    // transparent.
    loaded = picture;
    ReleaseMaskedPicture(&picture);
    GdiSurfaceReleaseDC(surface, dc);
    std::vector<uint32_t> out;
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        COLORREF c = GdiSurfacePixel(surface, px, py);
        // COLORREF keeps red in the low byte, while BmpSpec pixels have it on top: 0x00325F
        // becomes 0x5F3200.
        out.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
      }
    GdiSurfaceDestroy(surface);
    return out;
  }

  MaskedPicture loaded{};
};

// A 4 x 3 picture with magenta in the corner and elsewhere.
BmpSpec MagentaPicture(int bits) {
  BmpSpec s;
  s.width = 4;
  s.height = 3;
  s.bitsPerPixel = bits;
  // Magenta lies on the diagonal at (0,0), (1,1) and (2,2). 0xF000FF differs from it only in red,
  // so a tolerant colour match would wrongly drop that pixel.
  s.pixels = {kMagenta, 0xFF0000, 0x00FF00, 0xF000FF,   //
              0x0000FF, kMagenta, 0xFFFFFF, 0x000000,   //
              0x123456, 0xFEDCBA, kMagenta, 0x808080};
  // The ten distinct colours of the pixels above, few enough for the 16 entries a 4-bit file can
  // index.
  if (bits <= 8) s.colourTable = {kMagenta, 0xFF0000, 0x00FF00, 0xF000FF, 0x0000FF,
                                  0xFFFFFF, 0x000000, 0x123456, 0xFEDCBA, 0x808080};
  return s;
}

// What the surface should hold: the picture at (x, y) with its corner colour showing
// the face colour through it.
std::vector<uint32_t> Expected(const BmpSpec& s, int w, int h, int x, int y) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0xC0C0C0);
  uint32_t transparent = s.pixels[0];
  for (int py = 0; py < s.height; ++py)
    for (int px = 0; px < s.width; ++px) {
      uint32_t c = s.pixels[static_cast<size_t>(py) * s.width + px];
      // Nothing is clipped here, so the picture must fit inside the surface. With w = 7 and (x, y)
      // = (2, 1), picture pixel (1, 0) lands at index 1 * 7 + 1 + 2 = 10.
      if (c != transparent) out[static_cast<size_t>(py + y) * w + px + x] = c;
    }
  return out;
}

TEST_F(PictureTest, CornerColourIsTransparentInEveryFormat) {
  struct Case {
    int bits;
    bool topDown;
  } cases[] = {{24, false}, {24, true}, {8, false}, {8, true}, {4, false}, {32, false}};
  for (const Case& c : cases) {
    BmpSpec bmp = MagentaPicture(c.bits);
    bmp.topDown = c.topDown;
    WritePicture(BmpFile(bmp));
    // The 4 x 3 picture at (2, 1) leaves face colour on all four sides of the 7 x 5 surface, so a
    // shifted or oversized draw is caught. Expected ignores topDown: the row order in the file
    // must not change the result.
    EXPECT_EQ(Paint(7, 5, 2, 1), Expected(bmp, 7, 5, 2, 1)) << c.bits << (c.topDown ? " top-down" : "");
    EXPECT_EQ(loaded.width, 4);
    EXPECT_EQ(loaded.height, 3);
    EXPECT_EQ(loaded.transparent, 0x02000000u | RGB(0xFF, 0x00, 0xFF));
  }
  EXPECT_EQ(Transcript().find("message"), std::string::npos) << Transcript();
}

TEST_F(PictureTest, EightBitFileWithFullColourTable) {
  BmpSpec bmp;
  bmp.width = 16;
  bmp.height = 16;
  bmp.bitsPerPixel = 8;
  // The multiplier is odd, so the 256 products stay distinct after the cut to 24 bits. Entry 0 is
  // black.
  for (int i = 0; i < 256; ++i) bmp.colourTable.push_back(static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF);
  // 37 shares no factor with 256, so each table entry is used exactly once: pixel 1 takes entry
  // 37, pixel 7 takes 259 % 256 = 3. Black therefore occurs only in the corner.
  for (int i = 0; i < 256; ++i) bmp.pixels.push_back(bmp.colourTable[static_cast<size_t>((i * 37) % 256)]);
  WritePicture(BmpFile(bmp));
  EXPECT_EQ(Paint(16, 16, 0, 0), Expected(bmp, 16, 16, 0, 0));
}

TEST_F(PictureTest, OnlyTheCornerWhenItsColourIsUnique) {
  BmpSpec bmp;
  bmp.width = 3;
  bmp.height = 2;
  // 0x00FE00 and 0x01FF00 are one step away from the corner colour in a single channel, so only an
  // exact match leaves them drawn.
  bmp.pixels = {0x00FF00, 0x00FE00, 0x10FF10, 0xFFFFFF, 0x000000, 0x01FF00};
  WritePicture(BmpFile(bmp));
  std::vector<uint32_t> painted = Paint(3, 2, 0, 0);
  std::vector<uint32_t> expected = bmp.pixels;
  expected[0] = 0xC0C0C0;
  EXPECT_EQ(painted, expected);
}

TEST_F(PictureTest, MaskAndImageHoldTheTransparentPixels) {
  WritePicture(BmpFile(MagentaPicture(24)));
  MaskedPicture picture{};
  ASSERT_EQ(LoadMaskedPicture(&picture, "C:\\SETUPBK.ZUB"), 1);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, picture.mask);
  // White in the mask marks a transparent pixel, black a drawn one. The image holds black where
  // the mask is white, so ANDing a destination with the mask and ORing in the image leaves it
  // unchanged there.
  EXPECT_EQ(GetPixel(dc, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(GetPixel(dc, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(GetPixel(dc, 3, 0), 0u) << "F000FF is not magenta";
  SelectObject(dc, picture.image);
  EXPECT_EQ(GetPixel(dc, 1, 1), 0u) << "transparent pixels turn black in the image";
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0xFF, 0, 0));
  // The picture's bitmap has to leave the DC before the release below, because GDI does not delete
  // a bitmap that is still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  // Keeps the handle values, since the release nulls the fields. DeleteObject failing on them then
  // shows that the bitmaps were really deleted.
  HBITMAP image = picture.image, mask = picture.mask;
  ReleaseMaskedPicture(&picture);
  EXPECT_EQ(picture.image, nullptr);
  EXPECT_EQ(picture.mask, nullptr);
  EXPECT_FALSE(DeleteObject(image)) << "released already";
  EXPECT_FALSE(DeleteObject(mask));
  ReleaseMaskedPicture(&picture);  // an empty picture: nothing happens
}

TEST_F(PictureTest, SourceRectangleAndClipping) {
  BmpSpec bmp = MagentaPicture(24);
  WritePicture(BmpFile(bmp));
  MaskedPicture picture{};
  ASSERT_EQ(LoadMaskedPicture(&picture, "C:\\SETUPBK.ZUB"), 1);
  GdiSurface* surface = GdiSurfaceCreate(3, 3, kFace);
  HDC dc = GdiSurfaceGetDC(surface);
  // The lower right 2 x 2 of the picture at (2, 2): only its top left pixel fits.
  DrawMaskedPicture(&picture, dc, 2, 2, 2, 2, 2, 1);
  // Source pixel (2, 1) is entry 1 * 4 + 2 = 6 of the picture, which is white.
  EXPECT_EQ(GdiSurfacePixel(surface, 2, 2), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(GdiSurfacePixel(surface, 1, 1), kFace);
  EXPECT_EQ(GetBkColor(dc), 0x02FFFFFFu) << "the destination's background stays white";
  GdiSurfaceReleaseDC(surface, dc);
  GdiSurfaceDestroy(surface);
  ReleaseMaskedPicture(&picture);
}

TEST_F(PictureTest, ShallowDisplaysKeepTheTransparency) {
  // Colours from the stored palette, so an 8-bit display shows them exactly.
  BmpSpec bmp;
  bmp.width = 3;
  bmp.height = 2;
  bmp.pixels = {kMagenta, 0x5F3200, kMagenta, 0x00FF00, 0xFFFFFF, 0x000080};
  for (const char* display : {"800x600x8", "800x600x16"}) {
    UseDisplay(display);
    WritePicture(BmpFile(bmp));
    // A column of the surface beyond the picture shows the face colour as this depth has it.
    std::vector<uint32_t> painted = Paint(4, 2, 0, 0);
    // Stops here if the load failed, as the indexing below would run past an empty vector.
    ASSERT_EQ(painted.size(), 8u) << display;
    uint32_t face = painted[3];
    EXPECT_EQ(painted[0], face) << display;
    EXPECT_EQ(painted[2], face) << display;
    EXPECT_EQ(painted[4], 0x00FF00u) << display;
    EXPECT_EQ(painted[5], 0xFFFFFFu) << display;
    // Compared only with the face colour, because 16 bits per pixel cannot hold 0x5F3200 exactly.
    EXPECT_NE(painted[1], face) << display;
  }
}

// Files that are not pictures are refused without a message.
TEST_F(PictureTest, BadFilesDrawNothing) {
  std::string good = BmpFile(MagentaPicture(8));
  // Overwrites the file size at bytes 2 to 5, low byte first, in a copy, so good stays intact for
  // the other cases.
  auto withSize = [](std::string f, uint32_t size) {
    for (int i = 0; i < 4; ++i) f[2 + i] = static_cast<char>(size >> (8 * i));
    return f;
  };
  // Does the same for the offset of the pixel data, bytes 10 to 13.
  auto withOffset = [](std::string f, uint32_t offset) {
    for (int i = 0; i < 4; ++i) f[10 + i] = static_cast<char>(offset >> (8 * i));
    return f;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not BM", "XY" + good.substr(2)},
      {"header only", good.substr(0, 14)},
      {"short pixel data", good.substr(0, good.size() - 1)},
      {"size below the offset", withSize(good, 20)},
      {"offset below the header", withOffset(good, 10)},
      {"block shorter than its colour table", withOffset(good, 14 + 40 + 4)},
      {"block shorter than a header", withOffset(good, 14 + 20)},
      {"run-length data", [&] { std::string f = good; f[14 + 16] = 1; return f; }()},
      {"bit-field masks past a 47-byte header", [&] {
         // Leaves 51 bytes between the file header and the pixels, one short of the 52 that a
         // 40-byte header and three 4-byte masks take.
         std::string f = withOffset(good, 14 + 51);
         f[14] = 47;                // biSize: longer than 40, shorter than the masks' end
         f[14 + 14] = 16;           // biBitCount
         f[14 + 16] = BI_BITFIELDS;  // biCompression
         return f;
       }()},
  };
  for (const Case& c : cases) {
    WritePicture(c.bytes);
    // A fresh zeroed picture per case, so the null checks show that a refused file leaves no
    // bitmap behind for the caller to release.
    MaskedPicture picture{};
    EXPECT_EQ(LoadMaskedPicture(&picture, "C:\\SETUPBK.ZUB"), 0) << c.name;
    EXPECT_EQ(picture.image, nullptr) << c.name;
    EXPECT_EQ(picture.mask, nullptr) << c.name;
  }
  MaskedPicture picture{};
  EXPECT_EQ(LoadMaskedPicture(&picture, "C:\\MISSING.ZUB"), 0);
  EXPECT_EQ(Transcript().find("message"), std::string::npos) << Transcript();
}

TEST_F(PictureTest, PixelDataBeyondTheBitmapIsNotRead) {
  BmpSpec bmp = MagentaPicture(24);
  std::string file = BmpFile(bmp) + std::string(4096, '\x55');
  uint32_t size = static_cast<uint32_t>(file.size());
  // Makes the size in the header agree with the lengthened file, so the extra bytes count as part
  // of it. They must neither cause a refusal nor alter the pixels.
  for (int i = 0; i < 4; ++i) file[2 + i] = static_cast<char>(size >> (8 * i));
  WritePicture(file);
  EXPECT_EQ(Paint(4, 3, 0, 0), Expected(bmp, 4, 3, 0, 0));
}

TEST_F(PictureTest, ReplacesAPictureAlreadyLoaded) {
  WritePicture(BmpFile(MagentaPicture(24)));
  MaskedPicture picture{};
  ASSERT_EQ(LoadMaskedPicture(&picture, "C:\\SETUPBK.ZUB"), 1);
  HBITMAP first = picture.image;
  // Loads over a picture whose handles are still live, with no release in between: the load itself
  // frees the old bitmaps, and the caller releases only the last ones.
  ASSERT_EQ(LoadMaskedPicture(&picture, "C:\\SETUPBK.ZUB"), 1);
  EXPECT_FALSE(DeleteObject(first)) << "the first picture was released";
  ReleaseMaskedPicture(&picture);
}

}  // namespace
