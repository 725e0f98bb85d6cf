// The demo distribution's generated files: the setup picture SETUPBK.ZUB (a 24-bit BMP whose
// top-left colour, magenta, is the transparent one), a 256-colour sprite sheet for each
// marble game, the shared music's theme as a small MIDI file, and Tile Tumble's program
// file: a PE file with no code whose resources hold the game's icon (so that its menu entry
// in a Wine prefix shows it). Writes them into the given
// copy of demo/source before mkdist builds the distribution from it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kTransparent = {255, 0, 255};
constexpr int kPictureWidth = 264;
constexpr int kPictureHeight = 96;

// A 24-bit picture, top row first in memory; written bottom-up as BMP files are.
struct Picture {
  int width, height;
  std::vector<Rgb> pixels;
  Picture(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = c;
  }
};

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// BITMAPFILEHEADER and BITMAPINFOHEADER for a bottom-up picture.
void PutHeaders(std::vector<uint8_t>* out, int width, int height, int bits, uint32_t colours,
                uint32_t pixelBytes) {
  uint32_t offset = 14 + 40 + colours * 4;
  out->push_back('B');
  out->push_back('M');
  Put32(out, offset + pixelBytes);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);  // BI_RGB
  Put32(out, pixelBytes);
  Put32(out, 2835);  // 72 dots per inch
  Put32(out, 2835);
  Put32(out, colours);
  Put32(out, 0);
}

std::vector<uint8_t> Bmp24(const Picture& p) {
  uint32_t stride = (static_cast<uint32_t>(p.width) * 3 + 3) & ~3u;
  std::vector<uint8_t> out;
  PutHeaders(&out, p.width, p.height, 24, 0, stride * p.height);
  for (int y = p.height - 1; y >= 0; --y) {
    size_t rowStart = out.size();
    for (int x = 0; x < p.width; ++x) {
      const Rgb& c = p.pixels[static_cast<size_t>(y) * p.width + x];
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    while (out.size() - rowStart < stride) out.push_back(0);
  }
  return out;
}

// An 8-bit picture with a 256-entry colour table (a 6x6x6 cube, then greys).
std::vector<uint8_t> Bmp8(const Picture& p) {
  uint32_t stride = (static_cast<uint32_t>(p.width) + 3) & ~3u;
  std::vector<uint8_t> out;
  PutHeaders(&out, p.width, p.height, 8, 256, stride * p.height);
  for (int i = 0; i < 256; ++i) {
    uint8_t r, g, b;
    if (i < 216) {
      r = static_cast<uint8_t>(i / 36 * 51), g = static_cast<uint8_t>(i / 6 % 6 * 51), b = static_cast<uint8_t>(i % 6 * 51);
    } else {
      r = g = b = static_cast<uint8_t>((i - 216) * 255 / 39);
    }
    out.push_back(b), out.push_back(g), out.push_back(r), out.push_back(0);
  }
  for (int y = p.height - 1; y >= 0; --y) {
    size_t rowStart = out.size();
    for (int x = 0; x < p.width; ++x) {
      const Rgb& c = p.pixels[static_cast<size_t>(y) * p.width + x];
      out.push_back(static_cast<uint8_t>((c.r + 25) / 51 * 36 + (c.g + 25) / 51 * 6 + (c.b + 25) / 51));
    }
    while (out.size() - rowStart < stride) out.push_back(0);
  }
  return out;
}

// 5x7 glyphs of the letters the picture spells.
const char* Glyph(char c) {
  switch (c) {
    case 'A':
      return " ### #   ##   ######"
             "#   ##   ##   #";
    case 'B':
      return "#### #   ##   ##### "
             "#   ##   ##### ";
    case 'E':
      return "######    #    #### "
             "#    #    #####";
    case 'F':
      return "######    #    #### "
             "#    #    #    ";
    case 'N':
      return "#   ###  ## # ##  ##"
             "#   ##   ##   #";
    case 'O':
      return " ### #   ##   ##   #"
             "#   ##   # ### ";
    case 'Q':
      return " ### #   ##   ##   #"
             "# # ##  #  ## #";
    case 'R':
      return "#### #   ##   ##### "
             "# #  #  # #   #";
    case 'S':
      return " #####    #     ### "
             "    #    ##### ";
    case 'T':
      return "#####  #    #    #  "
             "  #    #    #  ";
    case 'U':
      return "#   ##   ##   ##   #"
             "#   ##   # ### ";
    case 'W':
      return "#   ##   ##   ## # #"
             "# # ### ###   #";
    case 'Y':
      return "#   ##   # # #   #  "
             "  #    #    #  ";
    default: return "                                   ";
  }
}

// Draws text with each glyph cell scale pixels wide, with a one-pixel light outline.
void DrawText(Picture* p, const std::string& text, int x0, int y0, int scale, Rgb ink, Rgb edge) {
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char* g = Glyph(text[i]);
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (g[row * 5 + col] != '#') continue;
          int x = x0 + static_cast<int>(i) * 6 * scale + col * scale;
          int y = y0 + row * scale;
          for (int dy = -1 + pass; dy < scale + 1 - pass; ++dy) {
            for (int dx = -1 + pass; dx < scale + 1 - pass; ++dx) p->Set(x + dx, y + dy, pass ? ink : edge);
          }
        }
      }
    }
  }
}

