// Wine's registry files as the store's second back end: system.reg holds
// HKEY_LOCAL_MACHINE and user.reg HKEY_CURRENT_USER of a Wine prefix.
//
// The form, as Wine writes it: a "WINE REGISTRY Version 2" line, comment (";;") and option
// ("#arch=") lines, then one section per key: "[Path\\With\\Escaped\\Backslashes] <seconds>",
// a "#time=<FILETIME in hex>" line, other option lines ("#link", "#class=..."), and one line
// per value: "name"= or @= followed by "text" (REG_SZ), str(n):"text" (another string type),
// dword:xxxxxxxx, hex:bb,bb (REG_BINARY) or hex(n):bb,bb, long hex lists continued with a
// trailing backslash and two spaces. Texts are UTF-16 with C-style escapes: \\ \" \a \b \e
// \f \n \r \t \v, octal \ooo (three digits when an octal digit follows) and \xhhhh (four
// digits when a hex digit follows); key names escape [ and ] too. The final NUL of a
// string is implied. Sections are separated by a blank line.
//
// The program sees names and string data in the ANSI code page (1252), as the A calls do;
// a character without an ANSI form reads as '?'. That is only what the program sees: a
// section the program does not change is written back exactly as read, and in a changed
// section every line of a value it did not set stays as it was. A value whose name has no
// ANSI form is not seen at all (two such names could read alike): its lines are kept as
// they are. A key named by two sections is one key to Wine, which reads them in turn, the
// later values winning: the program sees the values of both, and a change is written into
// the last one, which Wine reads last.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32_registry.h"

