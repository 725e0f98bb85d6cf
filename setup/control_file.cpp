// The control file reader: the four operations through which every other module reads
// SETUP.CTL (line skipping, token finding, keyword "=" checking, value reading), the
// checksum test, and the scan that finds the products to offer. Every read is bounded by
// the script's size; the text carries no terminating NUL.
#include <cstdio>
#include <cstring>

#include "setup/build_settings.h"
#include "setup/setup.h"

namespace {

bool ControlAtEnd(void) { return Script.cursor >= Script.size; }

unsigned char ControlByte(void) { return Script.text[Script.cursor]; }

bool ControlIsBreak(unsigned char b) { return b == 13 || b == 10; }

bool ControlIsBlank(unsigned char b) { return b == 9 || b == 10 || b == 13 || b == 32; }

int ControlUpper(unsigned char b) { return (b >= 'a' && b <= 'z') ? b - 32 : b; }

// Value of a product code character, or -1 when it is not in the alphabet.
int ControlCodeValue(int c) {
  if (c <= 0) return -1;
  const void* at = std::memchr(kCodeAlphabet, c, sizeof kCodeAlphabet - 1);
  return at ? static_cast<int>(static_cast<const char*>(at) - kCodeAlphabet) : -1;
}

// Whether a section names an existing Z archive. The cursor is just behind the header
// line; it ends on the next section's header or at the end. Returns -1 after a syntax
// error (reported), else 1 or 0.
int ControlSectionHasArchive(void) {
  int found = 0;
  while (SkipBlanksAndComments()) {
    int t = ControlUpper(ControlByte());
    if (t == 'S' || t == 'L') break;
    if (t != 'Z') {
      SkipToNextLine();
      continue;
    }
    if (!ExpectEquals()) return -1;
    ReadRestOfLine(ScriptBuffer, sizeof ScriptBuffer);
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "%s%s", SourceFolder, ScriptBuffer);
    if (n > 0 && n < static_cast<int>(sizeof path) && PathExists(path)) found = 1;
  }
  return found;
}

}  // namespace

uint32_t ControlChecksum(const unsigned char* text, uint32_t size) {
  uint32_t a = 0;
  for (uint32_t i = 9; i < size; ++i) {
    a = (a << 1) | (a >> 31);
    a += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
  }
  return a;
}

void TakeErrorExcerpt(uint32_t from, char* excerpt) {
  uint32_t n = 0;
  while (n < kExcerptSize && from + n < Script.size) {
    excerpt[n] = static_cast<char>(Script.text[from + n]);
    ++n;
  }
  excerpt[n] = 0;
  Script.cursor = from + n;
}

int SkipToNextLine(void) {
  if (ControlAtEnd()) return 0;
  while (!ControlAtEnd() && !ControlIsBreak(ControlByte())) ++Script.cursor;
  if (ControlAtEnd()) return 0;
  while (!ControlAtEnd() && ControlIsBreak(ControlByte())) ++Script.cursor;
  return ControlAtEnd() ? 0 : 1;
}

int SkipBlanksAndComments(void) {
  while (!ControlAtEnd()) {
    unsigned char b = ControlByte();
    if (ControlIsBlank(b)) {
      ++Script.cursor;
    } else if (b == '#') {
      SkipToNextLine();
    } else {
      return 1;
    }
  }
  return 0;
}

int ExpectEquals(void) {
  if (!ControlAtEnd()) {
    ++Script.cursor;  // over the keyword letter
    if (!ControlAtEnd() && ControlByte() == '=') {
      ++Script.cursor;
      return 1;
    }
  }
  TakeErrorExcerpt(Script.cursor < Script.size ? Script.cursor : Script.size, ScriptBuffer);
  snprintf(MessageBuffer, sizeof MessageBuffer, kEqualsExpectedMessage, ScriptBuffer);
  ShowSetupMessage(MessageBuffer);
  if (SyntaxErrorReport != nullptr) SyntaxErrorReport();
  return 0;
}

int ReadRestOfLine(char* buffer, size_t size) {
  size_t n = 0;
  while (!ControlAtEnd() && !ControlIsBreak(ControlByte())) {
    if (n + 1 < size) buffer[n++] = static_cast<char>(ControlByte());  // the rest is cut off
    ++Script.cursor;
  }
  if (size > 0) buffer[n] = 0;
  return SkipToNextLine();
}

int VerifyControlChecksum(void) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint32_t a = ControlChecksum(Script.text, Script.size);
  int verified = 1;
  for (int k = 0; k < 8; ++k) {
    char expected = kDigits[(a >> (28 - 4 * k)) & 15];
    if (Script.size < 9 || Script.text[1 + k] != static_cast<unsigned char>(expected)) {
      Script.size = 0;
      verified = 0;
      break;
    }
  }
  Script.cursor = 0;
  return verified;
}

int ScanProductSections(void) {
  Script.cursor = 0;
  Outcome.offered = 0;
  Outcome.listed = 0;
  while (SkipBlanksAndComments()) {
    uint32_t start = Script.cursor;
    int k = ControlUpper(ControlByte());
    if (k != 'S' && k != 'L') {
      SkipToNextLine();
      continue;
    }
    int x = start + 1 < Script.size ? Script.text[start + 1] : -1;
    int y = start + 2 < Script.size ? Script.text[start + 2] : -1;
    Script.cursor = start + 2 < Script.size ? start + 2 : Script.size;
    if (!ExpectEquals()) return 0;
    uint32_t namePosition = Script.cursor;
    char name[kPathSize];
    ReadRestOfLine(name, sizeof name);
    uint32_t resume = Script.cursor;
    int found = ControlSectionHasArchive();
    if (found < 0) return 0;
    Script.cursor = resume;
    if (!found) continue;
    int vx = ControlCodeValue(x);
    int vy = ControlCodeValue(y);
    if (vx < 0 || vy < 0) continue;
    int slot = 32 * vx + vy;
    if (slot >= kProductSlots) continue;  // the table has 64 places per kind
    int kind = k == 'L' ? kKindL : kKindS;
    ProductSectionTable[kind][slot] = namePosition;
    ++Outcome.offered;
    if (ProductReport != nullptr) ProductReport(kind, slot, name);
  }
  Script.cursor = 0;
  Outcome.listed = 1;
  return 1;
}
