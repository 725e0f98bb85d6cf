// The screen's capabilities per display depth and the program palette chosen from them:
// 4- and 8-bit displays get the 225 stored colours, deeper ones the 4096-entry colour cube.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/win32.h"
#include "setup/setup.h"
#include "ui/ui.h"

namespace {

class PaletteTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("SETUP_DISPLAY"); }

  // Start-up's display read, then the palette.
  void StartOn(const char* display) {
    // The display must be in the environment before the screen is asked for its capabilities.
    setenv("SETUP_DISPLAY", display, 1);
    HDC screen = GetDC(nullptr);
    Display.width = GetDeviceCaps(screen, HORZRES);
    Display.height = GetDeviceCaps(screen, VERTRES);
    Display.bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
    Display.planes = GetDeviceCaps(screen, PLANES);
    Display.numColors = GetDeviceCaps(screen, NUMCOLORS);
    Display.paletteSize = GetDeviceCaps(screen, SIZEPALETTE);
    rasterCaps = GetDeviceCaps(screen, RASTERCAPS);
    ReleaseDC(nullptr, screen);
    // The palette is chosen from the Display fields, so they have to be filled first.
    BuildProgramPalette();
  }

  // For a palette, GetObjectA stores just the number of entries, as a WORD. A failed call gives
  // -1, which can't be mistaken for an empty palette.
  static int PaletteSize() {
    WORD count = 0;
    if (GetObjectA(ProgramPalette, sizeof count, &count) != sizeof count) return -1;
    return count;
  }

  static PALETTEENTRY Entry(int i) {
    PALETTEENTRY e{};
    GetPaletteEntries(ProgramPalette, static_cast<UINT>(i), 1, &e);
    return e;
  }

  int rasterCaps = 0;
};

// NUMCOLORS is -1 above 8 bits per pixel. Only the 8-bit display is a palette device, with 20
// static colours, 256 palette entries and the RC_PALETTE flag.
TEST_F(PaletteTest, DisplayDepthChoosesThePalette) {
  struct Case {
    const char* display;
    int numColors, paletteSize;
    bool paletteDevice;
    int entries;
  } cases[] = {
      {"640x480x4", 16, 0, false, kStoredPaletteSize},
      {"800x600x8", 20, 256, true, kStoredPaletteSize},
      {"1024x768x16", -1, 0, false, kColourCubeSize},
      {"1024x768x24", -1, 0, false, kColourCubeSize},
      {"1280x1024x32", -1, 0, false, kColourCubeSize},
  };
  for (const Case& c : cases) {
    StartOn(c.display);
    EXPECT_EQ(Display.numColors, c.numColors) << c.display;
    EXPECT_EQ(Display.paletteSize, c.paletteSize) << c.display;
    EXPECT_EQ((rasterCaps & RC_PALETTE) != 0, c.paletteDevice) << c.display;
    EXPECT_EQ(Display.planes, 1);
    EXPECT_EQ(PaletteSize(), c.entries) << c.display;
  }
  StartOn("640x480x32");
  EXPECT_EQ(Display.width, 640);
  EXPECT_EQ(Display.height, 480);
}

// Writes the record directly instead of reading a display, so each field can vary on its own: 1
// bit in 16 planes counts as 16 bits deep and gets the cube.
TEST_F(PaletteTest, ChoiceFollowsTheDisplayRecord) {
  struct Case {
    int bits, planes, numColors, paletteSize, entries;
  } cases[] = {
      {4, 1, 65536, 0, kColourCubeSize},   // below 8 bits but more than 256 colours
      {4, 1, 256, 0, kStoredPaletteSize},
      {16, 1, -1, 256, kStoredPaletteSize},  // a palette of 256 wins over the depth
      {4, 2, 256, 0, kStoredPaletteSize},    // depth is bits times planes: 8
      {1, 16, -1, 0, kColourCubeSize},
  };
  for (const Case& c : cases) {
    Display = DisplayInfo{640, 480, c.bits, c.planes, c.numColors, c.paletteSize};
    BuildProgramPalette();
    EXPECT_EQ(PaletteSize(), c.entries) << c.bits << "x" << c.planes;
  }
}