namespace {

constexpr char kWineHeaderLine[] = "WINE REGISTRY Version 2";
constexpr size_t kWineHexLineWidth = 76;  // a hex list is continued past this column
constexpr int64_t kFileTimeUnixEpoch = 11644473600LL;  // seconds from 1601 to 1970
constexpr uint32_t kReplacement = '?';
constexpr DWORD kRegMultiSz = 7;  // REG_MULTI_SZ

using Units = std::u16string;

bool WineIsBlankLine(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

std::string_view WineTrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int WineHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One UTF-8 sequence at s[*at] (a byte that starts none stands for itself, as Latin-1).
char32_t WineDecodeUtf8(std::string_view s, size_t* at) {
  unsigned char b = static_cast<unsigned char>(s[*at]);
  size_t more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
  if (more == 0 || *at + more >= s.size()) {
    ++*at;
    return b;
  }
  char32_t c = b & (0x3F >> more);
  for (size_t i = 1; i <= more; ++i) {
    unsigned char n = static_cast<unsigned char>(s[*at + i]);
    if ((n & 0xC0) != 0x80) {
      ++*at;
      return b;
    }
    c = (c << 6) | (n & 0x3F);
  }
  *at += more + 1;
  return c;
}

void WinePushUnit(Units* out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

// Reads escaped text from s[*at] up to the unescaped byte close (not included); *at ends on
// close. False when the line ends first.
bool WineUnescape(std::string_view s, size_t* at, char close, Units* out) {
  out->clear();
  size_t i = *at;
  while (i < s.size()) {
    char c = s[i];
    if (c == close) {
      *at = i;
      return true;
    }
    if (c != '\\') {
      WinePushUnit(out, WineDecodeUtf8(s, &i));
      continue;
    }
    if (++i >= s.size()) return false;
    c = s[i++];
    switch (c) {
      case 'a': out->push_back(7); break;
      case 'b': out->push_back(8); break;
      case 'e': out->push_back(27); break;
      case 'f': out->push_back(12); break;
      case 'n': out->push_back(10); break;
      case 'r': out->push_back(13); break;
      case 't': out->push_back(9); break;
      case 'v': out->push_back(11); break;
      case 'x': {
        unsigned v = 0;
        int n = 0;
        while (n < 4 && i < s.size() && WineHexDigit(s[i]) >= 0) v = v * 16 + static_cast<unsigned>(WineHexDigit(s[i++])), ++n;
        if (n == 0) out->push_back('x');
        else out->push_back(static_cast<char16_t>(v));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = static_cast<unsigned>(c - '0');
          for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n) v = v * 8 + static_cast<unsigned>(s[i++] - '0');
          out->push_back(static_cast<char16_t>(v & 0xFFFF));
        } else {
          --i;
          WinePushUnit(out, WineDecodeUtf8(s, &i));
        }
    }
  }
  return false;
}

// Escapes UTF-16 text; quote is the byte escaped besides the backslash (" for texts, 0 for
// key names, which escape [ and ] instead).
std::string WineEscape(const Units& text, bool keyName) {
  std::string out;
  out.reserve(text.size() + 2);
  char buf[16];
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case 7: out += "\\a"; continue;
      case 8: out += "\\b"; continue;
      case 9: out += "\\t"; continue;
      case 10: out += "\\n"; continue;
      case 11: out += "\\v"; continue;
      case 12: out += "\\f"; continue;
      case 13: out += "\\r"; continue;
      case 27: out += "\\e"; continue;
      default: break;
    }
    if ((c == '"' && !keyName) || ((c == '[' || c == ']') && keyName)) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      bool octalNext = next >= '0' && next <= '7';
      snprintf(buf, sizeof buf, octalNext ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      bool hexNext = next < 0x80 && WineHexDigit(static_cast<char>(next)) >= 0;
      snprintf(buf, sizeof buf, hexNext ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

Units WineUnitsFromAnsi(const std::string& ansi) {
  Units out;
  out.reserve(ansi.size());
  for (unsigned char b : ansi) out.push_back(static_cast<char16_t>(host::Cp1252ToUnicode(b)));
  return out;
}

std::string WineAnsiFromUnits(const Units& units) {
  std::string out;
  out.reserve(units.size());
  for (char16_t u : units) {
    int b = u < 0x80 ? u : host::UnicodeToCp1252(u);
    out.push_back(static_cast<char>(b < 0 ? kReplacement : b));
  }
  return out;
}

bool WineIsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == kRegMultiSz; }

// ---- values ----

// One value as parsed from its line(s).
struct WineValue {
  std::string name;  // ANSI; "" for @
  bool opaque = false;  // a form not known here, or a name without ANSI form: kept, never read
  bool foreign = false;  // the name has a character without an ANSI form
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // as the A calls see it
};

// The lines of one file.
struct WineLines {
  std::vector<std::string_view> lines;
  std::string reason;
  size_t errorLine = 0;  // 0-based index of the failing line
};

// The lines of text without their line feeds. The vector is sized first: grown by doubling,
// a big file's lines would be copied about twice over into memory touched for the first time.
std::vector<std::string_view> WineSplit(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool WineParseHexNumber(std::string_view s, uint32_t* v) {
  if (s.empty() || s.size() > 8) return false;
  *v = 0;
  for (char c : s) {
    if (WineHexDigit(c) < 0) return false;
    *v = *v * 16 + static_cast<uint32_t>(WineHexDigit(c));
  }
  return true;
}

bool WineParseHexList(std::string_view list, std::vector<BYTE>* data) {
  data->clear();
  size_t at = 0;
  auto blank = [&] { while (at < list.size() && (list[at] == ' ' || list[at] == '\t' || list[at] == '\r')) ++at; };
  blank();
  if (at == list.size()) return true;
  while (true) {
    blank();
    int hi = at < list.size() ? WineHexDigit(list[at]) : -1;
    if (hi < 0) return false;
    int value = hi;
    ++at;
    if (at < list.size() && WineHexDigit(list[at]) >= 0) value = value * 16 + WineHexDigit(list[at++]);
    data->push_back(static_cast<BYTE>(value));
    blank();
    if (at == list.size()) return true;
    if (list[at++] != ',') return false;
  }
}

// The value name at the start of line (quoted, or @ for the default value) and the '='
// after it; *at ends just past the '='. False with w->reason when they are damaged.
bool WineParseValueName(WineLines* w, std::string_view line, size_t* at, WineValue* v) {
  Units units;
  *at = 1;
  v->foreign = false;
  if (line[0] == '@') {
    v->name.clear();
  } else {
    if (!WineUnescape(line, at, '"', &units)) {
      w->reason = "a value name has no closing quote";
      return false;
    }
    v->name = WineAnsiFromUnits(units);
    v->foreign = WineUnitsFromAnsi(v->name) != units;
    ++*at;
  }
  if (*at >= line.size() || line[*at] != '=') {
    w->reason = "a value name must be followed by =";
    return false;
  }
  ++*at;
  return true;
}

// Data in quotes, "text" or str(<type>):"text", taking the whole rest of the line. A string
// type's text is kept as ANSI; another type's as its UTF-16 units.
bool WineParseQuotedData(WineLines* w, std::string_view data, DWORD type, WineValue* v) {
  Units units;
  size_t q = 1;
  if (!WineUnescape(data, &q, '"', &units) || q + 1 != data.size()) {
    w->reason = "a quoted text must end with the line";
    return false;
  }
  v->type = type;
  units.push_back(0);
  if (WineIsStringType(type)) {
    std::string ansi = WineAnsiFromUnits(units);
    v->data.assign(ansi.begin(), ansi.end());
  } else {
    for (char16_t u : units) v->data.push_back(static_cast<BYTE>(u)), v->data.push_back(static_cast<BYTE>(u >> 8));
  }
  return true;
}

// The data of lines[*i] with its continuation lines (those after a line ending in '\'),
// without the backslashes and the next lines' leading blanks; *i ends on the last line.
bool WineJoinContinued(WineLines* w, std::string_view data, size_t* i, std::string* joined) {
  joined->assign(data);
  while (!joined->empty() && joined->back() == '\\') {
    joined->pop_back();
    if (*i + 1 >= w->lines.size()) {
      w->reason = "the last value is continued past the end of the file";
      return false;
    }
    std::string_view next = WineTrimEnd(w->lines[++*i]);
    while (!next.empty() && (next[0] == ' ' || next[0] == '\t')) next.remove_prefix(1);
    *joined += next;
  }
  return true;
}

// hex:<bytes> (REG_BINARY) or hex(<type>):<bytes>, joined from its lines. A string type's
// UTF-16 bytes are kept as ANSI, as the A calls see them.
bool WineParseHexData(WineLines* w, std::string_view h, WineValue* v) {
  size_t colon = 3;
  DWORD type = REG_BINARY;
  if (h.size() > 3 && h[3] == '(') {
    size_t close = h.find(')');
    uint32_t n = 0;
    if (close == std::string_view::npos || !WineParseHexNumber(h.substr(4, close - 4), &n)) {
      w->reason = "hex( must be followed by a hex type number and )";
      return false;
    }
    type = n;
    colon = close + 1;
  }
  if (colon >= h.size() || h[colon] != ':' || !WineParseHexList(h.substr(colon + 1), &v->data)) {
    w->reason = "a hex list must be bytes of two hex digits separated by commas";
    return false;
  }
  v->type = type;
  if (WineIsStringType(type)) {
    Units text;
    for (size_t k = 0; k + 1 < v->data.size(); k += 2) text.push_back(static_cast<char16_t>(v->data[k] | (v->data[k + 1] << 8)));
    std::string ansi = WineAnsiFromUnits(text);
    v->data.assign(ansi.begin(), ansi.end());
  }
  return true;
}

// Parses the value starting at lines[*i] (and its continuation lines); *i ends on its last
// line. False with w->reason when it is damaged. Forms other than quoted text, dword: and
// hex are not known here; they are kept as they stand (opaque), continuation lines and all.
bool WineParseValueForm(WineLines* w, size_t* i, WineValue* v) {
  std::string_view line = WineTrimEnd(w->lines[*i]);
  size_t at = 0;
  if (!WineParseValueName(w, line, &at, v)) return false;
  std::string_view data = line.substr(at);
  v->opaque = false;
  v->data.clear();
  if (data.compare(0, 4, "str(") == 0) {
    size_t close = data.find(')');
    uint32_t n = 0;
    if (close == std::string_view::npos || !WineParseHexNumber(data.substr(4, close - 4), &n) ||
        data.compare(close, 3, "):\"") != 0) {
      w->reason = "str( must be followed by a hex type number, ): and a quoted text";
      return false;
    }
    return WineParseQuotedData(w, data.substr(close + 2), n, v);
  }
  if (!data.empty() && data[0] == '"') return WineParseQuotedData(w, data, REG_SZ, v);
  if (data.compare(0, 6, "dword:") == 0) {
    uint32_t d = 0;
    if (!WineParseHexNumber(data.substr(6), &d)) {
      w->reason = "dword: must be followed by one to eight hex digits";
      return false;
    }
    v->type = REG_DWORD;
    v->data = {BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)};
    return true;
  }
  std::string joined;
  if (!WineJoinContinued(w, data, i, &joined)) return false;
  if (data.compare(0, 3, "hex") != 0) {
    v->opaque = true;
    return true;
  }
  return WineParseHexData(w, joined, v);
}

// As WineParseValueForm; a value whose name has no ANSI form is kept unread.
bool WineParseValue(WineLines* w, size_t* i, WineValue* v) {
  if (!WineParseValueForm(w, i, v)) return false;
  if (v->foreign) v->opaque = true;
  return true;
}

std::string WineFormatHex(std::string line, const std::vector<BYTE>& bytes) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool last = i + 1 == bytes.size();
    snprintf(buf, sizeof buf, last ? "%02x" : "%02x,", bytes[i]);
    line += buf;
    if (!last && line.size() > kWineHexLineWidth) {
      out += line + "\\\n";
      line = "  ";
    }
  }
  return out + line + "\n";
}

// The line(s) of one value in Wine's form.
std::string WineFormatValue(const RegistryValue& v) {
  std::string line = v.name.empty() ? "@=" : "\"" + WineEscape(WineUnitsFromAnsi(v.name), false) + "\"=";
  char buf[24];
  if (WineIsStringType(v.type)) {
    Units text = WineUnitsFromAnsi(std::string(v.data.begin(), v.data.end()));
    if (!text.empty() && text.back() == 0) {
      text.pop_back();
      if (v.type != REG_SZ) snprintf(buf, sizeof buf, "str(%x):", v.type), line += buf;
      return line + "\"" + WineEscape(text, false) + "\"\n";
    }
    std::vector<BYTE> bytes;
    for (char16_t u : text) bytes.push_back(static_cast<BYTE>(u)), bytes.push_back(static_cast<BYTE>(u >> 8));
    snprintf(buf, sizeof buf, "hex(%x):", v.type);
    return WineFormatHex(line + buf, bytes);
  }
  if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (uint32_t(v.data[3]) << 24);
    snprintf(buf, sizeof buf, "dword:%08x\n", d);
    return line + buf;
  }
  if (v.type == REG_BINARY) return WineFormatHex(line + "hex:", v.data);
  snprintf(buf, sizeof buf, "hex(%x):", v.type);
  return WineFormatHex(line + buf, v.data);
}

