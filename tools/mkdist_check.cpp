// mkdist check: tests a distribution folder as setup will see it, without installing
// anything. The control file goes through setup's own reader (checksum, product scan, head
// lines) and each section's script through its interpreter in skip mode, inside a scratch
// prefix where the distribution is drive D:; setup's messages are taken from the script back
// end's transcript. Every archive a section names is then descrambled with the keystream its
// command reads it with and tested member by member.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <limits.h>
#include <map>
#include <set>
#include <unistd.h>

#include "platform/ui/backend.h"
#include "platform/win32.h"
#include "setup/build_settings.h"
#include "setup/setup.h"
#include "tools/mkdist.h"
#include "tools/mkdist_messages.h"

namespace {

constexpr char kSourceFolder[] = "D:\\";      // the distribution, as setup sees it here
constexpr char kInstallFolder[] = "C:\\QNB";  // an empty folder of the scratch prefix

// The scratch prefix and the transcript that setup's messages go to.
struct CheckSession {
  std::string scratch;     // temporary folder, removed at the end
  std::string transcript;  // SETUP_TRANSCRIPT
  // Bytes of the transcript that TakeMessages has already handed out. It keeps a message from
  // being reported again under a later section.
  size_t transcriptRead = 0;
  bool started = false;
};

// Returns 0 even if the removal fails, because another value would stop nftw and leave the rest of
// the scratch folder behind.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// Prepares the environment variables before the back end starts, then maps drive D:. After a
// failure the caller still has to call EndSession, which uses scratch and started to undo just
// what was done.
bool StartSession(const std::string& dist, CheckSession* s, std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mkdist-check-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable buffer with its own
  // terminating zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) {
    *error = std::string("cannot make a scratch folder: ") + strerror(errno);
    return false;
  }
  // Stored as soon as the folder exists, so that EndSession removes it even when a later step
  // fails.
  s->scratch = name.data();
  s->transcript = s->scratch + "/transcript.txt";
  std::string answers = s->scratch + "/answers.txt";
  std::vector<unsigned char> nothing;
  // The script back end gets an empty file of answers.
  if (!MkdistWriteFile(answers, nothing, error)) return false;
  setenv("SETUP_PREFIX", (s->scratch + "/prefix").c_str(), 1);
  setenv("SETUP_TRANSCRIPT", s->transcript.c_str(), 1);
  setenv("SETUP_UI", ("script:" + answers).c_str(), 1);
  // Removes a setting that the caller's environment may hold, so that it does not reach setup's
  // code during the check.
  unsetenv("SETUP_FAULT");
  if (!UiBackendStart()) {
    *error = "setup's script back end did not start";
    return false;
  }
  s->started = true;
  GetFileAttributesA("C:\\");  // makes the prefix
  char real[PATH_MAX];
  std::string drive = s->scratch + "/prefix/dosdevices/d:";
  // symlink fails when the name exists, so an earlier d: entry has to go first.
  unlink(drive.c_str());
  // The link needs an absolute target: a relative one would be looked up from the dosdevices
  // folder and not from the current folder.
  if (!realpath(dist.c_str(), real) || symlink(real, drive.c_str()) != 0) {
    *error = "cannot map " + dist + " as drive D: of the scratch prefix: " + strerror(errno);
    return false;
  }
  return true;
}

