// mkdist, the distribution authoring tool: the pieces its commands share. A distribution is
// a folder holding SETUP.CTL, the scrambled ZIP archives its sections name, the shared packs,
// the picture SETUPBK.ZUB, plain files for copy commands, and the setup program itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unpack/unpack.h"

// ---- reporting (mkdist_main.cpp) ----
// Problems found by a command; every line names the file it is about.
struct MkdistReport {
  int errors = 0;
  int warnings = 0;
  bool quiet = false;  // count only, print nothing
};
void MkdistError(MkdistReport* report, const std::string& text);
void MkdistWarning(MkdistReport* report, const std::string& text);
void MkdistNote(const std::string& text);

// ---- host files (mkdist_files.cpp) ----
bool MkdistReadFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);
// Writes through a temporary file beside path, renamed over it at the end.
bool MkdistWriteFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     std::string* error);
bool MkdistIsFolder(const std::string& path);
// The names in a folder, "." and ".." left out, in byte order; false (with an error in
// the report) when the folder cannot be read.
bool MkdistListFolder(const std::string& folder, std::vector<std::string>* names, MkdistReport* report);
bool MkdistIsFile(const std::string& path);
// Creates the folder and its missing ancestors.
bool MkdistMakeFolders(const std::string& path, std::string* error);
// The host entry that a Windows-style relative name ("DATA\\GAME.ZUP") names under base,
// matching each component without regard to case as setup does; "" when there is none.
std::string MkdistFindEntry(const std::string& base, const std::string& windowsName);

// ---- keystreams ----
// The key an archive is read with: the standard one, or an L-kind product's own (by slot).
struct MkdistKeyChoice {
  bool productKey = false;
  int slot = 0;  // 0..63 when productKey
};
ScrambleKey MkdistKeyFor(const MkdistKeyChoice& choice);
std::string MkdistKeyName(const MkdistKeyChoice& choice);
// The slot of a two-character product code ("01", "1V"), or -1 when it is not one.
int MkdistCodeSlot(const std::string& code);

// ---- pack (mkdist_pack.cpp) ----
// Writes a ZIP of folder's contents (folder entries, DEFLATE, DOS times and attributes),
// every byte N XORed with key[N % 256]. Names in the archive are relative to folder.
bool MkdistPackFolder(const std::string& folder, const std::string& archive, const ScrambleKey& key,
                      MkdistReport* report);

// ---- archive test (mkdist_archive_test.cpp) ----
// Descrambles bytes with key and checks the ZIP structure and every member's data and CRC.
// Problems are reported under label (the archive's name); members counts what was checked.
bool MkdistTestArchive(const std::vector<unsigned char>& scrambled, const ScrambleKey& key,
                       const std::string& label, MkdistReport* report, int* members);

// ---- control file (mkdist_control.cpp) ----
// The checksum field: bytes 1 to 8 of line 1, eight upper-case hexadecimal digits of the
// checksum of everything from offset 9 on. mkdist writes into it only when line 1 is a
// comment that starts with eight hexadecimal digits (the placeholder #00000000 or an
// earlier checksum), so no text of the author's is ever overwritten.
bool MkdistChecksumSlotUsable(const std::vector<unsigned char>& text, std::string* why);
// Puts the line #00000000 in front of the text, ended as the text's first line is.
void MkdistInsertChecksumLine(std::vector<unsigned char>* text);
std::string MkdistChecksumDigits(const std::vector<unsigned char>& text);
void MkdistSignText(std::vector<unsigned char>* text);

// One section of a control file as the authoring tool sees it (found by a token walk of the
// same lexical rules the reader has).
struct MkdistArchiveUse {
  std::string name;      // as written after "U=" or "Z=" (relative to the distribution)
  bool unpackZ = false;  // a Z command (an L-kind product's Z reads with the product's key)
};
struct MkdistSection {
  uint32_t headerOffset = 0;  // the kind letter
  uint32_t nameOffset = 0;    // just behind the header's "="
  char kind = 'S';            // 'L' or 'S'
  std::string code;           // the two code characters as written
  std::string name;           // the product name
  std::vector<MkdistArchiveUse> archives;
  std::vector<std::string> copySources;  // C commands: the distribution file copied
  std::vector<std::string> linkTitles;   // M commands: the shortcut's title
};
std::vector<MkdistSection> MkdistFindSections(const std::vector<unsigned char>& text);
MkdistKeyChoice MkdistArchiveKey(const MkdistSection& section, const MkdistArchiveUse& use);

// ---- pictures (mkdist_picture.cpp) ----
// An image as 0xRRGGBB pixels, top row first.
struct MkdistPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};
// A PNG (libpng) or a BMP file; false with a sentence in error that names the file.
bool MkdistReadPicture(const std::string& path, MkdistPicture* picture, std::string* error);
// The picture as a bottom-up BMP file: 8 bits with a colour table of the colours used when
// there are at most 256 of them (colours receives their count), else 24 bits (colours 0).
std::vector<unsigned char> MkdistPictureBmp(const MkdistPicture& picture, int* bitsPerPixel, int* colours);
// The largest picture, in pixels, that setup's main dialog shows whole: left of the
// instruction lines and above the lists.
bool MkdistPictureArea(int* width, int* height);
bool MkdistWritePng(const std::string& path, const MkdistPicture& picture, std::string* error);

// ---- commands ----
int MkdistPackCommand(int argc, char** argv);
int MkdistSignCommand(int argc, char** argv);
int MkdistCheckCommand(int argc, char** argv);
int MkdistBuildCommand(int argc, char** argv);
int MkdistPictureCommand(int argc, char** argv);
int MkdistPreviewCommand(int argc, char** argv);
int MkdistInitCommand(int argc, char** argv);
// The setup program to put into a distribution: given (--setup), else the one installed
// with this mkdist (../lib/quenby-setup/setup), else the one it was built with, else one
// beside the mkdist program file or one folder above it; "" when there is none.
std::string MkdistFindSetupProgram(const std::string& given);
// The check of a whole distribution folder (also run at the end of build).
bool MkdistCheckDistribution(const std::string& folder, MkdistReport* report);
