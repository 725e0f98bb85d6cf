// The tree image strip (bitmap 115: fifteen 17 x 16 images in 16 colours, of which the
// folder browser shows the open folder 0, the closed folder 1 and the fixed drive 3) and
// the program icon (icon 101), drawn here as character pictures and packed on first use
// into the DIB layout a program file stores them in.
#include <cstring>
#include <string>

#include "resources/resources.h"

namespace {

// The 16 standard colours (0xRRGGBB) and the letters the pictures use for them.
constexpr unsigned kColours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
// A letter's position here is its index into kColours, so the two orders must stay in step: 'y' is
// at position 11, and kColours[11] is 0xFFFF00. Swapping letters in one without the other
// recolours the pictures.
constexpr char kLetters[] = "kmgonptsdrlybfa.";  // '.' is white, the tree's background

using Picture = const char* [16];

// 0: open folder
constexpr Picture kOpenFolder = {
    ".................", ".................", "..kkkkk..........", ".kyyyyyk.........",
    "kyyyyyyykkkkkk...", "kyyyyyyyyyyyyok..", "kyyykkkkkkkkkkkkk", "kyykyyyyyyyyyyyyk",
    "kyykyyyyyyyyyyyk.", "kykyyyyyyyyyyyyk.", "kykyyyyyyyyyyyk..", "kkyyyyyyyyyyyyk..",
    "kkyyyyyyyyyyyk...", "kkkkkkkkkkkkkk...", ".................", "................."};
// 1: closed folder
constexpr Picture kClosedFolder = {
    ".................", ".................", "..kkkkk..........", ".kyyyyyk.........",
    "kyyyyyyykkkkkkk..", "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyyok.", "kooooooooooooook.", ".kkkkkkkkkkkkkkk.", "................."};
// 2: document
constexpr Picture kDocument = {
    "...kkkkkkkk......", "...k......kk.....", "...k......k.k....", "...k......kkkk...",
    "...k.dddddd..k...", "...k.........k...", "...k.ddddddd.k...", "...k.........k...",
    "...k.ddddddd.k...", "...k.........k...", "...k.ddddddd.k...", "...k.........k...",
    "...k.ddddd...k...", "...k.........k...", "...kkkkkkkkkkk...", "................."};
// 3: fixed drive
constexpr Picture kFixedDrive = {
    ".................", ".................", ".................", ".................",
    ".................", "...kkkkkkkkkkkkk.", "..ksssssssssssdk.", ".ksssssssssssdkk.",
    "kkkkkkkkkkkkkkdk.", "ksssssssssssskdk.", "ksssssssssslskk..", "kddddddddddddk...",
    ".kkkkkkkkkkkkk...", ".................", ".................", "................."};
// 4: floppy drive
constexpr Picture kFloppyDrive = {
    ".................", ".................", ".................", ".................",
    ".................", "...kkkkkkkkkkkkk.", "..ksssssssssssdk.", ".ksssssssssssdkk.",
    "kkkkkkkkkkkkkkdk.", "ksskkkkkkkkkskdk.", "ksssssssssssskk..", "kddddddddddddk...",
    ".kkkkkkkkkkkkk...", ".................", ".................", "................."};
// 5: CD drive
constexpr Picture kCdDrive = {
    ".................", ".....kkkkkk......", "...kk.aaaa.kk....", "..k.aaaaaaaa.k...",
    "..kaaaa..aaaak...", ".k.aaa.kk.aaa.k..", ".kaaa.k..k.aaak..", ".kaaa.k..k.aaak..",
    ".k.aaa.kk.aaa.k..", "..kaaaa..aaaak...", "..k.aaaaaaaa.k...", "...kk.aaaa.kk....",
    ".....kkkkkk......", ".................", ".................", "................."};
// 6: network drive
constexpr Picture kNetworkDrive = {
    ".................", ".................", ".................", "...kkkkkkkkkkkkk.",
    "..ksssssssssssdk.", ".ksssssssssssdkk.", "kkkkkkkkkkkkkkdk.", "ksssssssssssskdk.",
    "ksssssssssslskk..", "kddddddddddddk...", ".kkkkkkkkkkkkk...", "......kk.........",
    "......kk.........", ".kkkkkkkkkkkkkk..", ".................", "................."};
// 7: computer
constexpr Picture kComputer = {
    ".................", "..kkkkkkkkkkkk...", "..ksssssssssssk..", "..ksnnnnnnnnnsk..",
    "..ksnbbbbbbbbsk..", "..ksnbbbbbbbbsk..", "..ksnbbbbbbbbsk..", "..ksnbbbbbbbbsk..",
    "..ksssssssssssk..", "..kkkkkkkkkkkkk..", "......ksssk......", "....kkkkkkkkk....",
    "...ksssssssssk...", "...kddddddddlk...", "....kkkkkkkkk....", "................."};
// 8: RAM drive
constexpr Picture kRamDrive = {
    ".................", ".................", ".................", ".................",
    "..k.k.k.k.k.k.k..", ".kkkkkkkkkkkkkkk.", ".kgggggggggggggk.", ".kgkkkgkkkgkkkgk.",
    ".kgkkkgkkkgkkkgk.", ".kgggggggggggggk.", ".kkkkkkkkkkkkkkk.", "..k.k.k.k.k.k.k..",
    ".................", ".................", ".................", "................."};
// 9: desktop
constexpr Picture kDesktop = {
    ".................", ".kkkkkkkkkkkkkkk.", ".kaaaaaaaaaaaaak.", ".ka.yy.aaaaaaaak.",
    ".ka.yy.aaaaaaaak.", ".kaaaaaaaaaaaaak.", ".ka.ss.aaaaaaaak.", ".ka.ss.aaaaaaaak.",
    ".kaaaaaaaaaaaaak.", ".kaaaaaaaaaaaaak.", ".kaaaaaaaaaaaaak.", ".kkkkkkkkkkkkkkk.",
    ".......kkk.......", ".....kkkkkkk.....", ".................", "................."};
// 10: shared folder
constexpr Picture kSharedFolder = {
    ".................", ".................", "..kkkkk..........", ".kyyyyyk.........",
    "kyyyyyyykkkkkkk..", "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.", "kyyyyyyyyyyyyyok.", "kooooooooooooook.",
    ".kkkkkkkkkkkkkkk.", "....bb...........", "...bbbbbbb.......", "....bb..........."};
// 11: program
constexpr Picture kProgram = {
    ".................", ".kkkkkkkkkkkkkk..", ".knnnnnnnnnnnnk..", ".kkkkkkkkkkkkkk..",
    ".k............k..", ".k.rrr........k..", ".k.rrr..bbbb..k..", ".k.rrr..bbbb..k..",
    ".k.....gggg...k..", ".k.....gggg...k..", ".k............k..", ".kkkkkkkkkkkkkk..",
    ".................", ".................", ".................", "................."};
// 12: text file
constexpr Picture kTextFile = {
    "...kkkkkkkk......", "...k......kk.....", "...k.kkk..k.k....", "...k......kkkk...",
    "...k.kkkkk...k...", "...k.........k...", "...k.kkk.kkk.k...", "...k.........k...",
    "...k.kkkkkkk.k...", "...k.........k...", "...k.kk.kkkk.k...", "...k.........k...",
    "...k.kkkkk...k...", "...k.........k...", "...kkkkkkkkkkk...", "................."};
// 13: removable drive
constexpr Picture kRemovableDrive = {
    ".................", ".................", ".................", ".................",
    ".................", "...kkkkkkkkkkkkk.", "..ksssssssssssdk.", ".ksssssssssssdkk.",
    "kkkkkkkkkkkkkkdk.", "ksssskkkkksssddk.", "ksssssssssssrkk..", "kddddddddddddk...",
    ".kkkkkkkkkkkkk...", ".................", ".................", "................."};
// 14: unknown drive
constexpr Picture kUnknownDrive = {
    ".................", ".................", ".................", "......kkkkk......",
    ".....k.....k.....", ".........k.......", "........k........", "........k........",
    ".................", "........k........", ".................", "...kkkkkkkkkkkkk.",
    "..ksssssssssssdk.", "kkkkkkkkkkkkkkdk.", "kddddddddddddkk..", ".kkkkkkkkkkkkk..."};

// The position in this table is the image number in the packed strip, so entries must keep the
// order of the numbered pictures above. A missing entry would still compile, but leave a null
// pointer that PackStrip dereferences.
const Picture* const kStrip[kTreeImageCount] = {
    &kOpenFolder, &kClosedFolder, &kDocument,      &kFixedDrive, &kFloppyDrive,
    &kCdDrive,    &kNetworkDrive, &kComputer,      &kRamDrive,   &kDesktop,
    &kSharedFolder, &kProgram,    &kTextFile,      &kRemovableDrive, &kUnknownDrive};

// The program icon: a gift box in the maker's colours on a transparent ground (' ').
constexpr const char* kIconPicture[kIconSize] = {
    "                                ", "                                ",
    "          kkkk      kkkk        ", "         krrrrk    krrrrk       ",
    "        krrkkrrk  krrkkrrk      ", "        krk  krrkkrrk  krk      ",
    "        krk   krrrrk   krk      ", "         krkk krrrrk kkrk       ",
    "          kkkkkrrkkkkkk         ", "   kkkkkkkkkkkkrrkkkkkkkkkkkk   ",
    "   kyyyyyyyyyyyrryyyyyyyyyyyk   ", "   kyyyyyyyyyyyrryyyyyyyyyyyk   ",
    "   kooooooooooorroooooooooook   ", "   kkkkkkkkkkkkrrkkkkkkkkkkkk   ",
    "    kyyyyyyyyyyrryyyyyyyyyyk    ", "    kyyyyyyyyyyrryyyyyyyyyyk    ",
    "    kyyyyyyyyyyrryyyyyyyyyyk    ", "    kyyyyyyyyyyrryyyyyyyyyyk    ",
    "    kyyyyyyyyyyrryyyyyyyyyyk    ", "    kyyyyyyyyyyrryyyyyyyyyyk    ",
    "    kyyyyyyyyyyrryyyyyyyyyyk    ", "    kyyyyyyyyyyrryyyyyyyyyyk    ",
    "    kyyyyyyyyyyrryyyyyyyyyyk    ", "    kyyyyyyyyyyrryyyyyyyyyyk    ",
    "    kyyyyyyyyyyrryyyyyyyyyyk    ", "    koooooooooorrooooooooook    ",
    "    kkkkkkkkkkkkkkkkkkkkkkkk    ", "                                ",
    "                                ", "                                ",
    "                                ", "                                "};

// Turns a picture letter into a palette index from 0 to 15, which is what fits in the four bits
// PackNibbleRows gives a pixel. A letter outside kLetters becomes 15, white, rather than an error.
int ColourIndex(char letter) {
  const char* at = std::strchr(kLetters, letter);
  // strchr also finds the terminating NUL, at position 16, which would not fit in four bits; the
  // test for 0 sends that case to 15 as well.
  return at != nullptr && letter != 0 ? static_cast<int>(at - kLetters) : 15;
}

// Appends the low bytes of value, least significant first, whatever the byte order of the machine:
// 40 in four bytes becomes 28 00 00 00 in hex. bytes must not exceed 4, as a shift by 32 or more
// is undefined for a 32-bit unsigned.
void PutLe(std::string* out, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 40-byte header and the 16-colour table.
void PackHeader(std::string* out, int width, int height, unsigned imageBytes) {
  // The first field is the header's own size, by which a reader recognises the BITMAPINFOHEADER
  // layout; the fields that follow must keep this order and these widths.
  PutLe(out, 40, 4);
  PutLe(out, static_cast<unsigned>(width), 4);
  // A positive height announces rows stored bottom first, which is the order PackNibbleRows
  // writes. PackIcon passes twice the picture's height here.
  PutLe(out, static_cast<unsigned>(height), 4);
  PutLe(out, 1, 2);
  // Four bits per pixel, after the one colour plane; this must agree with the two pixels per byte
  // that PackNibbleRows produces.
  PutLe(out, 4, 2);
  PutLe(out, 0, 4);  // BI_RGB
  PutLe(out, imageBytes, 4);
  // The horizontal and vertical resolution in pixels per metre, both left unspecified.
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  // Colours used and colours important: both name the full table of 16 entries written below.
  PutLe(out, 16, 4);
  PutLe(out, 16, 4);
  // Written low byte first, 0x00RRGGBB lands in the byte order the table needs: 0x800000 becomes
  // 00 00 80 00. The table takes 64 bytes, so pixel data starts at offset 104.
  for (unsigned c : kColours) PutLe(out, c, 4);  // blue, green, red, 0
}

// Rows of 4-bit pixels, bottom row first, each padded to 4 bytes; pixel(x, y) gives the
// colour index with y = 0 at the top.
template <typename PixelAt>
void PackNibbleRows(std::string* out, int width, int height, PixelAt pixel) {
  // Rounds the row's bits up to whole 32-bit words, then converts to bytes. A width of 255 gives
  // 1020 bits, 32 words and 128 bytes; a width of 32 gives exactly 16 bytes.
  int stride = ((width * 4 + 31) / 32) * 4;
  for (int y = height - 1; y >= 0; --y) {
    // Starting from zeros lets the loop OR each pixel into place and leaves the padding at the end
    // of the row zero.
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      // The left pixel of a pair goes in the high half of the byte: indexes 11 and 3 at x = 0 and
      // 1 make 0xB3.
      int shift = (x & 1) ? 0 : 4;
      row[static_cast<size_t>(x / 2)] = static_cast<char>(row[static_cast<size_t>(x / 2)] | (pixel(x, y) << shift));
    }
    *out += row;
  }
}

// Lays the pictures side by side in one wide bitmap, so each stored row runs through the same row
// of all the pictures before the next row begins.
std::string PackStrip() {
  int width = kTreeImageWidth * kTreeImageCount, height = kTreeImageHeight;
  std::string out;
  // The image size repeats the stride formula of PackNibbleRows and must change with it: 128 bytes
  // x 16 rows is 2048, which makes 2152 bytes with the header and colour table.
  PackHeader(&out, width, height, static_cast<unsigned>(((width * 4 + 31) / 32) * 4 * height));
  PackNibbleRows(&out, width, height, [](int x, int y) {
    // The quotient picks the picture and the remainder the column inside it: x = 20 is column 3 of
    // image 1.
    const Picture& picture = *kStrip[x / kTreeImageWidth];
    return ColourIndex(picture[y][x % kTreeImageWidth]);
  });
  return out;
}

// Builds the icon image as header, colour table, colour pixels and then a one-bit transparency
// mask, the order in which an icon's parts are read.
std::string PackIcon() {
  std::string out;
  unsigned xorBytes = ((kIconSize * 4 + 31) / 32) * 4 * kIconSize;
  // The mask has one bit per pixel and its rows are also padded to 4 bytes, so 32 pixels take
  // exactly 4 bytes.
  unsigned andStride = ((kIconSize + 31) / 32) * 4;
  // The icon format counts the colour rows and the mask rows together, hence the doubled height.
  // For 32 x 32 the size is 512 + 128 = 640 bytes.
  PackHeader(&out, kIconSize, 2 * kIconSize, xorBytes + andStride * kIconSize);
  PackNibbleRows(&out, kIconSize, kIconSize, [](int x, int y) {
    char c = kIconPicture[y][x];
    // Transparent pixels must be black in the colour part: the mask keeps the background there and
    // the colour is then XORed onto it, so any index other than 0 would tint it.
    return c == ' ' ? 0 : ColourIndex(c);
  });
  // The mask rows go bottom first too, so that they line up with the colour rows.
  for (int y = kIconSize - 1; y >= 0; --y) {
    std::string row(andStride, '\0');
    for (int x = 0; x < kIconSize; ++x) {
      // A set bit means transparent, and the leftmost pixel is the highest bit: x = 10 sets 0x20
      // in byte 1. Drawn pixels keep the 0 from the row's initial fill.
      if (kIconPicture[y][x] == ' ') row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    out += row;
  }
  return out;
}

}  // namespace

// For an unknown id it returns before touching size, so a caller must test the pointer before
// using the length.
const unsigned char* ResourceFindBitmap(int id, size_t* size) {
  if (id != kTreeImagesBitmap) return nullptr;
  // The static string is built once, on the first call with the right id, and later calls return
  // the same bytes. It owns them, so the pointer stays valid after the return and the caller must
  // not free it.
  static const std::string strip = PackStrip();
  if (size != nullptr) *size = strip.size();
  return reinterpret_cast<const unsigned char*>(strip.data());
}

// Works as ResourceFindBitmap does, with its own static copy; the data begins directly at the
// 40-byte header, with no icon directory before it.
const unsigned char* ResourceFindIcon(int id, size_t* size) {
  if (id != kProgramIcon) return nullptr;
  static const std::string icon = PackIcon();
  if (size != nullptr) *size = icon.size();
  return reinterpret_cast<const unsigned char*>(icon.data());
}

// The const object gets external linkage from the extern declaration in resources.h; without that
// include it would be private to this source and other sources could not link to it.
const ProgramResources kProgramResources = {ResourceFindDialog, ResourceFindBitmap, ResourceFindIcon,
                                            kProgramIcon};
