// Program icons of PE files (pe_icon.h): the DOS header leads to the PE header, its
// optional header's data directory to the resource table, the section table maps that
// table's addresses to file offsets, and the three levels of the resource tree (type, name,
// language) lead to the first icon group (type 14) and from it to its images (type 3).
// Every read names its offset and length and is checked against the file; a tree level is
// read once, never followed into itself, so no file can make the reader loop.
#include "platform/pe_icon.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/host.h"

namespace host {
namespace {

constexpr uint32_t kResourceIcon = 3;        // one image of an icon
constexpr uint32_t kResourceIconGroup = 14;  // the list of an icon's images
constexpr uint32_t kMaxSections = 96;        // the format's own limit
constexpr uint32_t kMaxDirectoryEntries = 4096;
constexpr uint32_t kMaxImageBytes = 4u << 20;  // far above a 256x256 image in either form
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The file being read: bytes in memory, or a descriptor read with pread.
struct PeInput {
  const uint8_t* data = nullptr;
  int fd = -1;
  uint64_t size = 0;
};

struct PeSection {
  uint32_t address, rawSize, rawOffset;  // virtual address; bytes and offset in the file
};

// What the headers say: the sections and the resource table's virtual address.
struct PeLayout {
  std::vector<PeSection> sections;
  uint32_t resources = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reads count bytes at offset; false when they do not all lie in the file.
bool PeRead(const PeInput& in, uint64_t offset, void* out, size_t count) {
  if (offset > in.size || count > in.size - offset) return false;
  if (in.data != nullptr) {
    memcpy(out, in.data + offset, count);
    return true;
  }
  auto* to = static_cast<uint8_t*>(out);
  for (size_t done = 0; done < count;) {
    long n = SysReadAt(in.fd, to + done, count - done, static_cast<long long>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file offset of count bytes at virtual address rva; false when no section's file data
// holds them all.
bool PeMapAddress(const PeLayout& layout, uint32_t rva, uint32_t count, uint64_t* offset) {
  for (const PeSection& s : layout.sections) {
    if (rva < s.address) continue;
    const uint64_t into = static_cast<uint64_t>(rva) - s.address;
    if (into + count > s.rawSize) continue;
    *offset = s.rawOffset + into;
    return true;
  }
  return false;
}

bool PeReadAddress(const PeInput& in, const PeLayout& layout, uint64_t rva, void* out, uint32_t count) {
  uint64_t offset = 0;
  return rva <= UINT32_MAX && PeMapAddress(layout, static_cast<uint32_t>(rva), count, &offset) &&
         PeRead(in, offset, out, count);
}

// The DOS header, the PE header, the optional header's resource entry and the sections.
bool PeReadLayout(const PeInput& in, PeLayout* layout) {
  uint8_t dos[64];
  if (!PeRead(in, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const uint64_t pe = Le32(dos + 0x3C);
  uint8_t head[24];  // "PE\0\0" and the file header
  if (!PeRead(in, pe, head, sizeof head) || memcmp(head, "PE\0\0", 4) != 0) return false;
  const uint32_t sectionCount = Le16(head + 6);
  const uint32_t optionalSize = Le16(head + 20);
  if (sectionCount == 0 || sectionCount > kMaxSections || optionalSize < 2) return false;
  std::vector<uint8_t> optional(optionalSize);
  if (!PeRead(in, pe + 24, optional.data(), optionalSize)) return false;
  const uint16_t magic = Le16(optional.data());
  const uint32_t countAt = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;  // PE32, PE32+
  if (countAt == 0 || countAt + 4 > optionalSize) return false;
  const uint32_t entry = countAt + 4 + 2 * 8;  // the third directory entry: resources
  if (Le32(optional.data() + countAt) < 3 || entry + 8 > optionalSize) return false;
  layout->resources = Le32(optional.data() + entry);
  if (layout->resources == 0) return false;
  std::vector<uint8_t> table(sectionCount * 40);
  if (!PeRead(in, pe + 24 + optionalSize, table.data(), table.size())) return false;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint8_t* s = table.data() + i * 40;
    layout->sections.push_back({Le32(s + 12), Le32(s + 16), Le32(s + 20)});
  }
  return true;
}

// One entry of a resource directory: its id (names have none) and where it leads.
struct PeEntry {
  bool named;
  uint32_t id;
  bool folder;       // leads to another directory
  uint32_t offset;   // from the start of the resource table
};

bool PeReadDirectory(const PeInput& in, const PeLayout& layout, uint32_t offset, std::vector<PeEntry>* entries) {
  uint8_t head[16];
  if (!PeReadAddress(in, layout, static_cast<uint64_t>(layout.resources) + offset, head, sizeof head)) return false;
  const uint32_t count = static_cast<uint32_t>(Le16(head + 12)) + Le16(head + 14);
  if (count == 0) return true;
  if (count > kMaxDirectoryEntries) return false;
  std::vector<uint8_t> raw(count * 8);
  if (!PeReadAddress(in, layout, static_cast<uint64_t>(layout.resources) + offset + 16, raw.data(),
                     static_cast<uint32_t>(raw.size())))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t name = Le32(raw.data() + i * 8), to = Le32(raw.data() + i * 8 + 4);
    entries->push_back({(name & 0x80000000u) != 0, name & 0xFFFFu, (to & 0x80000000u) != 0, to & 0x7FFFFFFFu});
  }
  return true;
}

// The data of the resource of type at its name level: the entry chosen there (the id
// wanted, or the first when wanted is < 0), its first language. Reads at most limit bytes.
bool PeReadResource(const PeInput& in, const PeLayout& layout, uint32_t type, long wanted, uint32_t limit,
                    std::vector<uint8_t>* data) {
  std::vector<PeEntry> types, names, languages;
  if (!PeReadDirectory(in, layout, 0, &types)) return false;
  auto typeEntry = std::find_if(types.begin(), types.end(),
                                [&](const PeEntry& e) { return !e.named && e.id == type && e.folder; });
  if (typeEntry == types.end() || !PeReadDirectory(in, layout, typeEntry->offset, &names)) return false;
  auto nameEntry = wanted < 0 ? names.begin()
                              : std::find_if(names.begin(), names.end(), [&](const PeEntry& e) {
                                  return !e.named && e.id == static_cast<uint32_t>(wanted);
                                });
  if (nameEntry == names.end() || !nameEntry->folder || !PeReadDirectory(in, layout, nameEntry->offset, &languages) ||
      languages.empty() || languages[0].folder)
    return false;
  uint8_t entry[16];  // address, size, code page, reserved
  if (!PeReadAddress(in, layout, static_cast<uint64_t>(layout.resources) + languages[0].offset, entry, sizeof entry))
    return false;
  const uint32_t size = Le32(entry + 4);
  if (size == 0 || size > limit) return false;
  data->resize(size);
  return PeReadAddress(in, layout, Le32(entry), data->data(), size);
}

// Pixels of w x h (each at most kIconLargest) centred on a transparent square.
void IconSquare(int w, int h, const std::vector<uint8_t>& rgba, IconImage* icon) {
  icon->size = std::max(w, h);
  icon->rgba.assign(static_cast<size_t>(icon->size) * icon->size * 4, 0);
  const int left = (icon->size - w) / 2, top = (icon->size - h) / 2;
  for (int y = 0; y < h; ++y)
    memcpy(&icon->rgba[(static_cast<size_t>(top + y) * icon->size + left) * 4], &rgba[static_cast<size_t>(y) * w * 4],
           static_cast<size_t>(w) * 4);
}

bool IconFromPng(const std::vector<uint8_t>& bytes, IconImage* icon) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  if (image.width == 0 || image.height == 0 || image.width > kIconLargest || image.height > kIconLargest) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  IconSquare(w, h, rgba, icon);
  return true;
}

// A device-independent bitmap of twice the icon's height: the colour rows, then the AND
// mask (1 bit a pixel, set where the icon is transparent), each from the bottom row up.
// 32-bit colours carry alpha of their own; when every alpha is 0 the mask decides.
bool IconFromBitmap(const std::vector<uint8_t>& bytes, IconImage* icon) {
  if (bytes.size() < 40) return false;
  const uint8_t* b = bytes.data();
  const uint32_t headerSize = Le32(b);
  const int32_t w = static_cast<int32_t>(Le32(b + 4)), h2 = static_cast<int32_t>(Le32(b + 8));
  const uint32_t bits = Le16(b + 14), compression = Le32(b + 16), used = Le32(b + 32);
  if (headerSize < 40 || headerSize > bytes.size() || w <= 0 || w > kIconLargest || h2 <= 1 ||
      h2 > 2 * kIconLargest || compression != 0)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const int h = h2 / 2;
  const uint64_t colours = bits <= 8 ? (used != 0 ? used : 1u << bits) : 0;
  if (colours > (1u << (bits <= 8 ? bits : 0))) return false;
  const uint64_t pixelsAt = headerSize + colours * 4;
  const uint64_t stride = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4, maskStride = (static_cast<uint64_t>(w) + 31) / 32 * 4;
  const uint64_t maskAt = pixelsAt + stride * h;
  const bool hasMask = maskAt + maskStride * h <= bytes.size();
  if (maskAt > bytes.size() || (!hasMask && bits != 32)) return false;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = b + pixelsAt + stride * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint8_t* out = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      if (bits <= 8) {
        const uint32_t at = static_cast<uint32_t>(x) * bits;
        const uint32_t index = (row[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
        if (index >= colours) return false;
        const uint8_t* c = b + headerSize + index * 4;
        out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = 255;
      } else {
        const uint8_t* c = row + static_cast<size_t>(x) * (bits / 8);
        out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = bits == 32 ? c[3] : 255;
        anyAlpha = anyAlpha || (bits == 32 && c[3] != 0);
      }
    }
  }
  if (bits == 32 && anyAlpha) {
    IconSquare(w, h, rgba, icon);
    return true;
  }
  if (!hasMask) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = b + maskAt + maskStride * (h - 1 - y);
    for (int x = 0; x < w; ++x)
      rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
  }
  IconSquare(w, h, rgba, icon);
  return true;
}

// One image an icon group names: its sides (0 stands for 256), colour depth and resource id.
struct IconChoice {
  uint32_t area, bits, id;
};

bool PeIcon(const PeInput& in, IconImage* icon) {
  PeLayout layout;
  std::vector<uint8_t> group;
  if (!PeReadLayout(in, &layout) || !PeReadResource(in, layout, kResourceIconGroup, -1, 6 + 14 * 0xFFFF, &group) ||
      group.size() < 6 || Le16(group.data() + 2) != 1)
    return false;
  const uint32_t count = std::min<uint32_t>(Le16(group.data() + 4), static_cast<uint32_t>((group.size() - 6) / 14));
  std::vector<IconChoice> choices;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = group.data() + 6 + i * 14;
    const uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    choices.push_back({w * h, Le16(e + 6), Le16(e + 12)});
  }
  // The largest first; an image that cannot be read gives way to the next.
  std::stable_sort(choices.begin(), choices.end(), [](const IconChoice& a, const IconChoice& b) {
    return a.area != b.area ? a.area > b.area : a.bits > b.bits;
  });
  for (const IconChoice& choice : choices) {
    std::vector<uint8_t> bytes;
    if (!PeReadResource(in, layout, kResourceIcon, choice.id, kMaxImageBytes, &bytes)) continue;
    const bool png = bytes.size() >= 8 && memcmp(bytes.data(), kPngSignature, 8) == 0;
    if (png ? IconFromPng(bytes, icon) : IconFromBitmap(bytes, icon)) return true;
  }
  return false;
}

}  // namespace

bool PeIconFromBytes(const uint8_t* data, size_t size, IconImage* icon) {
  PeInput in;
  in.data = data;
  in.size = size;
  return data != nullptr && PeIcon(in, icon);
}

bool PeIconFromFile(const std::string& hostPath, IconImage* icon) {
  PeInput in;
  in.fd = SysOpen(hostPath, O_RDONLY);
  if (in.fd < 0) return false;
  struct stat st;
  bool ok = SysFstat(in.fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    in.size = static_cast<uint64_t>(st.st_size);
    ok = PeIcon(in, icon);
  }
  SysClose(in.fd);
  return ok;
}

bool IconEncodePng(const IconImage& icon, std::string* png) {
  if (icon.size <= 0 || icon.rgba.size() != static_cast<size_t>(icon.size) * icon.size * 4) return false;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(icon.size);
  image.height = static_cast<png_uint_32>(icon.size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, icon.rgba.data(), 0, nullptr)) return false;
  png->resize(size);
  const bool ok = png_image_write_to_memory(&image, &(*png)[0], &size, 0, icon.rgba.data(), 0, nullptr) != 0;
  png->resize(size);
  return ok;
}

}  // namespace host
