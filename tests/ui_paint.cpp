// The main dialog's WM_PAINT through the script back end's `paint`: the picture sits where
// the two anchor controls place it, its transparent colour shows the dialog background,
// and a missing or broken picture leaves the background alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_model.h"
#include "setup/setup.h"
#include "support/bmp_writer.h"
#include "support/control_script.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t kFace = 0xC0C0C0;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kNearMagenta = 0xFE00FF;

class PaintTest : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    Display = DisplayInfo{1024, 768, 32, 1, -1, 0};
    BuildProgramPalette();
  }
  // Paints the main dialog once and reads the BMP back.
  void Paint(int* width, int* height, std::vector<uint32_t>* pixels) {
    LoadScriptText(SignedControlFile("\n"));
    snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
    std::string file = root_ + "/painted.bmp";
    Answers("paint " + file + "\nclick {IDCANCEL}\n"_ids);
    ASSERT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kMainDialogTemplate), nullptr, SetupDialogProc, 0),
              IDCANCEL);
    ASSERT_TRUE(BmpRead24(ReadHostFile(file), width, height, pixels));
  }
};

// A 40 x 30 picture: magenta ground (its top left pixel), a red square at (10, 10) to
// (19, 19), and one nearly magenta pixel at (30, 5).
std::string Picture() {
  BmpSpec picture;
  picture.width = 40;
  picture.height = 30;
  picture.pixels.assign(40 * 30, kMagenta);
  for (int y = 10; y < 20; ++y) {
    for (int x = 10; x < 20; ++x) picture.pixels[y * 40 + x] = kRed;
  }
  picture.pixels[5 * 40 + 30] = kNearMagenta;
  return BmpFile(picture);
}

TEST_F(PaintTest, ThePictureSitsAtItsAnchorsWithItsTransparentColourLeftOut) {
  WriteHostFile(HostPath("C:\\DIST\\SETUPBK.ZUB"), Picture());
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  Paint(&width, &height, &pixels);
  ASSERT_EQ(width, 624);  // 416 x 270 dialog units
  ASSERT_EQ(height, 439);
  // x = (303 - 0 - 40) / 5 = 52 and y = (114 + 21 - 30) / 4 = 26, in client pixels.
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
  const int left = 52, top = 26;
  EXPECT_EQ(at(left + 10, top + 10), kRed);
  EXPECT_EQ(at(left + 19, top + 19), kRed);
  EXPECT_EQ(at(left + 9, top + 10), kFace);   // transparent ground
  EXPECT_EQ(at(left, top), kFace);            // the corner that gave the colour
  EXPECT_NE(at(left + 30, top + 5), kFace);   // a slightly different colour is drawn
  EXPECT_EQ(at(left + 30, top + 5) & 0xFF00FF, kNearMagenta & 0xFF00FF);
  EXPECT_EQ(at(left + 20, top + 10), kFace);
  EXPECT_EQ(at(left + 10, top + 9), kFace);
  int red = 0;
  for (uint32_t p : pixels) red += p == kRed;
  EXPECT_EQ(red, 100);
}

TEST_F(PaintTest, AMissingOrBrokenPictureLeavesTheBackground) {
  for (const char* bytes : {"", "MB not a picture"}) {
    if (*bytes != 0) WriteHostFile(HostPath("C:\\DIST\\SETUPBK.ZUB"), bytes);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    Paint(&width, &height, &pixels);
    for (uint32_t p : pixels) ASSERT_EQ(p, kFace);
    EXPECT_EQ(Transcript().find("message"), std::string::npos);
  }
}

}  // namespace
