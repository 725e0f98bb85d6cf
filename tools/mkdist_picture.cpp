// mkdist picture: turns a PNG (read with libpng) or a BMP into SETUPBK.ZUB, the plain
// Windows BMP that setup draws in its main dialog, with 8 bits and a colour table when the
// picture has at most 256 colours and 24 bits otherwise. It names the colour setup will
// make transparent (the top-left pixel's) and warns when the picture is larger than the
// area left of the instructions and above the lists. The BMP reader and the PNG writer here
// also serve mkdist preview.
#include <png.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/ui/dialog_model.h"
#include "platform/ui/dialog_template.h"
#include "tools/mkdist.h"
#include "tools/mkdist_messages.h"
#include "resources/resources.h"

namespace {

// Both readers apply this limit to width and height before allocating pixels, so a picture holds
// at most 16384 x 16384 entries and the int sizes and 32-bit row arithmetic stay in range.
constexpr int kMaxPictureSide = 16384;  // larger pictures are refused, not allocated

// Reads a little-endian number by starting at the highest byte: 0x36, 0x04 gives 0x04, then
// 0x0436. There is no bounds check, so callers must first make sure that at + bytes lies within b.
// Three bytes stored blue, green, red come out as 0xRRGGBB, the pixel form used throughout.
uint32_t Le(const std::vector<unsigned char>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// The inverse of Le: the lowest byte goes first and bytes above the requested count are dropped,
// so a 0xRRGGBB pixel written with 3 bytes becomes blue, green, red.
void PutLe(std::vector<unsigned char>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The value of a pixel field under a bit-field mask, scaled to 0..255.
uint32_t MaskedChannel(uint32_t pixel, uint32_t mask) {
  // An empty mask has no set bit for the shift loop to stop at; such a channel reads as 0.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // The largest value the field can hold, which maps to 255. For mask 0x7C00 the shift is 10 and
  // max is 31, so a field of 16 becomes 16 * 255 / 31 = 131.
  uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

// An uncompressed (or bit-field) BMP at 1, 4, 8, 16, 24 or 32 bits into RGB pixels.
bool ReadBmp(const std::vector<unsigned char>& b, MkdistPicture* picture, std::string* error) {
  // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed-offset reads
  // that follow stay inside the buffer.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
    *error = "not a BMP file";
    return false;
  }
  uint32_t offset = Le(b, 10, 4), header = Le(b, 14, 4);
  int32_t width = static_cast<int32_t>(Le(b, 18, 4)), height = static_cast<int32_t>(Le(b, 22, 4));
  uint32_t bits = Le(b, 28, 2), compression = Le(b, 30, 4), used = Le(b, 46, 4);
  bool topDown = height < 0;
  // Widened before negating, because the most negative 32-bit height has no positive 32-bit
  // counterpart.
  int64_t rows = topDown ? -static_cast<int64_t>(height) : height;
  bool depthOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  // Headers under 40 bytes lay out their fields differently from the offsets read above.
  // Compression 3 means that channel masks are supplied, which applies to 16 and 32 bits only.
  if (header < 40 || width <= 0 || rows <= 0 || width > kMaxPictureSide || rows > kMaxPictureSide ||
      !depthOk || !(compression == 0 || (compression == 3 && (bits == 16 || bits == 32)))) {
    *error = "a BMP of a kind mkdist does not read (uncompressed, 1 to 32 bits per pixel)";
    return false;
  }
  // Defaults when the file gives no masks: five bits per channel at 16 bits, and one byte per
  // channel at 32 bits.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  size_t tableAt = 14 + header;
  if (compression == 3) {
    if (b.size() < 14 + 40 + 12) {
      *error = "a BMP cut short";
      return false;
    }
    // The masks start at byte 54 in either layout: after a 40-byte header, or inside a longer one.
    // Only in the first case do they push the colour table back by 12 bytes.
    for (int i = 0; i < 3; ++i) masks[i] = Le(b, 14 + 40 + 4 * i, 4);
    if (header == 40) tableAt += 12;
  }
  std::vector<uint32_t> table;
  if (bits <= 8) {
    // A used count of 0 stands for the full table, for example 16 entries at 4 bits. The limit of
    // 256 also bounds the loop below when the file states a huge count.
    uint32_t entries = used ? used : (1u << bits);
    if (entries > 256 || tableAt + 4ull * entries > b.size()) {
      *error = "a BMP whose colour table is cut short";
      return false;
    }
    for (uint32_t i = 0; i < entries; ++i) table.push_back(Le(b, tableAt + 4 * i, 3));
  }
  // Rows are padded to a multiple of 4 bytes. A 24-bit row of 5 pixels has 120 bits: (120 + 31) /
  // 32 * 4 = 16 bytes.
  uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  // The offset is tested first so that the subtraction cannot wrap. The pixel loop has no bounds
  // checks of its own and relies on this one.
  if (offset > b.size() || b.size() - offset < stride * rows) {
    *error = "a BMP whose pixel data is cut short";
    return false;
  }
  picture->width = width;
  picture->height = static_cast<int>(rows);
  picture->pixels.assign(static_cast<size_t>(width) * rows, 0);
  for (int64_t y = 0; y < rows; ++y) {
    // The picture is kept top row first, so a bottom-up file is read from its last stored row
    // backwards.
    size_t row = offset + static_cast<size_t>(stride * (topDown ? y : rows - 1 - y));
    for (int x = 0; x < width; ++x) {
      uint32_t rgb;
      if (bits <= 8) {
        size_t bit = static_cast<size_t>(x) * bits;
        // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 gives bit 12:
        // byte 1, shifted by 8 - 4 - 4 = 0, which is the low half.
        uint32_t index = (b[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A table may be shorter than the depth allows; an index beyond it becomes black.
        rgb = index < table.size() ? table[index] : 0;
      } else if (bits == 24) {
        rgb = Le(b, row + 3 * x, 3);
      } else {
        uint32_t p = Le(b, row + x * (bits / 8), bits / 8);
        rgb = MaskedChannel(p, masks[0]) << 16 | MaskedChannel(p, masks[1]) << 8 | MaskedChannel(p, masks[2]);
      }
      picture->pixels[static_cast<size_t>(y) * width + x] = rgb;
    }
  }
  return true;
}

// A PNG through libpng's simplified interface. Pixels with less than half opacity take
// the top-left pixel's colour, which setup makes transparent.
bool ReadPng(const std::string& path, MkdistPicture* picture, std::string* error) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = std::string("not a readable PNG file (") + image.message + ")";
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    // A successful begin leaves libpng state attached to the image, which has to be released when
    // the read is abandoned here.
    png_image_free(&image);
    *error = "a PNG larger than mkdist takes";
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, which is why pixel i is found at byte 4 * i
  // below.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    *error = std::string("a damaged PNG file (") + image.message + ")";
    png_image_free(&image);
    return false;
  }
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->pixels.resize(static_cast<size_t>(picture->width) * picture->height);
  for (size_t i = 0; i < picture->pixels.size(); ++i) {
    const unsigned char* p = &rgba[4 * i];
    picture->pixels[i] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  uint32_t key = picture->pixels[0];
  for (size_t i = 0; i < picture->pixels.size(); ++i) {
    if (rgba[4 * i + 3] < 128) picture->pixels[i] = key;
  }
  return true;
}

// BITMAPFILEHEADER and BITMAPINFOHEADER of a bottom-up picture.
void PutBmpHeaders(std::vector<unsigned char>* out, int width, int height, int bits, uint32_t colours,
                   uint32_t pixelBytes) {
  // Where the pixels begin, after both headers and 4 bytes per table entry: 54 + 256 * 4 = 1078
  // for a full table, 54 for a 24-bit picture.
  uint32_t offset = 14 + 40 + colours * 4;
  out->push_back('B');
  out->push_back('M');
  PutLe(out, offset + pixelBytes, 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<uint32_t>(width), 4);
  // A positive height marks the rows as bottom-up, so callers have to append the last row first.
  PutLe(out, static_cast<uint32_t>(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<uint32_t>(bits), 2);
  PutLe(out, 0, 4);  // BI_RGB
  PutLe(out, pixelBytes, 4);
  PutLe(out, 2835, 4);  // 72 dots per inch
  PutLe(out, 2835, 4);
  PutLe(out, colours, 4);
  PutLe(out, 0, 4);
}

// Dialog units to pixels as the dialog manager converts them (rounded as MulDiv rounds).
int UnitsToPixels(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

// Null when either the dialog template or the item is not found.
const DialogItemTemplate* MainDialogItem(int id) {
  const DialogTemplate* main = ResourceFindDialog(kMainDialogTemplate);
  for (int i = 0; main && i < main->itemCount; ++i) {
    if (main->items[i].id == id) return &main->items[i];
  }
  return nullptr;
}

}  // namespace

bool MkdistReadPicture(const std::string& path, MkdistPicture* picture, std::string* error) {
  std::vector<unsigned char> bytes;
  if (!MkdistReadFile(path, &bytes, error)) return false;
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The content decides the format, not the file's extension. Whatever lacks the PNG signature
  // goes to ReadBmp, so other formats are reported as not being a BMP.
  bool png = bytes.size() >= 8 && memcmp(bytes.data(), kPngSignature, 8) == 0;
  bool good = png ? ReadPng(path, picture, error) : ReadBmp(bytes, picture, error);
  if (!good) *error = path + ": " + *error;
  return good;
}

std::vector<unsigned char> MkdistPictureBmp(const MkdistPicture& picture, int* bitsPerPixel, int* colours) {
  std::map<uint32_t, int> palette;
  for (uint32_t p : picture.pixels) {
    // Stops at the 257th distinct colour, which already settles that the picture needs 24 bits.
    if (palette.size() > 256) break;
    palette.emplace(p, 0);
  }
  std::vector<unsigned char> out;
  int w = picture.width, h = picture.height;
  if (palette.size() <= 256) {
    int index = 0;
    // Indices follow the map's ascending colour order. The table is written by walking the same
    // map, so entry n in the file is the colour numbered n here.
    for (auto& entry : palette) entry.second = index++;
    uint32_t stride = (static_cast<uint32_t>(w) + 3) & ~3u;
    PutBmpHeaders(&out, w, h, 8, static_cast<uint32_t>(palette.size()), stride * h);
    for (const auto& entry : palette) PutLe(&out, entry.first, 4);  // blue, green, red, 0
    for (int y = h - 1; y >= 0; --y) {
      // The lookup adds nothing to the palette: with 256 colours or fewer the scan above ran to
      // the end and entered every pixel.
      for (int x = 0; x < w; ++x) out.push_back(static_cast<unsigned char>(palette[picture.pixels[static_cast<size_t>(y) * w + x]]));
      for (uint32_t pad = static_cast<uint32_t>(w); pad < stride; ++pad) out.push_back(0);
    }
    *bitsPerPixel = 8;
    *colours = static_cast<int>(palette.size());
    return out;
  }
  // Three bytes per pixel, rounded up to a multiple of 4: a width of 5 takes 15 bytes and one byte
  // of padding.
  uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  PutBmpHeaders(&out, w, h, 24, 0, stride * h);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) PutLe(&out, picture.pixels[static_cast<size_t>(y) * w + x], 3);
    for (uint32_t pad = static_cast<uint32_t>(w) * 3; pad < stride; ++pad) out.push_back(0);
  }
  *bitsPerPixel = 24;
  *colours = 0;
  return out;
}

bool MkdistPictureArea(int* width, int* height) {
  const DialogItemTemplate* left = MainDialogItem(kIdPictureLeft);
  const DialogItemTemplate* top = MainDialogItem(kIdPictureTop);
  if (!left || !top) return false;
  // setup places a w x h picture at ((anchorX - w) / 5, (anchorY - h) / 4) of the client
  // area, the anchors measured from the window's edges; it fits while it ends before the
  // instruction lines and the lists' labels.
  int leftEdge = UnitsToPixels(left->x, kDialogBaseX, 4);
  int topEdge = UnitsToPixels(top->y, kDialogBaseY, 8);
  // Each loop below grows a side while its far end, margin included, stays within the edge. With
  // anchorX 120 and leftEdge 100, width 96 ends at 96 + 24 / 5 = 100 and fits, while 97 ends at
  // 101. The far end never moves back as the side grows, so the first failure is the limit. The
  // margin is held at 0 once the picture outgrows the anchor.
  int anchorX = kDialogFrame + leftEdge;
  int anchorY = kDialogFrame + kDialogCaption + topEdge;
  *width = 0;
  while (*width + 1 + std::max(0, (anchorX - *width - 1) / 5) <= leftEdge) ++*width;
  *height = 0;
  while (*height + 1 + std::max(0, (anchorY - *height - 1) / 4) <= topEdge) ++*height;
  return true;
}

bool MkdistWritePng(const std::string& path, const MkdistPicture& picture, std::string* error) {
  // Packed RGB without row padding, matching the format and the row stride of 0 passed to libpng
  // below.
  std::vector<unsigned char> rgb(picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    rgb[3 * i] = static_cast<unsigned char>(picture.pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(picture.pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(picture.pixels[i]);
  }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    *error = path + ": cannot write the PNG file (" + image.message + ")";
    return false;
  }
  return true;
}

// Returns 2 for wrong usage, 1 when reading or writing fails and 0 otherwise. A picture that is
// too large only draws a warning, after the file has been written.
int MkdistPictureCommand(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "mkdist: picture takes an image (PNG or BMP) and the file to write, e.g. dist/SETUPBK.ZUB\n"
                    "Run 'mkdist --help' for the commands.\n");
    return 2;
  }
  std::string from = argv[2], to = argv[3];
  MkdistPicture picture;
  std::string error;
  if (!MkdistReadPicture(from, &picture, &error)) {
    fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  int bits = 0, colours = 0;
  std::vector<unsigned char> bmp = MkdistPictureBmp(picture, &bits, &colours);
  if (!MkdistWriteFile(to, bmp, &error)) {
    fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  char line[256];
  // MkdistPictureBmp reports 0 colours for a 24-bit result, so this also tells the two depths
  // apart.
  if (colours) {
    snprintf(line, sizeof line, "wrote %s: %dx%d, 8 bits per pixel with %d colours", to.c_str(), picture.width,
             picture.height, colours);
  } else {
    snprintf(line, sizeof line, "wrote %s: %dx%d, 24 bits per pixel", to.c_str(), picture.width, picture.height);
  }
  MkdistNote(line);
  // The first pixel exists because both readers refuse a picture without width or height. It
  // matches itself, so the count below is at least 1.
  uint32_t key = picture.pixels[0];
  size_t keyed = 0;
  for (uint32_t p : picture.pixels) keyed += p == key;
  snprintf(line, sizeof line, "%s %s #%06X (red %u, green %u, blue %u), %zu of %zu pixels", to.c_str(),
           kPictureTransparent, key, key >> 16, (key >> 8) & 0xFF, key & 0xFF, keyed, picture.pixels.size());
  MkdistNote(line);
  int areaWidth = 0, areaHeight = 0;
  // When the dialog items are not found there is no area to compare with, and the check is
  // skipped. Exceeding either side is enough for the warning.
  if (MkdistPictureArea(&areaWidth, &areaHeight) && (picture.width > areaWidth || picture.height > areaHeight)) {
    snprintf(line, sizeof line, "%s: the picture (%dx%d) %s (%dx%d pixels); the instructions or the lists "
             "cover the rest", to.c_str(), picture.width, picture.height, kPictureLarger, areaWidth, areaHeight);
    MkdistReport report;
    MkdistWarning(&report, line);
  }
  return 0;
}