// ---- keys ----

// Parses a [key] line: the key's path below the root (ANSI, single backslashes) and where
// its closing bracket is.
bool WineParseKeyLine(std::string_view line, std::string* path, size_t* close, std::string* reason) {
  size_t at = 1;
  Units units;
  if (!WineUnescape(line, &at, ']', &units)) {
    *reason = "a [key] line has no closing ]";
    return false;
  }
  *close = at;
  *path = WineAnsiFromUnits(units);
  if (path->empty()) {
    *reason = "a key has an empty name";
    return false;
  }
  size_t start = 0;
  while (start <= path->size()) {
    size_t end = path->find('\\', start);
    if (end == std::string::npos) end = path->size();
    if (end == start || end - start > 255) {
      *reason = "a key has an empty or overlong name";
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string WineTimes(int64_t now, bool keyLine) {
  char buf[40];
  if (keyLine) snprintf(buf, sizeof buf, "%lld", static_cast<long long>(now));
  else snprintf(buf, sizeof buf, "#time=%llx", static_cast<unsigned long long>((now + kFileTimeUnixEpoch) * 10000000LL));
  return buf;
}

// A section for a key the file does not name yet.
std::string WineNewSection(const RegistryKey& key, size_t rootLength, int64_t now) {
  std::string below = key.path.substr(rootLength + 1);
  std::string out = "[";
  size_t start = 0;
  while (start <= below.size()) {
    size_t end = below.find('\\', start);
    if (end == std::string::npos) end = below.size();
    if (start > 0) out += "\\\\";
    out += WineEscape(WineUnitsFromAnsi(below.substr(start, end - start)), true);
    start = end + 1;
  }
  out += "] " + WineTimes(now, true) + "\n" + WineTimes(now, false) + "\n";
  for (const RegistryValue& v : key.values) out += WineFormatValue(v);
  return out + "\n";
}

// The section of a changed key: its [key] line and #time with the time now, the lines of
// values it did not change as they were, changed values in their place, deleted ones gone,
// new ones after the last value; option, comment and blank lines kept.
std::string WineChangedSection(const RegistryKey& key, int64_t now) {
  WineLines w;
  w.lines = WineSplit(key.section);
  assert(!w.lines.empty() && w.lines[0].size() > 0 && w.lines[0][0] == '[');
  std::string path, reason;
  size_t close = 0;
  bool ok = WineParseKeyLine(w.lines[0], &path, &close, &reason);
  assert(ok);
  (void)ok;
  std::string out(w.lines[0].substr(0, close + 1));
  out += " " + WineTimes(now, true) + "\n";
  size_t afterTime = out.size();
  bool timeWritten = false;
  size_t insertAt = out.size();
  std::unordered_set<std::string> emitted;
  for (size_t i = 1; i < w.lines.size(); ++i) {
    std::string_view line = w.lines[i];
    size_t first = i;
    if (line.compare(0, 6, "#time=") == 0) {
      out += WineTimes(now, false) + "\n";
      timeWritten = true;
      insertAt = out.size();
    } else if (!line.empty() && (line[0] == '"' || line[0] == '@')) {
      WineValue parsed;
      ok = WineParseValue(&w, &i, &parsed);
      assert(ok);
      std::string folded = RegistryFold(parsed.name);
      const RegistryValue* current = parsed.foreign ? nullptr : RegistryFindValue(key, parsed.name);
      if (current != nullptr && emitted.insert(folded).second) {
        bool same = !parsed.opaque && parsed.type == current->type && parsed.data == current->data;
        if (same) {
          for (size_t k = first; k <= i; ++k) out += std::string(w.lines[k]) + "\n";
        } else {
          out += WineFormatValue(*current);
        }
      } else if (current == nullptr && parsed.opaque) {
        for (size_t k = first; k <= i; ++k) out += std::string(w.lines[k]) + "\n";
      }
      insertAt = out.size();
    } else {
      out += std::string(line) + "\n";
      if (!line.empty() && line[0] == '#') insertAt = out.size();
    }
  }
  std::string added;
  for (const RegistryValue& v : key.values)
    if (emitted.count(RegistryFold(v.name)) == 0) added += WineFormatValue(v);
  if (!timeWritten) {
    std::string t = WineTimes(now, false) + "\n";
    out.insert(afterTime, t);
    insertAt += t.size();
  }
  out.insert(insertAt, added);
  // The section ends as the read one did: without a line break when the file did.
  if (!key.section.empty() && key.section.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

// Sizes the tree for the sections from lines[first] on and as many ancestors again (a few
// more for the roots' children), so that loading a big file neither rehashes the index nor
// moves the keys as they are added: each of those touches every key made so far.
void WineReserveKeys(const WineLines& w, size_t first, RegistryTree* tree) {
  constexpr size_t kWineReserveSlack = 64;
  size_t sections = 0;
  for (size_t i = first; i < w.lines.size(); ++i) sections += !w.lines[i].empty() && w.lines[i][0] == '[';
  const size_t expected = tree->keys.size() + 2 * sections + kWineReserveSlack;
  tree->keys.reserve(expected);
  tree->index.reserve(expected);
}

// Case folded as the registry compares names (ASCII and Latin-1 letters).
Units WineFoldUnits(Units units) {
  for (char16_t& u : units)
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) u = static_cast<char16_t>(u - 32);
  return units;
}

// True when the [key] lines that begin section and line name one key, ignoring case: Wine
// reads both sections into it.
bool WineSameKeyLine(std::string_view section, std::string_view line) {
  Units a, b;
  size_t at = 1, bt = 1;
  if (!WineUnescape(section.substr(0, section.find('\n')), &at, ']', &a) || !WineUnescape(line, &bt, ']', &b))
    return false;
  return WineFoldUnits(a) == WineFoldUnits(b);
}

// A second section of the key at full: the earlier section stays in its place under a path
// no call can name (full, kRegistryDuplicateMark and a number), which goes with the key when
// the key is removed; the key keeps the values read so far, as Wine does, and takes the new
// section, so a change is written where Wine reads it last. Returns the key.
RegistryKey* WineTakeOverSection(RegistryTree* tree, const std::string& full) {
  std::string hidden;
  for (int n = 1; hidden.empty() || RegistryFindKey(*tree, hidden) != nullptr; ++n)
    hidden = full + kRegistryDuplicateMark + std::to_string(n);
  RegistryKey* earlier = RegistryAddKey(*tree, hidden, nullptr);
  RegistryKey* key = RegistryFindKey(*tree, full);
  earlier->section = std::move(key->section);
  earlier->order = key->order;
  key->section.clear();
  return key;
}

}  // namespace

const char* RegistryWineRoot(int slot) {
  return slot == kWineSystem ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

const char* RegistryWineFileName(int slot) { return slot == kWineSystem ? "system.reg" : "user.reg"; }

bool RegistryWineParse(const std::string& text, int slot, RegistryTree* tree, int* errorLine,
                       std::string* reason) {
  assert(slot == kWineSystem || slot == kWineUser);
  WineLines w;
  w.lines = WineSplit(text);
  const std::string root = RegistryWineRoot(slot);
  RegistryWineFile& file = tree->wine[slot];
  auto fail = [&](size_t line, const std::string& why) {
    *errorLine = static_cast<int>(line) + 1;
    *reason = why;
    return false;
  };
  if (w.lines.empty() || WineTrimEnd(w.lines[0]) != kWineHeaderLine)
    return fail(0, std::string("the first line is not ") + kWineHeaderLine);
  size_t i = 1;
  for (; i < w.lines.size(); ++i) {
    std::string_view line = w.lines[i];
    if (!line.empty() && line[0] == '[') break;
    if (!WineIsBlankLine(line) && line[0] != ';' && line[0] != '#')
      return fail(i, "a line before the first [key] is neither an option nor a comment");
  }
  size_t headerEnd = i < w.lines.size() ? static_cast<size_t>(w.lines[i].data() - text.data()) : text.size();
  WineReserveKeys(w, i, tree);
  file.present = true;
  file.header = text.substr(0, headerEnd);
  RegistryKey* key = nullptr;
  size_t sectionStart = 0;
  auto finishSection = [&](size_t end) {
    if (key != nullptr) key->section = text.substr(sectionStart, end - sectionStart);
  };
  for (; i < w.lines.size(); ++i) {
    std::string_view line = w.lines[i];
    size_t offset = static_cast<size_t>(line.data() - text.data());
    if (!line.empty() && line[0] == '[') {
      finishSection(offset);
      std::string path;
      size_t close = 0;
      if (!WineParseKeyLine(WineTrimEnd(line), &path, &close, reason)) return fail(i, *reason);
      bool created = false;
      std::string full = root + "\\" + path;
      key = RegistryAddKey(*tree, full, &created);
      if (!key->section.empty() && WineSameKeyLine(key->section, line)) key = WineTakeOverSection(tree, full);
      // Names that differ only in characters without an ANSI form read the same: the later
      // key gets a path no call can name, and its section stays where it is.
      for (int n = 1; !key->section.empty(); ++n)
        key = RegistryAddKey(*tree, full + "\x01" + std::to_string(n), &created);
      key->order = tree->nextOrder++;
      key->section = "[";  // set in full when the section ends
      sectionStart = offset;
      continue;
    }
    if (WineIsBlankLine(line) || line[0] == '#' || line[0] == ';') continue;
    if (line[0] != '"' && line[0] != '@')
      return fail(i, "the line is neither a [key], a value, an option nor a comment");
    if (key == nullptr) return fail(i, "a value line comes before any [key] line");
    WineValue v;
    size_t first = i;
    if (!WineParseValue(&w, &i, &v)) return fail(first, w.reason);
    if (v.opaque) continue;
    RegistryValue* old = RegistryFindValue(*key, v.name);
    if (old) old->type = v.type, old->data = std::move(v.data);
    else key->values.push_back(RegistryValue{std::move(v.name), v.type, std::move(v.data)});
  }
  finishSection(text.size());
  return true;
}

std::string RegistryWineFormat(RegistryTree& tree, int slot, int64_t now) {
  assert(slot == kWineSystem || slot == kWineUser);
  const std::string root = RegistryWineRoot(slot);
  RegistryWineFile& file = tree.wine[slot];
  std::string out = file.header;
  if (!file.present) {
    std::string arch = "win32";
    const std::string& system = tree.wine[kWineSystem].header;
    size_t at = system.find("\n#arch=");
    if (at != std::string::npos) arch = system.substr(at + 7, system.find('\n', at + 7) - at - 7);
    out = std::string(kWineHeaderLine) + "\n;; All keys relative to " +
          (slot == kWineSystem ? "REGISTRY\\\\Machine" : "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000") +
          "\n\n#arch=" + arch + "\n\n";
  }
  std::vector<std::pair<uint64_t, RegistryKey*>> keys;
  keys.reserve(tree.keys.size());
  size_t sectionBytes = 0;
  for (RegistryKey& key : tree.keys) {
    if (key.path.size() <= root.size() || key.path.compare(0, root.size(), root) != 0 ||
        key.path[root.size()] != '\\')
      continue;
    if (key.section.empty() && key.values.empty() && key.subkeys > 0) continue;
    keys.emplace_back(key.order, &key);
    sectionBytes += key.section.size();
  }
  std::sort(keys.begin(), keys.end());
  out.reserve(out.size() + sectionBytes + sectionBytes / 64);  // room for a few new sections
  // Line breaks added between sections belong to the text before them, as a parse of the
  // output reads it: to the section it ends (or the header), so that the next save, from
  // the tree or from the file, writes the same bytes.
  RegistryKey* previous = nullptr;  // the key whose section out ends with; null: the header
  auto separate = [&](const char* gap) {
    out += gap;
    if (previous != nullptr) previous->section += gap;
  };
  size_t headerEnd = std::string::npos;
  for (auto& [order, key] : keys) {
    // A file's last line may lack its line break; once a section follows it, it gets one,
    // and the blank line Wine puts between sections. Nothing else of it changes.
    if (!out.empty() && out.back() != '\n') separate("\n\n");
    if (key->section.empty() || key->changed) {
      std::string section = key->section.empty() ? WineNewSection(*key, root.size(), now) : WineChangedSection(*key, now);
      // A section written anew starts after a blank line, as Wine separates them.
      if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") != 0) separate("\n");
      key->section = std::move(section);
    }
    if (headerEnd == std::string::npos) headerEnd = out.size();
    out += key->section;
    previous = key;
  }
  file.header = out.substr(0, headerEnd == std::string::npos ? out.size() : headerEnd);
  file.present = true;
  file.changed = false;
  return out;
}
