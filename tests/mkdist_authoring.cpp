// The authoring path a new game maker takes: mkdist init -> build -> check -> an unattended
// install by the distribution's own setup; pictures from PNG and BMP read back by setup's
// own picture reader with the transparent colour mkdist announced; a preview whose picture
// area shows the picture; and the documents that quote every message an author can meet.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "support/bmp_writer.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "support/test_env.h"
#include "tools/mkdist_messages.h"
#include "resources/resource_ids.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

CommandResult Mkdist(const std::string& args) { return RunCommand(Q(MKDIST_BINARY) + " " + args); }

// Writes 0xAARRGGBB pixels (top row first) as a PNG with libpng.
bool WritePng(const std::string& path, int w, int h, const std::vector<uint32_t>& argb) {
  std::vector<unsigned char> rgba;
  for (uint32_t p : argb) {
    rgba.push_back(static_cast<unsigned char>(p >> 16));
    rgba.push_back(static_cast<unsigned char>(p >> 8));
    rgba.push_back(static_cast<unsigned char>(p));
    rgba.push_back(static_cast<unsigned char>(p >> 24));
  }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Reads a PNG with libpng as 0xRRGGBB pixels.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint32_t>* pixels) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  pixels->clear();
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) pixels->push_back(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return true;
}

// The colour mkdist picture says turns transparent, as 0xRRGGBB.
uint32_t AnnouncedTransparent(const std::string& output) {
  size_t at = output.find(kPictureTransparent);
  if (at == std::string::npos) return 0xFFFFFFFF;
  at = output.find('#', at);
  return static_cast<uint32_t>(strtoul(output.c_str() + at + 1, nullptr, 16));
}

// A picture of few colours on a corner colour, with one pixel near that colour (drawn).
std::vector<uint32_t> Badge(int w, int h, uint32_t corner) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h, corner);
  for (int y = 4; y < h - 4; ++y)
    for (int x = 6; x < w - 6; ++x) p[static_cast<size_t>(y) * w + x] = (x / 5 + y / 5) % 2 ? 0x2050A0 : 0xE0C040;
  p[static_cast<size_t>(w) + 1] = corner ^ 0x000100;
  return p;
}

class Authoring : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    Display = DisplayInfo{1024, 768, 32, 1, -1, 0};
    BuildProgramPalette();
  }
  std::string Dir(const std::string& rel) const { return root_ + "/work/" + rel; }
};

TEST_F(Authoring, InitBuildCheckAndAnUnattendedInstallWork) {
  CommandResult init = Mkdist("init " + Q(Dir("src")));
  ASSERT_EQ(init.status, 0) << init.output;
  EXPECT_EQ(HostTree(Dir("src")),
            "DEMO/\nDEMO/GAME.EXE\nDEMO/README.TXT\nGAME/\nGAME/GAME.EXE\nGAME/LEVELS/\nGAME/LEVELS/LEVEL1.DAT\n"
            "GAME/README.TXT\nSCORES.NEW\nSETUP.CTL\nSETUPBK.ZUB\n");
  EXPECT_EQ(Mkdist("init " + Q(Dir("src"))).status, 1) << "init never writes over a folder in use";

  CommandResult build = Mkdist("build " + Q(Dir("src")) + " " + Q(Dir("dist")));
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_NE(build.output.find("check: no errors, 0 warning(s)"), std::string::npos) << build.output;
  CommandResult check = Mkdist("check " + Q(Dir("dist")));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("offers L01 \"My Game Deluxe\""), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("offers S01 \"My Game\""), std::string::npos) << check.output;

  WriteHostFile(root_ + "/answers.txt", "dialog {kMainDialogTemplate}\nselect {kIdSharewareList} My Game\ntype {kIdFolderBox} C:\\GAMES\nclick {kIdInstall}\ndialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids);
  std::string env = "env -u DISPLAY SETUP_PREFIX=" + Q(root_) + " SETUP_TRANSCRIPT=" + Q(TranscriptPath()) +
                    " SETUP_UI=script:" + Q(root_ + "/answers.txt") + " ";
  CommandResult install = RunCommand(env + Q(Dir("dist/setup")));
  EXPECT_EQ(install.status, 0) << install.output << Transcript();
  EXPECT_EQ(Transcript().find("message"), std::string::npos) << Transcript();
  EXPECT_EQ(ReadHostFile(HostPath("C:\\GAMES\\My Game Deluxe\\GAME.EXE")), ReadHostFile(Dir("src/GAME/GAME.EXE")));
  EXPECT_EQ(ReadHostFile(HostPath("C:\\GAMES\\My Game Deluxe\\SCORES.DAT")), ReadHostFile(Dir("src/SCORES.NEW")));
  EXPECT_TRUE(HostExists(HostPath("C:\\GAMES\\My Game Deluxe\\LEVELS\\LEVEL1.DAT")));
  EXPECT_EQ(ReadHostFile(HostPath("C:\\GAMES\\My Game\\GAME.EXE")), ReadHostFile(Dir("src/DEMO/GAME.EXE")));
  EXPECT_EQ(Lines("dialog {kFinishedDialogTemplate} open"_ids).size(), 1u) << Transcript();
}