// A shaded marble: light from the upper left, a small white highlight.
void DrawMarble(Picture* p, int cx, int cy, int radius, Rgb base) {
  for (int y = -radius; y <= radius; ++y) {
    for (int x = -radius; x <= radius; ++x) {
      double d = std::sqrt(static_cast<double>(x * x + y * y));
      if (d > radius) continue;
      double light = 1.15 - 0.55 * (std::sqrt(static_cast<double>((x + radius / 3) * (x + radius / 3) +
                                                                 (y + radius / 3) * (y + radius / 3))) / radius);
      if (light < 0.35) light = 0.35;
      auto shade = [light](uint8_t v) { return static_cast<uint8_t>(std::fmin(255.0, v * light)); };
      Rgb c = {shade(base.r), shade(base.g), shade(base.b)};
      if ((x + radius / 3) * (x + radius / 3) + (y + radius / 3) * (y + radius / 3) < radius * radius / 16) {
        c = {255, 255, 255};
      }
      p->Set(cx + x, cy + y, c);
    }
  }
}

Picture SetupPicture() {
  Picture p(kPictureWidth, kPictureHeight, kTransparent);
  DrawText(&p, "QUENBY", 8, 10, 6, {16, 32, 120}, {230, 230, 250});
  DrawText(&p, "SOFTWARE", 10, 62, 3, {120, 20, 20}, {250, 240, 220});
  DrawMarble(&p, 232, 26, 16, {220, 40, 40});
  DrawMarble(&p, 212, 62, 13, {40, 170, 60});
  DrawMarble(&p, 244, 70, 11, {50, 80, 220});
  return p;
}

Picture SpriteSheet(bool tiles) {
  Picture p(128, 32, {0, 0, 0});
  Rgb colours[4] = {{220, 40, 40}, {40, 170, 60}, {50, 80, 220}, {230, 200, 40}};
  for (int i = 0; i < 4; ++i) {
    if (tiles) {
      for (int y = 3; y < 29; ++y) {
        for (int x = 3; x < 29; ++x) p.Set(i * 32 + x, y, (x < 6 || y < 6) ? Rgb{255, 255, 255} : colours[i]);
      }
    } else {
      DrawMarble(&p, i * 32 + 16, 16, 13, colours[i]);
    }
  }
  return p;
}