void EndSession(CheckSession* s) {
  if (s->started) UiBackendFinish();
  // FTW_DEPTH visits the contents before their folder, which remove needs to be empty. FTW_PHYS is
  // vital: without it the walk would follow the d: link and delete the distribution being checked.
  if (!s->scratch.empty()) nftw(s->scratch.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The text of a C-escaped, double-quoted transcript field starting at *at; moves past it.
std::string Unquote(const std::string& line, size_t* at) {
  std::string out;
  // With no opening quote the result is empty and *at stays where it was.
  if (*at >= line.size() || line[*at] != '"') return out;
  size_t i = *at + 1;
  while (i < line.size() && line[i] != '"') {
    char c = line[i++];
    // A backslash that ends the line has nothing to escape and is kept as it is.
    if (c != '\\' || i >= line.size()) {
      out += c;
      continue;
    }
    char e = line[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      // Takes up to two hex digits: \x41 gives 4 * 16 + 1 = 65, the letter A. The limit keeps a
      // digit that follows as text of its own.
      case 'x': {
        int v = 0;
        for (int k = 0; k < 2 && i < line.size() && isxdigit(static_cast<unsigned char>(line[i])); ++k, ++i) {
          v = v * 16 + (isdigit(static_cast<unsigned char>(line[i])) ? line[i] - '0' : (tolower(line[i]) - 'a' + 10));
        }
        out += static_cast<char>(v);
        break;
      }
      default:
        // Octal escapes have up to three digits, the first of which is already in e: \101 runs
        // through 1, 8 and 65, again the letter A.
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          for (int k = 0; k < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++k) v = v * 8 + (line[i++] - '0');
          out += static_cast<char>(v);
        } else {
          out += e;
        }
    }
  }
  *at = i + 1;
  return out;
}

// setup's message boxes written to the transcript since the last call.
std::vector<std::string> TakeMessages(CheckSession* s) {
  std::vector<unsigned char> bytes;
  std::string error;
  std::vector<std::string> messages;
  // A transcript that cannot be read or has not grown counts as no messages, since setup may have
  // had nothing to say so far.
  if (!MkdistReadFile(s->transcript, &bytes, &error) || bytes.size() <= s->transcriptRead) return messages;
  std::string text(bytes.begin() + s->transcriptRead, bytes.end());
  s->transcriptRead = bytes.size();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline is taken as complete, because its bytes are already counted as
    // read.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The lines of interest look like: message "caption" "text", with a bare - where there is no
    // caption. The prefix and its blank are 8 characters, so the caption starts at index 8.
    if (line.compare(0, 8, "message ") != 0) continue;
    size_t at = 8;
    if (line[at] == '"') {
      // The caption is decoded just to move at past it; quotes or blanks inside it make a plain
      // search for the next blank unreliable.
      Unquote(line, &at);
    } else {
      at = line.find(' ', at);  // "-": no caption
    }
    if (at == std::string::npos) continue;
    // Steps over the blank between caption and text.
    ++at;
    messages.push_back(Unquote(line, &at));
  }
  return messages;
}

// Keeps a message of several lines within one line of the report: "No disk\r\nRetry?" becomes "No
// disk / Retry?".
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += " / ";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

