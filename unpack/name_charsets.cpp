// Name character sets: decides whether a member name is in the OEM code page (converted to
// ANSI), already ANSI, or UTF-8 (general-purpose bit 11, or a Unicode Path extra field), and
// turns UTF-8 names into ASCII text with every other character written as an escape.
#include <cstdio>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

namespace {

constexpr uint16_t kUnicodePathId = 0x7075;
constexpr uint32_t kUnicodePathHead = 5;  // version byte and the name's CRC-32

uint16_t Charset16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Charset32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Decodes one UTF-8 sequence at *p (which advances): false when it is not valid.
bool CharsetDecode(const unsigned char** p, uint32_t* codePoint) {
  const unsigned char lead = *(*p)++;
  if (lead < 0x80) {
    *codePoint = lead;
    return true;
  }
  int length;
  if (lead >= 0xC0 && lead <= 0xDF) length = 2;
  else if (lead >= 0xC0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xC0 && lead <= 0xF7) length = 4;
  else if (lead >= 0xC0 && lead <= 0xFB) length = 5;
  else if (lead >= 0xC0 && lead <= 0xFD) length = 6;
  else return false;
  uint32_t value = lead & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) {
    const unsigned char c = **p;
    if (c < 0x80 || c > 0xBF) return false;
    value = (value << 6) | (c & 0x3F);
    ++*p;
  }
  *codePoint = value;
  return true;
}

}  // namespace

// Converts a name from the OEM code page to ANSI in place when the archive's host wrote
// OEM names: DOS/FAT hosts (except the versions 2.5 and 2.6 that kept ANSI for names from
// the local header or with Unix attributes), OS/2 HPFS, and NTFS at version 5.0.
void ApplyOemRule(const MemberInfo* m, char* name, bool fromLocalHeader) {
  if (m == nullptr) return;
  const unsigned host = m->hostSystem, version = m->hostVersion;
  const bool keptAnsi = (fromLocalHeader || m->unixAttributes) && (version == 25 || version == 26);
  const bool convert = (host == 0 && !keptAnsi) || host == 6 || (host == 11 && version == 50);
  if (convert) OemToCharA(name, name);
}

// Whether the whole text decodes as UTF-8 (sequences of up to six bytes are accepted).
bool Utf8IsValid(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t codePoint;
  while (*p) {
    if (!CharsetDecode(&p, &codePoint)) return false;
  }
  return true;
}

int EscapeCodePoint(uint32_t c, char* out) {
  if (c <= 0xFFFF) return snprintf(out, 11, "#U%04x", static_cast<unsigned>(c));
  if (c <= 0xFFFFFF) {
    return snprintf(out, 11, "#L%02x%02x%02x", static_cast<unsigned>(c >> 16),
                    static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>(c & 0xFF));
  }
  return snprintf(out, 11, "#L%02x%02x%02x%02x", static_cast<unsigned>(c >> 24),
                  static_cast<unsigned>((c >> 16) & 0xFF), static_cast<unsigned>((c >> 8) & 0xFF),
                  static_cast<unsigned>(c & 0xFF));
}

bool Utf8ToLocal(const char* text, char* out, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  while (*p) {
    uint32_t c;
    if (!CharsetDecode(&p, &c)) break;
    char piece[12];
    int length = 1;
    if (c < 128) {
      piece[0] = static_cast<char>(c);
    } else {
      length = EscapeCodePoint(c, piece);
    }
    for (int k = 0; k < length; ++k) {
      if (n + 1 >= size) {
        out[n] = '\0';
        return true;
      }
      out[n++] = piece[k];
    }
  }
  out[n] = '\0';
  return false;
}

// Walks the extra field's blocks (id, size, data), never past length: a block that claims
// more than is left ends the walk. A Unicode Path block counts only when its version is 0
// or 1 and its CRC-32 matches the name as stored; the last good one wins, and a bad one
// ends the walk with *status 2. The name returned is the caller's to EngineFree.
char* ReadUnicodePathField(const uint32_t* crcTable, const char* fullName, const unsigned char* extra,
                           uint32_t length, int* status) {
  *status = 0;
  char* accepted = nullptr;
  uint32_t i = 0;
  while (extra != nullptr && length - i >= 4) {
    const uint16_t id = Charset16(extra + i);
    const uint32_t size = Charset16(extra + i + 2);
    if (size > length - i - 4) break;
    if (id == kUnicodePathId) {
      const unsigned char* block = extra + i + 4;
      const uint32_t nameCrc = UpdateCrc32(crcTable, 0, reinterpret_cast<const unsigned char*>(fullName), strlen(fullName));
      // A block too short for its version and CRC fails its checks like a bad one.
      if (size < kUnicodePathHead || block[0] > 1 || Charset32(block + 1) != nameCrc) {
        *status = 2;
        break;
      }
      const uint32_t nameLength = size - kUnicodePathHead;
      char* text = static_cast<char*>(EngineAlloc(nameLength + 1));
      if (text != nullptr) {
        memcpy(text, block + kUnicodePathHead, nameLength);
        text[nameLength] = '\0';
        EngineFree(accepted);
        accepted = text;
      }
    }
    i += 4 + size;
  }
  return accepted;
}

// Replaces memberName with the member's Unicode name written as local text, when it has
// one: the stored name when flagged UTF-8, else a good Unicode Path block. A name that is
// not valid UTF-8 stays as the OEM rule left it. kUnpackRemark when the local text was cut
// to fit memberName, else kUnpackOk.
int SelectUnicodeName(EngineState& e, const unsigned char* extra, uint32_t length) {
  const char* fullName = e.fullName != nullptr ? e.fullName : "";
  char* owned = nullptr;
  const char* unicode = fullName;
  if (!e.current->utf8Name) {
    int status = 0;
    owned = ReadUnicodePathField(e.crcTable, fullName, extra, length, &status);
    if (owned == nullptr) return kUnpackOk;
    if (owned[0] != '\0') unicode = owned;
  }
  int result = kUnpackOk;
  if (Utf8IsValid(unicode)) {
    result = Utf8ToLocal(unicode, e.memberName, kMemberNameSize) ? kUnpackRemark : kUnpackOk;
  }
  EngineFree(owned);
  return result;
}
