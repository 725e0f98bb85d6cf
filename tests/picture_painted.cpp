// The main dialog's picture as its WM_PAINT draws it, seen through the script back end's
// `paint`: the picture at its place left of the instruction lines and above the lists, its
// top left colour showing the dialog face, nothing drawn for a file that is not a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/dialog_model.h"
#include "setup/setup.h"
#include "support/bmp_writer.h"
#include "support/control_script.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t kFace = kDialogFaceColour;

// Dialog units to pixels, rounded as the dialog manager rounds them.
int UnitsX(int units) { return (units * kDialogBaseX * 2 + 4) / 8; }
int UnitsY(int units) { return (units * kDialogBaseY * 2 + 8) / 16; }

class PaintedPicture : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    setenv("SETUP_DISPLAY", "1024x768x32", 1);
    Display = DisplayInfo{1024, 768, 32, 1, -1, 0};
    BuildProgramPalette();
  }
  void TearDown() override {
    unsetenv("SETUP_DISPLAY");
    ScratchPrefix::TearDown();
  }

  // Runs the main dialog on a distribution with this picture file, paints it and aborts;
  // returns the painted client area (empty when the paint was not saved).
  std::vector<uint32_t> Paint(const std::string& pictureFile) {
    WriteHostFile(HostPath("C:\\DIST\\SETUPBK.ZUB"), pictureFile);
    LoadScriptText(SignedControlFile("\nS01=Puzzle\nV=1\nF=PUZZLE\n"));
    snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
    std::string bmp = root_ + "/painted.bmp";
    Answers("dialog {kMainDialogTemplate}\npaint "_ids + bmp + "\nclick {IDCANCEL}\n"_ids);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kMainDialogTemplate), nullptr, SetupDialogProc, 0), IDCANCEL);
    std::vector<uint32_t> pixels;
    if (!HostExists(bmp) || !BmpRead24(ReadHostFile(bmp), &width, &height, &pixels)) return {};
    return pixels;
  }

  int width = 0;
  int height = 0;
};

BmpSpec Logo(int w, int h) {
  BmpSpec s;
  s.width = w;
  s.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool ring = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 3) * (h / 3);
      s.pixels.push_back(ring ? (x % 2 ? 0x2050A0u : 0xE0C040u) : 0xFF00FFu);
    }
  s.pixels[static_cast<size_t>(w) + 1] = 0xF000FF;  // near magenta: drawn
  return s;
}

TEST_F(PaintedPicture, PictureSitsAtItsPlaceWithTheCornerColourTransparent) {
  struct Case {
    int bits;
    bool topDown;
  } cases[] = {{24, false}, {24, true}, {8, false}};
  for (const Case& c : cases) {
    BmpSpec bmp = Logo(60, 40);
    bmp.bitsPerPixel = c.bits;
    bmp.topDown = c.topDown;
    if (c.bits == 8) bmp.colourTable = {0xFF00FF, 0x2050A0, 0xE0C040, 0xF000FF};
    std::vector<uint32_t> painted = Paint(BmpFile(bmp));
    ASSERT_FALSE(painted.empty()) << Transcript();
    int x = 0, y = 0;
    ASSERT_TRUE(BmpFindPicture(painted, width, height, bmp.pixels, 60, 40, &x, &y)) << c.bits;
    // Left of the instruction lines and above the lists' anchor, measured on the window.
    EXPECT_EQ(x, (kDialogFrame + UnitsX(200) - 60) / 5);
    EXPECT_EQ(y, (kDialogFrame + kDialogCaption + UnitsY(70) - 40) / 4);
    for (int py = 0; py < 40; ++py)
      for (int px = 0; px < 60; ++px) {
        uint32_t want = bmp.pixels[static_cast<size_t>(py) * 60 + px];
        if (want == 0xFF00FF) want = kFace;
        ASSERT_EQ(painted[static_cast<size_t>(y + py) * width + x + px], want) << px << "," << py;
      }
  }
}

TEST_F(PaintedPicture, AWidePictureStartsAtTheLeftEdge) {
  BmpSpec bmp = Logo(400, 20);
  std::vector<uint32_t> painted = Paint(BmpFile(bmp));
  int x = -1, y = -1;
  ASSERT_TRUE(BmpFindPicture(painted, width, height, bmp.pixels, 400, 20, &x, &y));
  EXPECT_EQ(x, 0);
}

TEST_F(PaintedPicture, NotAPictureDrawsNothingAndSaysNothing) {
  std::vector<uint32_t> painted = Paint("PK\3\4 this is not a picture");
  ASSERT_FALSE(painted.empty());
  for (uint32_t p : painted) ASSERT_EQ(p, kFace);
  EXPECT_EQ(Transcript().find("message"), std::string::npos) << Transcript();
}

}  // namespace