TEST_F(Authoring, PicturesFromPngAndBmpReadBackWithTheAnnouncedTransparentColour) {
  const int w = 90, h = 50;
  std::vector<uint32_t> few = Badge(w, h, 0x00FF00);
  std::vector<uint32_t> argb;
  for (size_t i = 0; i < few.size(); ++i) argb.push_back(0xFF000000u | few[i]);
  argb[static_cast<size_t>(h - 1) * w + w - 1] = 0x00123456;  // fully transparent: takes the corner colour
  few[static_cast<size_t>(h - 1) * w + w - 1] = 0x00FF00;
  fs::create_directories(Dir(""));
  fs::create_directories(HostPath("C:\\DIST"));
  ASSERT_TRUE(WritePng(Dir("few.png"), w, h, argb));

  BmpSpec many;  // more than 256 colours, top-down
  many.width = w;
  many.height = h;
  many.topDown = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) many.pixels.push_back(x == 0 && y == 0 ? 0xFF00FF : static_cast<uint32_t>(x * 2 << 16 | y * 4 << 8 | 0x40));
  WriteHostFile(Dir("many.bmp"), BmpFile(many));

  struct Case {
    const char* image;
    std::vector<uint32_t> pixels;
    int bits;
  } cases[] = {{"few.png", few, 8}, {"many.bmp", many.pixels, 24}};
  for (const Case& c : cases) {
    CommandResult r = Mkdist("picture " + Q(Dir(c.image)) + " " + Q(HostPath("C:\\DIST\\SETUPBK.ZUB")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(AnnouncedTransparent(r.output), c.pixels[0]) << r.output;
    EXPECT_EQ(r.output.find(kPictureLarger), std::string::npos) << r.output;

    DibImage* dib = ReadBmpFile("C:\\DIST\\SETUPBK.ZUB");
    ASSERT_NE(dib, nullptr) << c.image;
    EXPECT_EQ(dib->description.dsBm.bmBitsPixel, c.bits) << c.image;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib->section);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        COLORREF got = GetPixel(dc, x, y);
        uint32_t rgb = GetRValue(got) << 16 | GetGValue(got) << 8 | GetBValue(got);
        ASSERT_EQ(rgb, c.pixels[static_cast<size_t>(y) * w + x]) << c.image << " at " << x << "," << y;
      }
    SelectObject(dc, old);
    DeleteDC(dc);
    FreeDibImage(dib);

    MaskedPicture picture = {};
    ASSERT_EQ(LoadMaskedPicture(&picture, "C:\\DIST\\SETUPBK.ZUB"), 1);
    uint32_t key = c.pixels[0];
    EXPECT_EQ(picture.transparent & 0xFFFFFF, RGB(key >> 16, (key >> 8) & 0xFF, key & 0xFF)) << c.image;
    ReleaseMaskedPicture(&picture);
  }

  // Larger than the drawing area: said, and still written.
  BmpSpec wide;
  wide.width = 400;
  wide.height = 20;
  wide.pixels.assign(400 * 20, 0x808080);
  WriteHostFile(Dir("wide.bmp"), BmpFile(wide));
  CommandResult r = Mkdist("picture " + Q(Dir("wide.bmp")) + " " + Q(Dir("SETUPBK.ZUB")));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("the picture (400x20) " + std::string(kPictureLarger)), std::string::npos) << r.output;
  WriteHostFile(Dir("bad.png"), "\x89PNG\r\n\x1a\n not really");
  r = Mkdist("picture " + Q(Dir("bad.png")) + " " + Q(Dir("OUT.ZUB")));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("bad.png"), std::string::npos) << r.output;
  EXPECT_FALSE(HostExists(Dir("OUT.ZUB")));
}

