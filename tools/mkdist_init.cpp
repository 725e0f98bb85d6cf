// mkdist init: a new source folder that mkdist build turns into a working distribution at
// once: a commented SETUP.CTL with one licensed and one shareware product (K lines, an
// I/E block, Start-menu shortcuts), a folder per archive with stand-in game files, a file
// for a C command and a sample picture. The author replaces the stand-ins with the game.
#include <cerrno>
#include <cstring>

#include "tools/mkdist.h"

namespace {

// The first line must keep "#" and eight hexadecimal digits in bytes 0 to 8, or
// MkdistChecksumSlotUsable rejects it. The archive and C command names here pair with the paths in
// kFiles: GAME.ZUP with GAME/, DEMO.ZUP with DEMO/, and SCORES.NEW with the file of that name.
// Change both together.
constexpr char kControlTemplate[] =
    "#00000000 My games (mkdist build writes the checksum over the eight zeros)\r\n"
    "#\r\n"
    "# The control file of a distribution; docs/control-file.md describes every line.\r\n"
    "# A \"#\" where a line starts makes a comment; letters may be upper or lower case.\r\n"
    "#\r\n"
    "# A section starts with its kind (L licensed, S shareware), a two-character product\r\n"
    "# code (0-9 and A-V; the first one 0 or 1), \"=\" and the product's name. setup lists\r\n"
    "# a section only when one of its Z archives is in the distribution folder.\r\n"
    "\r\n"
    "L01=My Game Deluxe\r\n"
    "# V: the version; K: player files a newer version keeps; F: the product's folder\r\n"
    "# under the install folder the player chooses. They come first, in this order.\r\n"
    "V=1.0\r\n"
    "K=SCORES.DAT\r\n"
    "F=My Game Deluxe\r\n"
    "# Z unpacks an archive into the current folder; mkdist build packs the folder GAME/\r\n"
    "# into GAME.ZUP with this product's own keystream.\r\n"
    "Z=GAME.ZUP\r\n"
    "# I tests for a file in the current folder: keep the player's scores, or copy a\r\n"
    "# fresh table from the distribution on the first install (E is the else-part).\r\n"
    "I=SCORES.DAT\r\n"
    "{\r\n"
    "}\r\n"
    "E\r\n"
    "{\r\n"
    "    C=SCORES.NEW=SCORES.DAT\r\n"
    "}\r\n"
    "# M makes a Start-menu shortcut: program (in the product folder) = title.\r\n"
    "M=GAME.EXE=My Game Deluxe\r\n"
    "M=README.TXT=My Game Deluxe Read Me\r\n"
    "\r\n"
    "S01=My Game\r\n"
    "V=1.0\r\n"
    "F=My Game\r\n"
    "# A shareware section's archives use the standard keystream.\r\n"
    "Z=DEMO.ZUP\r\n"
    "M=GAME.EXE=My Game (Demo)\r\n";

struct SourceFile {
  const char* name;
  const char* text;
};

// Names are relative to the new folder and use "/", since WriteText creates the folders from the
// part before the last slash. LEVELS/ gives the sample archive a nested folder.
constexpr SourceFile kFiles[] = {
    {"GAME/GAME.EXE", "Stand-in for the licensed game's program: replace the files of GAME/.\r\n"},
    {"GAME/README.TXT", "My Game Deluxe\r\n\r\nThank you for playing.\r\n"},
    {"GAME/LEVELS/LEVEL1.DAT", "level one\r\n"},
    {"DEMO/GAME.EXE", "Stand-in for the shareware game's program: replace the files of DEMO/.\r\n"},
    {"DEMO/README.TXT", "My Game (shareware)\r\n\r\nOrder the full version from us.\r\n"},
    {"SCORES.NEW", "Nobody 100\r\nNobody 50\r\n"},
};

// A sunset over hills on magenta, the colour setup leaves transparent.
MkdistPicture SamplePicture() {
  MkdistPicture p;
  p.width = 240;
  p.height = 96;
  // Pixels are 0xRRGGBB, row by row from the top. The disc and hills below never touch the
  // top-left pixel, so it stays magenta and names the transparent colour.
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, 0xFF00FF);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // The sun is centred at column 120, row 70, with a radius of 60; only its half above row 70
      // is drawn.
      int dx = x - 120, dy = y - 70;
      uint32_t& pixel = p.pixels[static_cast<size_t>(y) * p.width + x];
      // The shift binds before the "|", so the row sets the green byte: row 11 gives 0xAB and row
      // 69 gives 0xE5, turning from orange to yellow downwards.
      if (dx * dx + dy * dy < 60 * 60 && y < 70) pixel = 0xFF0000u | static_cast<uint32_t>(0xA0 + y) << 8;
      // A zigzag in whole numbers: the inner value runs from 0 to 20 and is scaled to 0 to 8, so
      // the hilltop lies in rows 70 to 78. For x = 5, 35 % 40 is 35, the value is 20 - 15 = 5, and
      // 8 * 5 / 20 = 2 gives row 72.
      int hill = 70 + static_cast<int>(8 * ((x * 7) % 40 < 20 ? (x * 7) % 20 : 20 - (x * 7) % 20) / 20);
      // The last four rows stay magenta, as a margin under the hills.
      if (y >= hill && y < p.height - 4) pixel = 0x206020;
    }
  }
  return p;
}

// Expects a "/" in path; both callers put one after the folder. The bytes are written unchanged,
// so the texts carry their own CR LF.
bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  size_t slash = path.find_last_of('/');
  if (!MkdistMakeFolders(path.substr(0, slash), error)) return false;
  return MkdistWriteFile(path, std::vector<unsigned char>(text.begin(), text.end()), error);
}

}  // namespace

int MkdistInitCommand(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "mkdist: init takes the new source folder\nRun 'mkdist --help' for the commands.\n");
    return 2;
  }
  std::string folder = argv[2];
  MkdistReport report;
  std::vector<std::string> names;
  // Keeps MkdistListFolder from printing its own error, as the refusal below is the one message
  // shown.
  report.quiet = true;
  // A folder that does not exist passes, and WriteText creates it. One that exists but cannot be
  // listed is refused like a full one, since its contents are unknown.
  if (MkdistIsFolder(folder) && (!MkdistListFolder(folder, &names, &report) || !names.empty())) {
    fprintf(stderr, "error: %s: the folder is not empty; init writes only into a new or empty folder\n",
            folder.c_str());
    return 1;
  }
  std::string error;
  bool good = WriteText(folder + "/SETUP.CTL", kControlTemplate, &error);
  // The first failure stops all later writes, so error still holds its cause when it is printed.
  for (const SourceFile& f : kFiles) good = good && WriteText(folder + "/" + f.name, f.text, &error);
  int bits = 0, colours = 0;
  good = good && MkdistWriteFile(folder + "/SETUPBK.ZUB", MkdistPictureBmp(SamplePicture(), &bits, &colours), &error);
  if (!good) {
    fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  MkdistNote("made " + folder + ": SETUP.CTL, GAME/ (GAME.ZUP), DEMO/ (DEMO.ZUP), SCORES.NEW, SETUPBK.ZUB");
  MkdistNote("next: mkdist build " + folder + " <distribution folder>");
  return 0;
}