// The samples include the first and last of the 225 entries, 0 and 224. Stored colours carry no
// flags, unlike those of the cube.
TEST_F(PaletteTest, StoredColours) {
  StartOn("800x600x8");
  struct Case {
    int index;
    BYTE r, g, b;
  } cases[] = {{0, 0, 0, 0},          {14, 0xFF, 0xFF, 0xFF},   {15, 0x28, 0x14, 0x00},
               {97, 0xFF, 0x00, 0xFF}, {120, 0x28, 0x00, 0x50},  {164, 0x78, 0xF0, 0xF0},
               {203, 0x91, 0xFF, 0x6E}, {224, 0xFF, 0xFF, 0xE0}};
  for (const Case& c : cases) {
    PALETTEENTRY e = Entry(c.index);
    EXPECT_EQ(e.peRed, c.r) << c.index;
    EXPECT_EQ(e.peGreen, c.g) << c.index;
    EXPECT_EQ(e.peBlue, c.b) << c.index;
    EXPECT_EQ(e.peFlags, 0) << c.index;
  }
}

TEST_F(PaletteTest, CubeColours) {
  StartOn("1024x768x32");
  // The levels are not evenly spaced (80 is followed by 104, 200 by 224), so they are listed and
  // not computed.
  const BYTE levels[16] = {0, 16, 32, 48, 64, 80, 104, 120, 136, 152, 168, 184, 200, 224, 240, 255};
  // An index is red + 16 * green + 256 * blue in level numbers, so 1, 16 and 256 each raise one
  // channel alone. 5 + 16 * 6 + 256 * 13 is 3429 and must give 80, 104 and 224.
  for (int i : {0, 1, 16, 256, 5 + 16 * 6 + 256 * 13, 4095}) {
    PALETTEENTRY e = Entry(i);
    EXPECT_EQ(e.peRed, levels[i & 15]) << i;
    EXPECT_EQ(e.peGreen, levels[(i >> 4) & 15]) << i;
    EXPECT_EQ(e.peBlue, levels[i >> 8]) << i;
    EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE) << i;
  }
}

// On an 8-bit display, device bitmaps hold system-palette colours: the 20 static ones, and
// once the program palette is realized its colours as well.
TEST_F(PaletteTest, EightBitDisplayMapsThroughTheSystemPalette) {
  StartOn("800x600x8");
  HDC dc = CreateCompatibleDC(nullptr);
  HDC screen = GetDC(nullptr);
  // Made from the screen's DC, because the new memory DC still holds a monochrome bitmap and would
  // yield another monochrome one.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ASSERT_NE(old, nullptr);
  // SetPixel returns the colour it really set, so its result shows the mapping without a
  // read-back.
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(0xFF, 0x00, 0xFF)), RGB(0xFF, 0x00, 0xFF)) << "static colour";
  SelectPalette(dc, ProgramPalette, FALSE);
  // Realizing enters the selected palette's colours in the system palette and returns how many
  // entries it mapped; the stored colours below can match only after this.
  EXPECT_EQ(RealizePalette(dc), static_cast<UINT>(kStoredPaletteSize));
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(0x5F, 0x32, 0x00)), RGB(0x5F, 0x32, 0x00)) << "stored colour";
  // Each channel is one step away from the stored colour 0x5F, 0x32, 0x00.
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(0x5E, 0x33, 0x01)), RGB(0x5F, 0x32, 0x00)) << "nearest";
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(PaletteTest, PaletteCallsRefuseBadInput) {
  // A LOGPALETTE must carry version 0x300; the count and the entry are in order, so only the
  // version can cause the refusal.
  LOGPALETTE bad{0x200, 1, {{1, 2, 3, 0}}};
  EXPECT_EQ(CreatePalette(&bad), nullptr);
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectPalette(dc, reinterpret_cast<HPALETTE>(12345), FALSE), nullptr);
  EXPECT_EQ(RealizePalette(reinterpret_cast<HDC>(12345)), GDI_ERROR);
  DeleteDC(dc);
}

}  // namespace