// A short MIDI tune (format 0, one track): the opening of the Quenby theme.
std::vector<uint8_t> ThemeMidi() {
  std::vector<uint8_t> track = {0x00, 0xC0, 0x0B};  // vibraphone
  const uint8_t notes[] = {60, 64, 67, 72, 67, 64, 60, 55, 60};
  for (uint8_t n : notes) {
    track.insert(track.end(), {0x00, 0x90, n, 0x60, 0x83, 0x60, 0x80, n, 0x00});
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  uint32_t n = static_cast<uint32_t>(track.size());
  out.insert(out.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

// One image of the tiles icon as an icon resource holds it: a 32-bit bitmap of twice the
// side's height (colour rows, then the AND mask), rows from the bottom. Four tiles with a
// dark edge on a transparent ground.
std::vector<uint8_t> TilesIconImage(int side) {
  static const Rgb kTiles[4] = {{220, 60, 60}, {60, 160, 220}, {240, 200, 40}, {80, 190, 90}};
  std::vector<uint8_t> out;
  for (uint32_t v : {40u, static_cast<uint32_t>(side), static_cast<uint32_t>(2 * side)}) Put32(&out, v);
  Put16(&out, 1);
  Put16(&out, 32);
  out.resize(40);
  const int half = side / 2, edge = side / 16;
  std::vector<uint8_t> mask;
  for (int y = side - 1; y >= 0; --y) {
    std::vector<uint8_t> maskRow((side + 31) / 32 * 4, 0);
    for (int x = 0; x < side; ++x) {
      const int tx = x % half, ty = y % half;
      const bool gap = tx == 0 || ty == 0;
      const bool dark = tx <= edge || ty <= edge || tx >= half - 1 - edge || ty >= half - 1 - edge;
      const Rgb c = kTiles[(y / half) * 2 + x / half];
      const double shade = dark ? 0.55 : 1.0;
      out.insert(out.end(), {static_cast<uint8_t>(c.b * shade), static_cast<uint8_t>(c.g * shade),
                             static_cast<uint8_t>(c.r * shade), static_cast<uint8_t>(gap ? 0 : 255)});
      if (gap) maskRow[x / 8] = static_cast<uint8_t>(maskRow[x / 8] | 0x80 >> (x % 8));
    }
    mask.insert(mask.end(), maskRow.begin(), maskRow.end());
  }
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

// Patches a little-endian 32-bit value into bytes at offset at.
void Set32(std::vector<uint8_t>* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PE/COFF image of headers and one section, .rsrc, at address 0x1000 and file offset
// 0x200: the resource tree holds the icon images 1 and 2 (32 and 16 pixels, type 3) and
// the icon group 1 (type 14) that lists them, each in language 0x409.
std::vector<uint8_t> TilesProgram() {
  const std::vector<uint8_t> images[2] = {TilesIconImage(32), TilesIconImage(16)};
  std::vector<uint8_t> group;
  for (uint32_t v : {0u, 1u, 2u}) Put16(&group, v);
  for (int i = 0; i < 2; ++i) {
    const uint8_t side = i == 0 ? 32 : 16;
    group.insert(group.end(), {side, side, 0, 0});
    Put16(&group, 1);
    Put16(&group, 32);
    Put32(&group, static_cast<uint32_t>(images[i].size()));
    Put16(&group, static_cast<uint32_t>(i + 1));
  }
  const std::vector<uint8_t>* blobs[3] = {&images[0], &images[1], &group};
  // Directories: the types (2 entries), the icons (2), the group (1), then one language
  // directory (1 entry) and one data entry per blob; the blobs follow.
  std::vector<uint8_t> rsrc(16 + 16 + 16 + 16 + 16 + 8 * 5 + 3 * (16 + 8) + 3 * 16, 0);
  const uint32_t iconsDir = 32, groupDir = 64, languages = 88, entries = languages + 3 * 24;
  auto directory = [&](uint32_t at, std::vector<std::pair<uint32_t, uint32_t>> items) {
    rsrc[at + 14] = static_cast<uint8_t>(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      Set32(&rsrc, at + 16 + 8 * i, items[i].first);
      Set32(&rsrc, at + 20 + 8 * i, items[i].second);
    }
  };
  directory(0, {{3, 0x80000000u | iconsDir}, {14, 0x80000000u | groupDir}});
  directory(iconsDir, {{1, 0x80000000u | languages}, {2, 0x80000000u | (languages + 24)}});
  directory(groupDir, {{1, 0x80000000u | (languages + 48)}});
  for (uint32_t i = 0; i < 3; ++i) {
    directory(languages + 24 * i, {{0x409, entries + 16 * i}});
    Set32(&rsrc, entries + 16 * i, 0x1000 + static_cast<uint32_t>(rsrc.size()));
    Set32(&rsrc, entries + 16 * i + 4, static_cast<uint32_t>(blobs[i]->size()));
    rsrc.insert(rsrc.end(), blobs[i]->begin(), blobs[i]->end());
    rsrc.resize((rsrc.size() + 3) / 4 * 4);
  }
  rsrc.resize((rsrc.size() + 0x1FF) / 0x200 * 0x200);
  std::vector<uint8_t> pe(0x200, 0);
  pe[0] = 'M', pe[1] = 'Z';
  Set32(&pe, 0x3C, 0x40);
  Set32(&pe, 0x40, 0x00004550);            // "PE\0\0"
  Set32(&pe, 0x44, 0x0001014C);            // i386, one section
  Set32(&pe, 0x54, 0x010200E0);            // optional header of 224 bytes; executable, 32-bit
  Set32(&pe, 0x58, 0x0000010B);            // PE32
  Set32(&pe, 0x58 + 32, 0x1000);           // section alignment
  Set32(&pe, 0x58 + 36, 0x200);            // file alignment
  Set32(&pe, 0x58 + 68, 2);               // the Windows GUI subsystem
  Set32(&pe, 0x58 + 92, 16);               // data directories
  Set32(&pe, 0x58 + 112, 0x1000);          // resources: address and size
  Set32(&pe, 0x58 + 116, static_cast<uint32_t>(rsrc.size()));
  const size_t section = 0x58 + 224;
  memcpy(&pe[section], ".rsrc", 5);
  Set32(&pe, section + 8, static_cast<uint32_t>(rsrc.size()));
  Set32(&pe, section + 12, 0x1000);
  Set32(&pe, section + 16, static_cast<uint32_t>(rsrc.size()));
  Set32(&pe, section + 20, 0x200);
  Set32(&pe, section + 36, 0x40000040u);   // initialised data, readable
  pe.insert(pe.end(), rsrc.begin(), rsrc.end());
  return pe;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "make_assets: cannot create %s\n", path.c_str());
    return false;
  }
  bool good = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  good = fclose(f) == 0 && good;
  if (!good) fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_assets <copy of demo/source>\n");
    return 2;
  }
  std::string root = argv[1];
  for (const char* folder : {"/MARBLED/GFX", "/MARBLE/GFX", "/TILES/GFX"}) mkdir((root + folder).c_str(), 0755);
  bool good = WriteFile(root + "/SETUPBK.ZUB", Bmp24(SetupPicture()));
  good = WriteFile(root + "/MARBLED/GFX/MARBLES.BMP", Bmp8(SpriteSheet(false))) && good;
  good = WriteFile(root + "/MARBLE/GFX/MARBLES.BMP", Bmp8(SpriteSheet(false))) && good;
  good = WriteFile(root + "/TILES/GFX/TILES.BMP", Bmp8(SpriteSheet(true))) && good;
  good = WriteFile(root + "/MUSIC/THEME.MID", ThemeMidi()) && good;
  good = WriteFile(root + "/TILES/TILES.EXE", TilesProgram()) && good;
  return good ? 0 : 1;
}
