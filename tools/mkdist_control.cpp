// mkdist's view of a control file: the checksum field of line 1, the product sections and
// the archives their U and Z commands name, and the keystream each archive is read with.
// The walk follows the control file's lexical rules (blanks, "#" comments, one-letter
// keywords whose value runs to the end of the line, "{" "}" and "E" as tokens of their own).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "setup/build_settings.h"
#include "tools/mkdist.h"
#include "tools/mkdist_messages.h"

namespace {

constexpr size_t kChecksumEnd = 9;  // byte 0, then the eight digits

bool IsBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsBreak(unsigned char c) { return c == '\n' || c == '\r'; }

// The walk's cursor over the text.
struct Walker {
  const std::vector<unsigned char>& text;
  size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  unsigned char Upper() const { return static_cast<unsigned char>(toupper(text[at])); }
  // Moves to the first byte of the next line.
  void NextLine() {
    while (!AtEnd() && !IsBreak(text[at])) ++at;
    while (!AtEnd() && IsBreak(text[at])) ++at;
  }
  // Moves to the next token; false at the end.
  bool NextToken() {
    while (!AtEnd()) {
      if (IsBlank(text[at])) {
        ++at;
      } else if (text[at] == '#') {
        NextLine();
      } else {
        return true;
      }
    }
    return false;
  }
  std::string RestOfLine() {
    size_t from = at;
    while (!AtEnd() && !IsBreak(text[at])) ++at;
    std::string value(text.begin() + from, text.begin() + at);
    NextLine();
    return value;
  }
  bool KeywordAt(size_t offset) const { return offset + 1 < text.size() && text[offset + 1] == '='; }
};

// Reads a section header at the walker (a kind letter); false when it is not well formed.
bool ReadHeader(Walker* w, MkdistSection* section) {
  section->headerOffset = static_cast<uint32_t>(w->at);
  section->kind = static_cast<char>(w->Upper());
  if (w->at + 3 >= w->text.size() || w->text[w->at + 3] != '=') return false;
  section->code.assign(w->text.begin() + w->at + 1, w->text.begin() + w->at + 3);
  w->at += 4;
  section->nameOffset = static_cast<uint32_t>(w->at);
  section->name = w->RestOfLine();
  return true;
}

// Walks a section body up to the next header, collecting the archives of U and Z commands.
void ReadBody(Walker* w, MkdistSection* section) {
  while (w->NextToken()) {
    unsigned char c = w->Upper();
    if (c == 'L' || c == 'S') return;
    if (c == '{' || c == '}' || (c == 'E' && !w->KeywordAt(w->at))) {
      ++w->at;  // tokens of their own; a command may follow on the same line
      continue;
    }
    if ((c == 'U' || c == 'Z') && w->KeywordAt(w->at)) {
      w->at += 2;
      MkdistArchiveUse use;
      use.unpackZ = c == 'Z';
      use.name = w->RestOfLine();
      section->archives.push_back(use);
      continue;
    }
    if ((c == 'C' || c == 'M') && w->KeywordAt(w->at)) {
      w->at += 2;
      std::string value = w->RestOfLine();
      size_t equals = value.find('=');
      if (c == 'C') section->copySources.push_back(value.substr(0, equals));
      if (c == 'M' && equals != std::string::npos) section->linkTitles.push_back(value.substr(equals + 1));
      continue;
    }
    w->NextLine();
  }
}

}  // namespace

bool MkdistChecksumSlotUsable(const std::vector<unsigned char>& text, std::string* why) {
  bool usable = text.size() >= kChecksumEnd && text[0] == '#';
  for (size_t i = 1; usable && i < kChecksumEnd; ++i) usable = isxdigit(text[i]) != 0;
  if (!usable) *why = kChecksumLineMissing;
  return usable;
}

void MkdistInsertChecksumLine(std::vector<unsigned char>* text) {
  // The new line ends the way the file's first line does, CR LF when it has no break.
  std::string lineEnd = "\r\n";
  auto cr = std::find(text->begin(), text->end(), '\r');
  auto lf = std::find(text->begin(), text->end(), '\n');
  if (lf < cr) {
    lineEnd = "\n";
  } else if (cr < lf) {
    lineEnd = (cr + 1 != text->end() && cr[1] == '\n') ? "\r\n" : "\r";
  }
  std::string line = "#00000000" + lineEnd;
  text->insert(text->begin(), line.begin(), line.end());
}

// Every byte from offset 9 on: rotate left by one bit, then add the byte as a signed 8-bit
// value, modulo 2^32.
std::string MkdistChecksumDigits(const std::vector<unsigned char>& text) {
  uint32_t sum = 0;
  for (size_t i = kChecksumEnd; i < text.size(); ++i) {
    sum = (sum << 1) | (sum >> 31);
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
  }
  char digits[16];
  snprintf(digits, sizeof digits, "%08X", sum);
  return digits;
}

void MkdistSignText(std::vector<unsigned char>* text) {
  std::string digits = MkdistChecksumDigits(*text);
  memcpy(text->data() + 1, digits.data(), 8);
}

std::vector<MkdistSection> MkdistFindSections(const std::vector<unsigned char>& text) {
  std::vector<MkdistSection> sections;
  Walker w{text};
  while (w.NextToken()) {
    unsigned char c = w.Upper();
    if (c != 'L' && c != 'S') {
      w.NextLine();
      continue;
    }
    MkdistSection section;
    if (!ReadHeader(&w, &section)) {
      w.NextLine();  // the program's own reader reports the syntax error
      continue;
    }
    ReadBody(&w, &section);
    sections.push_back(section);
  }
  return sections;
}

int MkdistCodeSlot(const std::string& code) {
  if (code.size() != 2) return -1;
  const char* high = strchr(kCodeAlphabet, code[0]);
  const char* low = strchr(kCodeAlphabet, code[1]);
  if (!code[0] || !code[1] || !high || !low) return -1;
  return 32 * static_cast<int>(high - kCodeAlphabet) + static_cast<int>(low - kCodeAlphabet);
}

MkdistKeyChoice MkdistArchiveKey(const MkdistSection& section, const MkdistArchiveUse& use) {
  MkdistKeyChoice choice;
  int slot = MkdistCodeSlot(section.code);
  if (use.unpackZ && section.kind == 'L' && slot >= 0 && slot < kProductSlots) {
    choice.productKey = true;
    choice.slot = slot;
  }
  return choice;
}

ScrambleKey MkdistKeyFor(const MkdistKeyChoice& choice) {
  ScrambleKey key;
  GenerateScrambleKey(choice.productKey ? ProductScrambleSeed(choice.slot) : kStandardScrambleSeed, &key);
  return key;
}

std::string MkdistKeyName(const MkdistKeyChoice& choice) {
  if (!choice.productKey) return "the standard keystream";
  char code[3] = {kCodeAlphabet[choice.slot / 32], kCodeAlphabet[choice.slot % 32], 0};
  return std::string("the keystream of product L") + code;
}
