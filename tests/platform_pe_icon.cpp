// The icon reader of program files (platform/pe_icon.cpp) on PE files written here from the
// PE/COFF format: the largest image of the first icon group, in either image form, its
// transparency, and no icon (never a crash) for files that are not PE files, have no
// resources or are cut short.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pe_icon.h"
#include "support/pe_builder.h"

namespace {

// Opaque quarters (red, green, blue, white) with a transparent top-left pixel.
uint32_t Quarters(int x, int y) {
  if (x == 0 && y == 0) return 0x00000000;
  static const uint32_t kColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  return kColours[(y >= 8) * 2 + (x >= 8)];  // quarters of a 16x16 corner, then white
}
uint32_t Grey(int, int) { return 0xFF808080; }

uint32_t Pixel(const host::IconImage& icon, int x, int y) {
  const uint8_t* p = &icon.rgba[(static_cast<size_t>(y) * icon.size + x) * 4];
  return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
}

std::string Cut(const std::string& s, size_t n) { return s.substr(0, n); }

TEST(PeIcon, TheLargestImageOfTheFirstGroupIsTaken) {
  struct Case {
    const char* what;
    std::vector<PeIconPart> parts;
    int size;
  };
  PeIconPart damaged = PeBitmapIcon(48, 32, Quarters);
  damaged.bytes.resize(60);
  const Case cases[] = {
      {"a 4-bit and a 32-bit bitmap", {PeBitmapIcon(16, 4, Quarters), PeBitmapIcon(32, 32, Quarters)}, 32},
      {"the larger listed first, 24-bit", {PeBitmapIcon(32, 24, Quarters), PeBitmapIcon(16, 32, Grey)}, 32},
      {"a PNG image", {PeBitmapIcon(16, 4, Grey), PePngIcon(64, Quarters)}, 64},
      {"a damaged largest image gives way", {damaged, PeBitmapIcon(16, 4, Quarters)}, 16},
      {"256 named as 0", {PePngIcon(256, Quarters)}, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pe = PeWithIcons(c.parts);
    host::IconImage icon;
    ASSERT_TRUE(host::PeIconFromBytes(reinterpret_cast<const uint8_t*>(pe.data()), pe.size(), &icon));
    ASSERT_EQ(icon.size, c.size);
    ASSERT_EQ(icon.rgba.size(), static_cast<size_t>(c.size) * c.size * 4);
    // The AND mask (or the alpha) makes the corner transparent; the quarters keep their colours.
    EXPECT_EQ(Pixel(icon, 0, 0) >> 24, 0u);
    EXPECT_EQ(Pixel(icon, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(icon, 9, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(icon, 0, 9), 0xFF0000FFu);
    EXPECT_EQ(Pixel(icon, c.size - 1, c.size - 1), 0xFFFFFFFFu);
    // The PNG written for it reads back as the same pixels.
    std::string png;
    ASSERT_TRUE(host::IconEncodePng(icon, &png));
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(image.width, static_cast<png_uint_32>(c.size));
    EXPECT_TRUE(back == icon.rgba);
  }
}

TEST(PeIcon, FilesWithoutAReadableIconHaveNone) {
  const std::string good = PeWithIcons({PeBitmapIcon(16, 4, Quarters), PeBitmapIcon(32, 32, Quarters)});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a PE file", "MZ puzzle 1.0"},
      {"a PNG file", PePngIcon(16, Grey).bytes},
      {"a PE file without resources", PeWithIcons({})},
      {"cut in the headers", Cut(good, 0x100)},
      {"cut in the resource tree", Cut(good, 0x220)},
      {"cut in the group's images", Cut(good, 0x300)},
  };
  for (const auto& c : cases) {
    host::IconImage icon;
    EXPECT_FALSE(host::PeIconFromBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &icon))
        << c.what;
  }
  // Cut anywhere, the file gives no icon or a whole one, never a read past its end.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> copy(good.begin(), good.begin() + static_cast<long>(n));
    host::IconImage icon;
    if (host::PeIconFromBytes(copy.data(), copy.size(), &icon)) {
      EXPECT_EQ(icon.rgba.size(), static_cast<size_t>(icon.size) * icon.size * 4) << n;
    }
  }
}

}  // namespace
