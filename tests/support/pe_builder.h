// Small PE files for the tests of the icon reader, written from the PE/COFF format: a
// 32-bit image with one section, .rsrc, that holds a resource tree of icon images (type 3)
// and one icon group (type 14), and the icon images themselves in either form an icon
// group may hold (a device-independent bitmap with its AND mask, or a PNG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One image of an icon: its bytes as the resource holds them, and what the group says of it.
struct PeIconPart {
  int width, height, bits;
  std::string bytes;
};

// A PE file whose icon group (id 1) names parts as images 1..n, in that order; with no
// parts, a PE file without a resource section.
std::string PeWithIcons(const std::vector<PeIconPart>& parts);

// A bitmap icon of side w: colour at (x, y) is colour(x, y) (0xAARRGGBB); bits is 32 (alpha
// from the colour), 24 or 4 (a palette of the first 16 colours met); the AND mask marks
// transparent the pixels whose alpha is 0.
PeIconPart PeBitmapIcon(int w, int bits, uint32_t (*colour)(int x, int y));
// A PNG icon of side w (written with libpng), colours as above.
PeIconPart PePngIcon(int w, uint32_t (*colour)(int x, int y));