TEST_F(Authoring, PreviewShowsThePictureAndTheTextsWhereSetupDrawsThem) {
  ASSERT_EQ(Mkdist("init " + Q(Dir("src"))).status, 0);
  const int w = 120, h = 60;
  std::vector<uint32_t> badge = Badge(w, h, 0xFF00FF);
  std::vector<uint32_t> argb;
  for (uint32_t p : badge) argb.push_back(0xFF000000u | p);
  ASSERT_TRUE(WritePng(Dir("badge.png"), w, h, argb));
  ASSERT_EQ(Mkdist("picture " + Q(Dir("badge.png")) + " " + Q(Dir("src/SETUPBK.ZUB"))).status, 0);
  ASSERT_EQ(Mkdist("build " + Q(Dir("src")) + " " + Q(Dir("dist"))).status, 0);

  const std::string kNoTexts = "so the preview shows no texts";
  bool texts = false;  // whether this machine gave the preview its texts
  // With a private X server setup's own window is read back; without one (no Xvfb on the
  // PATH) the painted face, with a note that says why the texts are missing.
  for (const char* env : {"", "env PATH=/nonexistent "}) {
    SCOPED_TRACE(env);
    CommandResult r = RunCommand(env + Q(MKDIST_BINARY) + " preview " + Q(Dir("dist")) + " " + Q(Dir("main.png")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("licensed:  My Game Deluxe"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("shareware: My Game"), std::string::npos) << r.output;
    const bool drawn = r.output.find(kNoTexts) == std::string::npos;
    if (*env == 0) texts = drawn;
    else EXPECT_FALSE(drawn) << r.output;
    int pw = 0, ph = 0;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(ReadPng(Dir("main.png"), &pw, &ph, &shown));
    // The main dialog's client area is 416 x 270 dialog units: its size gives the units.
    const int bx = (pw * 4 + 208) / 416, by = (ph * 8 + 135) / 270;
    const int left = (200 * bx + 2) / 4, top = (70 * by + 4) / 8;  // the picture's two anchors
    int x = -1, y = -1;
    ASSERT_TRUE(BmpFindPicture(shown, pw, ph, badge, w, h, &x, &y));
    // Left of the instruction lines and above the lists, as the main dialog computes it.
    EXPECT_EQ(x, (3 + left - w) / 5);
    EXPECT_EQ(y, (3 + 18 + top - h) / 4);
    EXPECT_EQ(shown[static_cast<size_t>(y) * pw + x], 0xC0C0C0u) << "the corner colour shows the dialog face";
    // The first instruction line: dark text on the face, or nothing without texts.
    int ink = 0;
    for (int ty = (5 * by + 4) / 8; ty < (13 * by + 4) / 8; ++ty)
      for (int tx = left; tx < left + (210 * bx + 2) / 4 && tx < pw; ++tx) {
        uint32_t p = shown[static_cast<size_t>(ty) * pw + tx];
        ink += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 200;
      }
    if (drawn) EXPECT_GT(ink, 100) << "the instruction line's text";
    else EXPECT_EQ(ink, 0);
    EXPECT_FALSE(HostExists(Dir("dist/prefix"))) << "the preview writes nothing into the distribution";
  }
  if (!texts) SETUP_CANNOT_RUN("the preview drew no texts: Xvfb is missing");
}

// Every message an author can meet, as setup shows it and as mkdist says it, is quoted in
// the documents (line breaks written as \n).
TEST(AuthoringDocuments, QuoteEveryMessageAnAuthorCanMeet) {
  std::string docs = ReadHostFile(std::string(SETUP_SOURCE_DIR) + "/docs/control-file.md") +
                     ReadHostFile(std::string(SETUP_SOURCE_DIR) + "/docs/distribution.md");
  auto quoted = [&docs](const char* text) {
    std::string written;
    for (const char* c = text; *c; ++c) written += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return docs.find(written) != std::string::npos;
  };
  for (const char* m : kAuthorMessages) EXPECT_TRUE(quoted(m)) << m;
  for (const char* m : kMkdistMessages) EXPECT_TRUE(quoted(m)) << m;
}

}  // namespace