int LineOf(const std::vector<unsigned char>& text, uint32_t offset) {
  int line = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

std::string Label(const std::vector<unsigned char>& text, const MkdistSection& s) {
  return "SETUP.CTL line " + std::to_string(LineOf(text, s.headerOffset)) + ", " + s.kind + s.code + " \"" +
         s.name + "\"";
}

// Turns the new message boxes into errors under the given label and returns true when there were
// none. Calling it after a step also empties the transcript for the next one.
bool ReportMessages(CheckSession* session, const std::string& where, MkdistReport* report) {
  std::vector<std::string> messages = TakeMessages(session);
  for (const std::string& m : messages) MkdistError(report, where + ": setup says \"" + OneLine(m) + "\"");
  return messages.empty();
}

// The head lines (V, K, F) as the installation driver reads them, through setup's reader.
// Returns false (after reporting) where setup would stop the product.
bool ReadHeadLines(const MkdistSection& s, const std::string& where, MkdistReport* report) {
  // CheckSectionScript has put the cursor on the product name, so the first read takes the name
  // and ends the header line.
  ReadRestOfLine(Install.productName, kNameSize);
  // What setup shows for a missing head line: the message with the line found.
  auto setupSays = [](const char* format) {
    // This uses up the offending line and overwrites ScriptBuffer, which does no harm because both
    // callers return right after reporting.
    ReadRestOfLine(ScriptBuffer);
    ScriptBuffer[kExcerptSize] = 0;
    snprintf(MessageBuffer, sizeof MessageBuffer, format, ScriptBuffer);
    return "setup says \"" + OneLine(MessageBuffer) + "\"";
  };
  if (!SkipBlanksAndComments() || toupper(Script.text[Script.cursor]) != 'V') {
    MkdistError(report, where + ": " + setupSays(kExpectedVersionMessage));
    return false;
  }
  if (!ExpectEquals()) return false;
  ReadRestOfLine(Install.productVersion, kNameSize);
  int keep = 0;
  // The K values are read just to get past them, and the loop ends at the first other line. Too
  // many of them is reported but does not stop the section, so its later commands are still
  // checked.
  while (SkipBlanksAndComments() && toupper(Script.text[Script.cursor]) == 'K') {
    if (!ExpectEquals()) return false;
    ReadRestOfLine(ScriptBuffer);
    ++keep;
  }
  if (keep > kKeepListSize) {
    MkdistError(report, where + ": " + std::to_string(keep) + " K lines; setup keeps at most " +
                            std::to_string(kKeepListSize));
  }
  // The K loop may have stopped at the end of the text, so the cursor is tested before the
  // character under it is read.
  if (Script.cursor >= Script.size || toupper(Script.text[Script.cursor]) != 'F') {
    MkdistError(report, where + ": " + setupSays(kExpectedFolderMessage));
    return false;
  }
  if (!ExpectEquals()) return false;
  ReadRestOfLine(ScriptBuffer);
  // The limit on the folder leaves room for the rest: 6 characters of install folder, a backslash,
  // up to kPathSize - 16 and the terminating zero make kPathSize - 8.
  snprintf(Install.productFolder, kPathSize, "%s\\%.*s", kInstallFolder, kPathSize - 16, ScriptBuffer);
  snprintf(Install.currentFolder, kPathSize, "%s", Install.productFolder);
  Install.productKind = (s.kind == 'L') ? kKindL : kKindS;
  return true;
}

// One section: head lines and every command in skip mode, as far as setup would get.
void CheckSectionScript(CheckSession* session, const std::vector<unsigned char>& text, const MkdistSection& s,
                        MkdistReport* report) {
  std::string where = Label(text, s);
  // Sections share the one Script text and differ just in where the cursor starts, so
  // CheckControlFile must have loaded the text before this runs.
  Script.cursor = s.nameOffset;
  Install.uninstallLog = nullptr;
  bool good = ReadHeadLines(s, where, report);
  // The section ends at the next L or S header, at the end of the text or at the first command
  // that returns 0. The argument 1 asks for skip mode.
  while (good && SkipBlanksAndComments()) {
    char c = static_cast<char>(toupper(Script.text[Script.cursor]));
    if (c == 'L' || c == 'S') break;
    good = RunScriptCommand(1) != 0;
  }
  // Runs after a failed head line as well, so that messages from this section are not blamed on
  // the next one.
  ReportMessages(session, where, report);
}

// Files that C commands copy and titles of M shortcuts: setup says nothing when a copy's
// source is missing or a title cannot be a file name, so the check does.
void CheckCopiesAndLinks(const std::string& dist, const std::vector<unsigned char>& text, const MkdistSection& s,
                         MkdistReport* report) {
  for (const std::string& source : s.copySources) {
    std::string path = MkdistFindEntry(dist, source);
    // A warning and not an error, so a distribution with such a command can still pass the check.
    if (path.empty() || !MkdistIsFile(path)) {
      MkdistWarning(report, Label(text, s) + ": C copies " + source + ", " + kCopySourceMissing);
    }
  }
  for (const std::string& title : s.linkTitles) {
    // These are the characters that Windows does not allow in file names.
    if (title.find_first_of("\\/:*?\"<>|") != std::string::npos) {
      MkdistWarning(report, Label(text, s) + ": the shortcut title \"" + title +
                                "\" " + kBadShortcutTitle);
    }
  }
}

// Whether setup lists the section, and why not, after a scan that ran to its end: setup's
// scan put the name's offset of every product it offers into ProductSectionTable.
bool CheckOffered(const std::vector<unsigned char>& text, const MkdistSection& s, MkdistReport* report) {
  std::string where = Label(text, s);
  int slot = MkdistCodeSlot(s.code);
  // The slot is tested before it is used as an index into ProductSectionTable.
  if (slot < 0 || slot >= kProductSlots) {
    MkdistWarning(report, where + ": " + kNotOfferedBadCode + " " + std::string(kCodeAlphabet) +
                              " with a slot below 64");
    return false;
  }
  int kind = (s.kind == 'L') ? kKindL : kKindS;
  // CheckControlFile clears the table before the scan, so zero means that the scan entered nothing
  // for this kind and code.
  if (ProductSectionTable[kind][slot] == 0) {
    MkdistWarning(report, where + ": " + kNotOfferedNoArchive);
    return false;
  }
  // The table has one place for a kind and code, and here it holds the offset of another section.
  // The section still counts as offered, so its archives are tested as well.
  if (ProductSectionTable[kind][slot] != s.nameOffset) {
    MkdistWarning(report, where + ": " + kSameCode);
  }
  return true;
}

// The archive file a name leads to (setup also tries the name with ".pk" appended).
std::string FindArchive(const std::string& dist, const std::string& name) {
  std::string path = MkdistFindEntry(dist, name);
  if (!path.empty() && MkdistIsFile(path)) return path;
  path = MkdistFindEntry(dist, name + ".pk");
  return (!path.empty() && MkdistIsFile(path)) ? path : "";
}

// Which other keystream opens an archive that the expected one does not.
std::string KeyHint(const std::vector<unsigned char>& bytes) {
  // The vector starts with one default choice, so the hint tries the standard keystream first and
  // then the product slots from 0 up.
  std::vector<MkdistKeyChoice> candidates(1);
  for (int slot = 0; slot < kProductSlots; ++slot) candidates.push_back(MkdistKeyChoice{true, slot});
  for (const MkdistKeyChoice& k : candidates) {
    MkdistReport quiet;
    // The trials report into a throwaway object, so their expected failures add nothing to the
    // real error count.
    quiet.quiet = true;
    int members = 0;
    if (MkdistTestArchive(bytes, MkdistKeyFor(k), "", &quiet, &members)) return " (it reads with " + MkdistKeyName(k) + ")";
  }
  return "";
}

// Reports a missing or unreadable file, or tests the archive with the given key. A failed test is
// followed by the search for a keystream that does open it.
void TestOneArchive(const std::string& dist, const std::string& name, const MkdistKeyChoice& key,
                    const std::string& user, MkdistReport* report) {
  std::string path = FindArchive(dist, name);
  if (path.empty()) {
    MkdistError(report, user + ": the archive " + name + " is missing (setup: \"Error unpacking " + name + "\")");
    return;
  }
  std::vector<unsigned char> bytes;
  std::string error;
  if (!MkdistReadFile(path, &bytes, &error)) {
    MkdistError(report, error);
    return;
  }
  int members = 0;
  int before = report->errors;
  if (MkdistTestArchive(bytes, MkdistKeyFor(key), name, report, &members)) {
    MkdistNote("  " + name + ": " + std::to_string(members) + " members good (" + MkdistKeyName(key) + ")");
  } else if (report->errors > before) {
    std::string hint = KeyHint(bytes);
    if (!hint.empty()) MkdistError(report, name + ": not readable with " + MkdistKeyName(key) + hint);
  }
}

void TestArchives(const std::string& dist, const std::vector<MkdistSection>& sections,
                  const std::set<uint32_t>& offered, const std::vector<unsigned char>& text, MkdistReport* report) {
  std::set<std::string> done;
  for (const char* pack : {"MUSIC.ZUP", "COMMONUI.ZUP"}) {
    if (!FindArchive(dist, pack).empty()) {
      TestOneArchive(dist, pack, MkdistKeyChoice(), "shared pack", report);
      done.insert(std::string(pack) + "/std");
    }
  }
  for (const MkdistSection& s : sections) {
    // Sections are known by the offset of their header. Archives of a section that setup does not
    // offer are passed over.
    if (!offered.count(s.headerOffset)) continue;
    for (const MkdistArchiveUse& use : s.archives) {
      MkdistKeyChoice key = MkdistArchiveKey(s, use);
      // The key is part of the identity, so an archive that two sections read with different keys
      // is tested with both, and a wrong use by either one shows up.
      std::string id = use.name + "/" + MkdistKeyName(key);
      for (char& c : id) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (!done.insert(id).second) continue;
      TestOneArchive(dist, use.name, key, Label(text, s), report);
    }
  }
}

// Reads a little-endian number: the bytes 36 04 00 00 give 0x436, or 1078. The caller must make
// sure that at + 3 is inside the vector. The cast keeps the top byte from being shifted into the
// sign bit of an int.
uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The picture: a plain BMP that setup can make a bitmap of.
void CheckPicture(const std::string& dist, MkdistReport* report) {
  std::string path = MkdistFindEntry(dist, "SETUPBK.ZUB");
  std::vector<unsigned char> b;
  std::string error;
  if (path.empty() || !MkdistReadFile(path, &b, &error)) {
    MkdistWarning(report, "SETUPBK.ZUB: missing; setup shows no picture");
    return;
  }
  // 54 bytes are the 14 of the file header and the 40 of the smallest info header accepted below,
  // so the fixed offsets read from here on, the last ending at 33, lie inside the data.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
    MkdistWarning(report, "SETUPBK.ZUB: not a BMP file; setup shows no picture");
    return;
  }
  uint32_t size = Get32(b, 2), offset = Get32(b, 10), header = Get32(b, 14);
  // Both are signed: a BMP with a negative height stores its rows from the top down, which is
  // allowed here, while a width of zero or less is refused below.
  int32_t width = static_cast<int32_t>(Get32(b, 18)), height = static_cast<int32_t>(Get32(b, 22));
  unsigned bits = b[28] | (b[29] << 8);
  uint32_t compression = Get32(b, 30);
  // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
  // 8 words, so 32 bytes. The 64-bit arithmetic keeps huge sizes from wrapping to small ones.
  uint64_t stride = ((static_cast<uint64_t>(width > 0 ? width : 0) * bits + 31) / 32) * 4;
  // The height is widened before its sign is changed, because the lowest 32-bit value has no
  // positive counterpart in 32 bits.
  uint64_t need = stride * static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  bool depthOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  // The order counts: offset > size is ruled out before size - offset is computed, as the unsigned
  // difference would otherwise wrap to a large number. Compression 0 is plain pixels and 3 is
  // plain pixels with colour masks.
  if (size > b.size() || offset < 14 + header || offset > size || header < 40 || width <= 0 || height == 0 ||
      !depthOk || (compression != 0 && compression != 3) || size - offset < need) {
    MkdistWarning(report, "SETUPBK.ZUB: a BMP that setup cannot draw (uncompressed 1 to 32 bits, sizes "
                          "consistent); setup shows no picture");
    return;
  }
  char where[96];
  snprintf(where, sizeof where, "  SETUPBK.ZUB: %dx%d, %u bits per pixel", width, height < 0 ? -height : height, bits);
  MkdistNote(where);
}

