// PE files with icon resources for the tests (pe_builder.h).
#include "support/pe_builder.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

// The section lies at 0x200 in the file but at 0x1000 once loaded. Offsets within the resource
// tree count from the section's start, while the data entries need the loaded address.
constexpr uint32_t kSectionAddress = 0x1000;
constexpr uint32_t kSectionOffset = 0x200;

// Grows the string when needed and fills the gap with zeros, so fields that stay zero are simply
// never written.
void Put16(std::string* s, size_t at, uint32_t v) {
  if (s->size() < at + 2) s->resize(at + 2);
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string* s, size_t at, uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}

// The resource tree: types 3 (each part, ids 1..n) and 14 (one group, id 1), one language
// each, then the data entries and the data.
std::string ResourceSection(const std::vector<PeIconPart>& parts) {
  // The group is a 6-byte header (0, type 1 for icons, the count) followed by 14 bytes for each
  // image.
  std::string group;
  Put16(&group, 0, 0);
  Put16(&group, 2, 1);
  Put16(&group, 4, static_cast<uint32_t>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t at = 6 + i * 14;
    group.resize(at + 14);
    group[at] = static_cast<char>(parts[i].width & 0xFF);  // 256 is written as 0
    group[at + 1] = static_cast<char>(parts[i].height & 0xFF);
    Put16(&group, at + 4, 1);
    Put16(&group, at + 6, static_cast<uint32_t>(parts[i].bits));
    Put32(&group, at + 8, static_cast<uint32_t>(parts[i].bytes.size()));
    // This id must match the one given to the image in the type 3 directory below, as it is the
    // only link between them.
    Put16(&group, at + 12, static_cast<uint32_t>(i + 1));
  }
  std::vector<std::string> blobs;
  for (const PeIconPart& part : parts) blobs.push_back(part.bytes);
  // The group goes last, so blob n is the group and blobs 0 to n-1 are the images.
  blobs.push_back(group);
  const uint32_t n = static_cast<uint32_t>(parts.size());
  // A directory takes 16 bytes plus 8 for each entry, and a data entry 16. With two parts the icon
  // directory is at 32, the group directory at 64, the languages at 88, the data entries at 160
  // and the first data at 208.
  const uint32_t root = 0, iconDir = 16 + 2 * 8, groupDir = iconDir + 16 + n * 8;
  const uint32_t languages = groupDir + 16 + 8;  // one language directory per blob
  const uint32_t entries = languages + (n + 1) * (16 + 8);
  uint32_t dataAt = entries + (n + 1) * 16;
  std::string s;
  Put16(&s, root + 14, 2);  // two types, by id
  Put32(&s, root + 16, 3);
  // The high bit marks an offset that leads to another directory; the language entries below leave
  // it clear because they lead to data.
  Put32(&s, root + 20, 0x80000000u | iconDir);
  Put32(&s, root + 24, 14);
  Put32(&s, root + 28, 0x80000000u | groupDir);
  Put16(&s, iconDir + 14, n);
  for (uint32_t i = 0; i < n; ++i) {
    Put32(&s, iconDir + 16 + i * 8, i + 1);
    Put32(&s, iconDir + 20 + i * 8, 0x80000000u | (languages + i * 24));
  }
  Put16(&s, groupDir + 14, 1);
  Put32(&s, groupDir + 16, 1);
  Put32(&s, groupDir + 20, 0x80000000u | (languages + n * 24));
  for (uint32_t i = 0; i <= n; ++i) {
    const uint32_t dir = languages + i * 24;
    Put16(&s, dir + 14, 1);
    Put32(&s, dir + 16, 0x409);
    Put32(&s, dir + 20, entries + i * 16);
    Put32(&s, entries + i * 16, kSectionAddress + dataAt);
    Put32(&s, entries + i * 16 + 4, static_cast<uint32_t>(blobs[i].size()));
    s.resize(dataAt);
    s += blobs[i];
    // The next blob starts on a multiple of 4 (209 becomes 212); the resize at the top of the next
    // round writes the padding.
    dataAt = static_cast<uint32_t>((s.size() + 3) / 4 * 4);
  }
  // Fills up to the file alignment that PeWithIcons declares, so one size serves as both raw and
  // virtual size.
  s.resize((s.size() + 0x1FF) / 0x200 * 0x200);
  return s;
}

uint8_t Byte(uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift & 0xFF); }

}  // namespace

