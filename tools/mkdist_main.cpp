// mkdist: makes and checks distributions for the setup program. This file holds the command
// dispatch, the help text, the pack and sign commands and the shared reporting.
#include <cstdio>
#include <cstring>
#include <string>

#include "setup/build_settings.h"
#include "tools/mkdist.h"
#include "tools/mkdist_messages.h"

namespace {

constexpr char kUsage[] =
    "usage: mkdist <command> ...\n"
    "Makes and checks distributions for the Quenby Software setup program.\n"
    "\n"
    "  mkdist init <folder>\n"
    "      Makes a new source folder: a commented SETUP.CTL with a licensed and a shareware\n"
    "      product, a folder per archive with stand-in files, and a sample picture. mkdist\n"
    "      build turns it into a distribution at once.\n"
    "\n"
    "  mkdist pack <folder> <archive> [--product <code>]\n"
    "      Writes the folder's contents as a scrambled ZIP archive (DEFLATE, DOS times and\n"
    "      attributes, folder entries). Without --product the archive is scrambled with the\n"
    "      standard keystream (U commands, S-kind products, MUSIC.ZUP, COMMONUI.ZUP); with\n"
    "      --product <code> (the two code characters of an L-kind section, e.g. 01) with\n"
    "      that product's own keystream, as its Z commands read it.\n"
    "\n"
    "  mkdist sign <SETUP.CTL>\n"
    "      Writes the checksum into bytes 1 to 8 of the control file. Line 1 must hold it:\n"
    "      \"#\" and eight hexadecimal digits, such as \"#00000000 My distribution\". A file\n"
    "      without that line is refused and left as it is.\n"
    "\n"
    "  mkdist check <distribution folder>\n"
    "      Verifies the checksum, reads every section with setup's own control-file reader\n"
    "      and runs its script in skip mode (reporting setup's own messages), and tests every\n"
    "      archive a section names: descrambled, every member's data against its CRC-32.\n"
    "      Installs nothing. Exit status 0 when nothing is wrong, 1 otherwise.\n"
    "\n"
    "  mkdist build <source folder> <distribution folder> [--setup <program>]\n"
    "      Makes a whole distribution from a source folder holding SETUP.CTL (the template;\n"
    "      its checksum is written for you) and one folder per archive that the control file\n"
    "      names (a folder named like the archive, MARBLE.ZUP/, or like its stem, MARBLE/),\n"
    "      MUSIC/ and COMMONUI/ for the shared packs; every other file (SETUPBK.ZUB, files\n"
    "      for C commands) is copied as it is. Each archive gets the keystream its commands\n"
    "      read it with. The setup program is copied beside SETUP.CTL, and the result is\n"
    "      checked as by mkdist check. Files already in the distribution folder are\n"
    "      replaced; files the build does not make are left there. When line 1 of the\n"
    "      template cannot hold the checksum, a line #00000000 is put in front of it.\n"
    "\n"
    "  mkdist picture <image> <distribution folder>/SETUPBK.ZUB\n"
    "      Writes a PNG or BMP image as the picture setup shows: a BMP of 8 bits with a\n"
    "      colour table when it has at most 256 colours, else of 24 bits. Names the colour\n"
    "      that turns transparent (the top-left pixel's) and warns when the picture is\n"
    "      larger than the area setup draws it in.\n"
    "\n"
    "  mkdist preview <distribution folder> <out.png>\n"
    "      Runs the distribution's setup in a throwaway prefix, with its window on a private\n"
    "      Xvfb display, and writes its main dialog as a PNG, texts and picture as a player\n"
    "      sees them; the lists' entries are printed. Without Xvfb it says so and draws the\n"
    "      picture, the controls' frames and a bar for each list entry, but no texts.\n"
    "\n"
    "  mkdist --version\n"
    "\n"
    "The control file is described in docs/control-file.md, the distribution folder in\n"
    "docs/distribution.md.\n";

// Returns the status it is given so that callers can print and leave in one statement: help that
// was asked for goes to stdout with 0, a missing command to stderr with 2.
int Usage(FILE* to, int status) {
  fputs(kUsage, to);
  return status;
}

// Reports a bad command line in one sentence and points at --help.
int BadUsage(const std::string& text) {
  // Status 2 is kept for a bad command line; pack, sign and init return 1 when the work itself
  // fails.
  fprintf(stderr, "mkdist: %s\nRun 'mkdist --help' for the commands.\n", text.c_str());
  return 2;
}

// Looks at every argument, also one that stands where an option's value would, so "pack --product
// -h" shows the help.
bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace

// Counts the error even when quiet suppresses the text, so the caller can still judge the outcome
// from report->errors.
void MkdistError(MkdistReport* report, const std::string& text) {
  ++report->errors;
  if (!report->quiet) fprintf(stderr, "error: %s\n", text.c_str());
}

void MkdistWarning(MkdistReport* report, const std::string& text) {
  ++report->warnings;
  if (!report->quiet) fprintf(stderr, "warning: %s\n", text.c_str());
}

// Notes go to stdout, while errors and warnings go to stderr, so a command's results can be
// redirected on their own.
void MkdistNote(const std::string& text) { printf("%s\n", text.c_str()); }

// Options and names may come in any order: the first plain argument is the folder, the second the
// archive. The whole command line is checked before anything is read or written.
int MkdistPackCommand(int argc, char** argv) {
  std::string folder, archive, code;
  for (int i = 2; i < argc; ++i) {
    // Must come before the test for a leading "-", which would reject it as unknown. The value is
    // taken with ++i, so it is not read again as a folder name; when the option is repeated, the
    // last one counts.
    if (strcmp(argv[i], "--product") == 0) {
      if (i + 1 >= argc) return BadUsage("--product needs a product code, for example --product 01");
      code = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      return BadUsage(std::string("pack: unknown option ") + argv[i]);
    } else if (folder.empty()) {
      folder = argv[i];
    } else if (archive.empty()) {
      archive = argv[i];
    } else {
      return BadUsage("pack takes a folder and an archive name");
    }
  }
  // The folder is filled before the archive, so an empty archive covers both one name and none.
  if (archive.empty()) return BadUsage("pack takes a folder and an archive name");
  // Left as it is, the choice stands for the standard keystream; productKey and slot are set
  // together, since slot has a meaning only for a product.
  MkdistKeyChoice choice;
  if (!code.empty()) {
    int slot = MkdistCodeSlot(code);
    // The slot is 32 times the first character's place in kCodeAlphabet plus the second's. With
    // digits first and letters after them, "1A" gives 32 * 1 + 10 = 42. A wrong length or a
    // character outside the alphabet gives -1, and a first character that is too high passes
    // kProductSlots.
    if (slot < 0 || slot >= kProductSlots) {
      return BadUsage("'" + code + "' is not a product code that setup offers: two characters of " +
                      kCodeAlphabet + " (case matters), the first one 0 or 1");
    }
    choice.productKey = true;
    choice.slot = slot;
  }
  MkdistReport report;
  // MkdistPackFolder has already reported its errors through report, so only the status is left to
  // return.
  if (!MkdistPackFolder(folder, archive, MkdistKeyFor(choice), &report)) return 1;
  MkdistNote("wrote " + archive + " with " + MkdistKeyName(choice));
  return 0;
}

// Signs in memory and then replaces the file, so a refusal or a failed write leaves the control
// file as it was.
int MkdistSignCommand(int argc, char** argv) {
  if (argc != 3) return BadUsage("sign takes one control file");
  std::string path = argv[2];
  std::vector<unsigned char> text;
  std::string error;
  if (!MkdistReadFile(path, &text, &error)) {
    fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  std::string why;
  // This check has to precede MkdistSignText, which copies eight digits to offset 1 without
  // looking at the size. Passing it guarantees at least nine bytes.
  if (!MkdistChecksumSlotUsable(text, &why)) {
    fprintf(stderr, "error: %s: %s; %s\n", path.c_str(), why.c_str(), kSignChangesNothing);
    return 1;
  }
  MkdistSignText(&text);
  if (!MkdistWriteFile(path, text, &error)) {
    fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  // The sum starts at offset 9, behind the digits just written, so computing it again gives the
  // same value that now stands in the file. For the same reason, signing a signed file changes
  // nothing.
  MkdistNote("signed " + path + ": checksum " + MkdistChecksumDigits(text));
  return 0;
}

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // notes and errors interleave in order
  if (argc < 2) return Usage(stderr, 2);
  std::string command = argv[1];
  // The bare word "help" counts only as the command; in a later place it is an ordinary argument,
  // such as a folder name.
  if (command == "--help" || command == "-h" || command == "help") return Usage(stdout, 0);
  if (command == "--version") {
    printf("mkdist %s\n", MKDIST_VERSION);
    return 0;
  }
  // Comes before the dispatch so that asking for help never starts a command that would write
  // files.
  if (WantsHelp(argc, argv)) return Usage(stdout, 0);
  // Each command gets the whole argv, so its own arguments start at index 2, and its return value
  // becomes the exit status.
  if (command == "pack") return MkdistPackCommand(argc, argv);
  if (command == "sign") return MkdistSignCommand(argc, argv);
  if (command == "check") return MkdistCheckCommand(argc, argv);
  if (command == "build") return MkdistBuildCommand(argc, argv);
  if (command == "init") return MkdistInitCommand(argc, argv);
  if (command == "picture") return MkdistPictureCommand(argc, argv);
  if (command == "preview") return MkdistPreviewCommand(argc, argv);
  return BadUsage("unknown command '" + command + "'");
}