// Replaces setup's global text with a copy from malloc, which the next call frees, and puts the
// cursor back to the start.
bool LoadScript(const std::vector<unsigned char>& text) {
  free(Script.text);
  // malloc(0) may return null, which would look like a lack of memory, so an empty text still gets
  // one byte.
  Script.text = static_cast<unsigned char*>(malloc(text.empty() ? 1 : text.size()));
  if (!Script.text) return false;
  memcpy(Script.text, text.data(), text.size());
  Script.size = static_cast<uint32_t>(text.size());
  Script.cursor = 0;
  return true;
}

// The checksum and the product scan, through setup's reader. False when a syntax error
// stopped the scan, and with it setup.
bool CheckControlFile(CheckSession* session, const std::vector<unsigned char>& text, MkdistReport* report) {
  // The checksum is worked out twice, by mkdist here and by setup's own code below, so that a
  // disagreement between the two can be told from a wrong line in the file.
  std::string digits = MkdistChecksumDigits(text);
  LoadScript(text);
  bool accepted = VerifyControlChecksum() != 0;
  // The digits stand at indexes 1 to 8, so a text under 9 bytes has no complete set, and the
  // branches below could not cut them out.
  if (text.size() < 9) {
    MkdistError(report, "SETUP.CTL: shorter than its checksum line; setup lists no product");
  } else if (!accepted) {
    MkdistError(report, "SETUP.CTL: wrong checksum: line 1 says \"" + std::string(text.begin() + 1, text.begin() + 9) +
                            "\", the contents give " + digits + "; " + kWrongChecksum);
  } else if (std::string(text.begin() + 1, text.begin() + 9) != digits) {
    MkdistError(report, "SETUP.CTL: setup accepts a checksum that mkdist computes as " + digits);
  }
  LoadScript(text);  // go on with the whole text to find every other problem
  snprintf(SourceFolder, kPathSize, "%s", kSourceFolder);
  // The scan runs with no report and no dialog window attached.
  ProductReport = nullptr;
  MainDialogWindow = nullptr;
  memset(ProductSectionTable, 0, sizeof ProductSectionTable);  // no name lies at offset 0
  const bool scanned = ScanProductSections() != 0;
  ReportMessages(session, "SETUP.CTL (product scan)", report);
  if (!scanned) {
    // An error of its own, because after a stopped scan CheckWithSession leaves out the test of
    // which sections are offered.
    MkdistError(report, std::string("SETUP.CTL: ") + kScanStops);
  }
  return scanned;
}