std::string PeWithIcons(const std::vector<PeIconPart>& parts) {
  const std::string section = parts.empty() ? std::string() : ResourceSection(parts);
  // The headers and the one section table entry end at 0x160, so they fit before the section,
  // which is appended at exactly kSectionOffset.
  std::string pe(kSectionOffset, '\0');
  pe[0] = 'M', pe[1] = 'Z';
  Put32(&pe, 0x3C, 0x40);
  memcpy(&pe[0x40], "PE\0\0", 4);
  Put16(&pe, 0x44, 0x14C);                   // i386
  Put16(&pe, 0x46, parts.empty() ? 0 : 1);   // sections
  Put16(&pe, 0x54, 224);                     // optional header size
  Put16(&pe, 0x56, 0x0102);                  // executable, 32-bit
  const size_t opt = 0x58;
  Put16(&pe, opt, 0x10B);                    // PE32
  Put32(&pe, opt + 32, 0x1000);              // section alignment
  Put32(&pe, opt + 36, 0x200);               // file alignment
  Put32(&pe, opt + 92, 16);                  // data directories
  if (!parts.empty()) {
    // The resource directory is number 2 of the 8-byte data directories, hence 16 past their
    // start.
    Put32(&pe, opt + 96 + 16, kSectionAddress);
    Put32(&pe, opt + 96 + 20, static_cast<uint32_t>(section.size()));
    const size_t table = opt + 224;
    memcpy(&pe[table], ".rsrc", 5);
    Put32(&pe, table + 8, static_cast<uint32_t>(section.size()));
    Put32(&pe, table + 12, kSectionAddress);
    Put32(&pe, table + 16, static_cast<uint32_t>(section.size()));
    Put32(&pe, table + 20, kSectionOffset);
  }
  return pe + section;
}

// Calls colour several times for the same pixel (palette, colour rows, mask), so it must give the
// same answer each time.
PeIconPart PeBitmapIcon(int w, int bits, uint32_t (*colour)(int x, int y)) {
  std::vector<uint32_t> palette;
  if (bits == 4) {
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < w; ++x)
        if (std::find(palette.begin(), palette.end(), colour(x, y) & 0xFFFFFF) == palette.end() && palette.size() < 16)
          palette.push_back(colour(x, y) & 0xFFFFFF);
    // The palette is always 16 entries long. A colour that found no place has index 16 in the
    // search below, and the & 0xF turns that into entry 0.
    palette.resize(16);
  }
  std::string s;
  Put32(&s, 0, 40);
  Put32(&s, 4, static_cast<uint32_t>(w));
  // The height counts the colour rows and the mask rows together, so it is twice the side.
  Put32(&s, 8, static_cast<uint32_t>(2 * w));
  Put16(&s, 12, 1);
  Put16(&s, 14, static_cast<uint32_t>(bits));
  s.resize(40);
  for (uint32_t c : palette) s += {static_cast<char>(Byte(c, 0)), static_cast<char>(Byte(c, 8)), static_cast<char>(Byte(c, 16)), 0};
  // Rows are rounded up to 4 bytes: a side of 17 at 24 bits needs 51 and takes 52, and its mask
  // row takes 4.
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4, maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
  // Rows are stored bottom-up, and the mask below follows the same order.
  for (int row = w - 1; row >= 0; --row) {
    std::string line(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, row);
      if (bits == 4) {
        const size_t index = std::find(palette.begin(), palette.end(), c & 0xFFFFFF) - palette.begin();
        // Two pixels share a byte, the left one in the high half.
        line[x / 2] = static_cast<char>(line[x / 2] | (index & 0xF) << (x % 2 ? 0 : 4));
      } else {
        // Blue comes first; with 32 bits the fourth byte is the alpha, with 24 the loop stops
        // after red.
        for (int k = 0; k < bits / 8; ++k) line[x * (bits / 8) + k] = static_cast<char>(Byte(c, 8 * k));
      }
    }
    s += line;
  }
  for (int row = w - 1; row >= 0; --row) {
    std::string line(maskStride, '\0');
    for (int x = 0; x < w; ++x)
      if ((colour(x, row) >> 24) == 0) line[x / 8] = static_cast<char>(line[x / 8] | 0x80 >> (x % 8));
    s += line;
  }
  return {w, w, bits, s};
}

PeIconPart PePngIcon(int w, uint32_t (*colour)(int x, int y)) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      // libpng wants red, green, blue, alpha in memory, while colour packs alpha at the top and
      // blue at the bottom.
      rgba.insert(rgba.end(), {Byte(c, 16), Byte(c, 8), Byte(c, 0), Byte(c, 24)});
    }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = static_cast<png_uint_32>(w);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer libpng only reports the size needed; the second call writes into a string of
  // that size, which is then cut to the bytes really used.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, &bytes[0], &size, 0, rgba.data(), 0, nullptr);
  bytes.resize(size);
  return {w, w, 32, bytes};
}