// The control file is read before the session starts, so a folder without one fails with no
// scratch folder made. Later problems are collected in report and do not end the run.
bool CheckWithSession(CheckSession* session, const std::string& dist, MkdistReport* report) {
  std::string control = MkdistFindEntry(dist, "SETUP.CTL");
  std::vector<unsigned char> text;
  std::string error;
  if (control.empty() || !MkdistReadFile(control, &text, &error) || text.empty()) {
    MkdistError(report, dist + ": no SETUP.CTL, or an empty one (setup: \"CTL error, nothing to do.\")");
    return false;
  }
  if (!StartSession(dist, session, &error)) {
    MkdistError(report, error);
    return false;
  }
  // Must come before the loop below: it loads the text that the section scripts run on and fills
  // the table that CheckOffered reads.
  const bool scanned = CheckControlFile(session, text, report);
  std::vector<MkdistSection> sections = MkdistFindSections(text);
  std::set<uint32_t> offered;
  snprintf(Install.installFolder, kPathSize, "%s", kInstallFolder);
  for (const MkdistSection& s : sections) {
    // After a stopped scan the table is incomplete, so no section is judged or counted as offered.
    // The scripts and copies are checked all the same.
    if (scanned && CheckOffered(text, s, report)) {
      offered.insert(s.headerOffset);
      MkdistNote("  offers " + std::string(1, s.kind) + s.code + " \"" + s.name + "\"");
    }
    CheckSectionScript(session, text, s, report);
    CheckCopiesAndLinks(dist, text, s, report);
  }
  // Kept to complete scans, since a stopped one leaves offered empty for a reason that has already
  // been reported.
  if (offered.empty() && scanned) MkdistError(report, std::string("SETUP.CTL: ") + kNothingOffered);
  TestArchives(dist, sections, offered, text, report);
  CheckPicture(dist, report);
  if (MkdistFindEntry(dist, "setup").empty()) {
    MkdistWarning(report, dist + ": the setup program is not in the folder");
  }
  return report->errors == 0;
}

}  // namespace

bool MkdistCheckDistribution(const std::string& folder, MkdistReport* report) {
  MkdistNote("checking " + folder);
  CheckSession session;
  // The build command passes in a report it has already used, so this check judges itself by the
  // difference and not by the totals.
  int errorsBefore = report->errors;
  int warningsBefore = report->warnings;
  CheckWithSession(&session, folder, report);
  // Reached after a failed start as well, so the scratch folder is cleared away in either case.
  EndSession(&session);
  int found = report->errors - errorsBefore;
  int warnings = report->warnings - warningsBefore;
  if (found == 0) {
    MkdistNote("check: no errors, " + std::to_string(warnings) + " warning(s)");
  } else {
    fprintf(stderr, "check: %d error(s), %d warning(s)\n", found, warnings);
  }
  // Warnings do not count against the result, so a distribution with warnings alone passes.
  return found == 0;
}

// Returns 2 for a wrong command line, 1 when the folder is missing or has errors and 0 when the
// check passes. The count of 3 is the program, the command word and the folder.
int MkdistCheckCommand(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "mkdist: check takes one distribution folder\nRun 'mkdist --help' for the commands.\n");
    return 2;
  }
  if (!MkdistIsFolder(argv[2])) {
    fprintf(stderr, "error: %s: not a folder\n", argv[2]);
    return 1;
  }
  MkdistReport report;
  return MkdistCheckDistribution(argv[2], &report) ? 0 : 1;
}
