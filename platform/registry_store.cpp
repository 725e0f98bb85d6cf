// The registry store: the registry tree in memory, its REGEDIT4 text form, and the file
// <prefix>/registry.reg that holds it, read and replaced atomically under an advisory lock.
// The advapi32 calls on top of it are in registry.cpp.
//
// The file is ANSI text (code page 1252), as REGEDIT4 files are: a "REGEDIT4" line, then one
// [ROOT\path] section per key and one line per value: "Name"="text" (REG_SZ, with \\ and \"
// escapes), @=... for the default value, dword:xxxxxxxx, hex:bb,bb (REG_BINARY), hex(2):bb
// (REG_EXPAND_SZ: the ANSI bytes with their NUL) and hex(n):bb for anything else, long hex
// lists continued with a trailing backslash. Lines starting with ";" are comments.
#include "platform/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host.h"
#include "platform/win32_registry.h"

namespace {

constexpr size_t kRegistryKeyNameMax = 255;  // characters in one key name component
constexpr size_t kRegistryHexLineWidth = 76;  // where a long hex list is continued
const char* const kRegistryRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                      "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

uint64_t RegistryStamps = 0;  // the last RegistryTree::stamp given

// Upper case of a code page 1252 byte, as the registry compares names.
unsigned char RegistryUpper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

// Sort key of a path: folded, with the separator below every other byte so that a key
// sorts right before its subkeys.
std::string RegistrySortKey(const std::string& path) {
  std::string out(path);
  for (char& c : out) c = c == '\\' ? '\x01' : static_cast<char>(RegistryUpper(c));
  return out;
}

// True when path is ancestor itself, an earlier section of it, or lies below it.
bool RegistryIsWithin(const std::string& path, const std::string& ancestor) {
  if (path.size() < ancestor.size()) return false;
  if (!RegistryNamesEqual(path.substr(0, ancestor.size()), ancestor)) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\' ||
         path[ancestor.size()] == kRegistryDuplicateMark;
}

// Notes that a key below path's root changed, so that the Wine file holding it is written.
void RegistryMarkChanged(RegistryTree& tree, const std::string& path) {
  for (int slot = kWineSystem; slot <= kWineUser; ++slot) {
    const char* root = RegistryWineRoot(slot);
    size_t n = strlen(root);
    if (path.compare(0, n, root) == 0 && (path.size() == n || path[n] == '\\'))
      tree.wine[slot].changed = true;
  }
}

bool RegistryIsBlank(char c) { return c == ' ' || c == '\t'; }

std::string RegistryTrim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (RegistryIsBlank(s[b]) || s[b] == '\r')) ++b;
  while (e > b && (RegistryIsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool RegistryStartsWithNoCase(const std::string& s, size_t at, const char* word) {
  size_t n = strlen(word);
  if (s.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (RegistryUpper(static_cast<unsigned char>(s[at + i])) !=
        RegistryUpper(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

int RegistryHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key path as written in a section: a root and names, none empty or holding a control
// byte. Returns the path with the root's canonical spelling, or "" when it is not valid.
std::string RegistryCheckPath(const std::string& path) {
  size_t slash = path.find('\\');
  std::string root = RegistryRootName(path.substr(0, slash));
  if (root.empty()) return "";
  if (slash == std::string::npos) return root;
  std::string rest = path.substr(slash);  // "\a\b"
  size_t start = 1;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    if (end == start || end - start > kRegistryKeyNameMax) return "";
    for (size_t i = start; i < end; ++i)
      if (static_cast<unsigned char>(rest[i]) < 0x20) return "";
    start = end + 1;
  }
  return root + rest;
}

// ---- parsing ----

struct RegistryParser {
  std::vector<std::string> lines;
  size_t next = 0;     // index of the next unread line
  int lineNumber = 0;  // 1-based number of the line being parsed
  std::string reason;
};

// Reads a quoted string starting at s[at] == '"'; on success *end is just past the closing
// quote. Only \\ and \" are escapes.
bool RegistryParseQuoted(const std::string& s, size_t at, std::string* out, size_t* end,
                         std::string* reason) {
  out->clear();
  for (size_t i = at + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *end = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
        out->push_back(s[++i]);
        continue;
      }
      *reason = "a backslash inside quotes must be written \\\\ (or \\\" for a quote)";
      return false;
    }
    out->push_back(c);
  }
  *reason = "a quoted text has no closing quote";
  return false;
}

// Parses a comma-separated hex byte list ("01,ab, 3f").
bool RegistryParseHexList(const std::string& list, std::vector<BYTE>* data, std::string* reason) {
  data->clear();
  std::string t = RegistryTrim(list);
  if (t.empty()) return true;
  size_t at = 0;
  while (true) {
    while (at < t.size() && RegistryIsBlank(t[at])) ++at;
    int value = 0, digits = 0;
    while (at < t.size() && RegistryHexDigit(t[at]) >= 0 && digits < 3) {
      value = value * 16 + RegistryHexDigit(t[at++]);
      ++digits;
    }
    if (digits == 0 || digits > 2) {
      *reason = "a hex list must be bytes of two hex digits separated by commas";
      return false;
    }
    data->push_back(static_cast<BYTE>(value));
    while (at < t.size() && RegistryIsBlank(t[at])) ++at;
    if (at == t.size()) return true;
    if (t[at] != ',') {
      *reason = "a hex list must be bytes of two hex digits separated by commas";
      return false;
    }
    ++at;
  }
}

// Joins a hex value continued over several lines (each but the last ending in '\').
bool RegistryJoinContinued(RegistryParser& p, std::string* text) {
  while (!text->empty() && text->back() == '\\') {
    text->pop_back();
    if (p.next >= p.lines.size()) {
      p.reason = "the last value is continued past the end of the file";
      return false;
    }
    *text += RegistryTrim(p.lines[p.next++]);
  }
  return true;
}

// One to eight hex digits, the whole of text.
bool RegistryParseHexNumber(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 8) return false;
  *value = 0;
  for (char c : text) {
    if (RegistryHexDigit(c) < 0) return false;
    *value = *value * 16 + static_cast<uint32_t>(RegistryHexDigit(c));
  }
  return true;
}

// "text" with its escapes; the data is the text and a NUL.
bool RegistryParseString(RegistryParser& p, const std::string& text, DWORD* type,
                         std::vector<BYTE>* data) {
  std::string s;
  size_t end = 0;
  if (!RegistryParseQuoted(text, 0, &s, &end, &p.reason)) return false;
  if (!RegistryTrim(text.substr(end)).empty()) {
    p.reason = "unexpected text after a quoted value";
    return false;
  }
  *type = REG_SZ;
  data->assign(s.begin(), s.end());
  data->push_back(0);
  return true;
}

// dword:xxxxxxxx, stored little-endian.
bool RegistryParseDword(RegistryParser& p, const std::string& text, DWORD* type,
                        std::vector<BYTE>* data) {
  uint32_t v = 0;
  if (!RegistryParseHexNumber(RegistryTrim(text.substr(6)), &v)) {
    p.reason = "dword: must be followed by one to eight hex digits";
    return false;
  }
  *type = REG_DWORD;
  data->assign({BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)});
  return true;
}

// hex:bb,bb (REG_BINARY) or hex(n):bb,bb, possibly continued over several lines.
bool RegistryParseHex(RegistryParser& p, std::string text, DWORD* type, std::vector<BYTE>* data) {
  size_t at = 3;
  *type = REG_BINARY;
  if (at < text.size() && text[at] == '(') {
    size_t close = text.find(')', at);
    uint32_t n = 0;
    if (close == std::string::npos ||
        !RegistryParseHexNumber(text.substr(at + 1, close - at - 1), &n)) {
      p.reason = "hex( must be followed by a hex type number and )";
      return false;
    }
    *type = n;
    at = close + 1;
  }
  if (at >= text.size() || text[at] != ':') {
    p.reason = "hex must be followed by a colon";
    return false;
  }
  if (!RegistryJoinContinued(p, &text)) return false;
  return RegistryParseHexList(text.substr(at + 1), data, &p.reason);
}

// Parses what follows "=" on a value line into a type and data; *remove is set for "-".
bool RegistryParseData(RegistryParser& p, const std::string& text, DWORD* type,
                       std::vector<BYTE>* data, bool* remove) {
  *remove = text == "-";
  if (*remove) return true;
  if (!text.empty() && text[0] == '"') return RegistryParseString(p, text, type, data);
  if (RegistryStartsWithNoCase(text, 0, "dword:")) return RegistryParseDword(p, text, type, data);
  if (RegistryStartsWithNoCase(text, 0, "hex")) return RegistryParseHex(p, text, type, data);
  p.reason = "a value must be a quoted text, dword:, hex: or hex(n):";
  return false;
}

// One value line of the current key ("Name"=..., @=...).
bool RegistryParseValueLine(RegistryParser& p, const std::string& line, RegistryTree* tree,
                            long current) {
  if (current < 0) {
    p.reason = "a value line comes before any [key] line";
    return false;
  }
  std::string name;
  size_t at = 1;
  if (line[0] == '"' && !RegistryParseQuoted(line, 0, &name, &at, &p.reason)) return false;
  while (at < line.size() && RegistryIsBlank(line[at])) ++at;
  if (at >= line.size() || line[at] != '=') {
    p.reason = "a value name must be followed by =";
    return false;
  }
  ++at;
  while (at < line.size() && RegistryIsBlank(line[at])) ++at;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool remove = false;
  if (!RegistryParseData(p, line.substr(at), &type, &data, &remove)) return false;
  RegistryKey& key = tree->keys[static_cast<size_t>(current)];
  for (size_t i = 0; i < key.values.size(); ++i) {
    if (!RegistryNamesEqual(key.values[i].name, name)) continue;
    if (remove) key.values.erase(key.values.begin() + static_cast<long>(i));
    else key.values[i].type = type, key.values[i].data = data;
    return true;
  }
  if (!remove) key.values.push_back(RegistryValue{name, type, data});
  return true;
}

// One [key] or [-key] line; *current becomes the key's index (or -1 after a removal).
bool RegistryParseSection(RegistryParser& p, const std::string& line, RegistryTree* tree,
                          long* current) {
  if (line.size() < 2 || line.back() != ']') {
    p.reason = "a [key] line must end with ]";
    return false;
  }
  std::string inner = line.substr(1, line.size() - 2);
  bool remove = !inner.empty() && inner[0] == '-';
  std::string path = RegistryCheckPath(remove ? inner.substr(1) : inner);
  if (path.empty()) {
    p.reason = "a key must start with HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, "
               "HKEY_LOCAL_MACHINE or HKEY_USERS and have no empty names";
    return false;
  }
  if (remove) {
    if (path.find('\\') != std::string::npos) RegistryRemoveTree(*tree, path);
    *current = -1;
    return true;
  }
  RegistryAddKey(*tree, path, nullptr);
  const RegistryKey* key = RegistryFindKey(*tree, path);
  *current = key - tree->keys.data();
  return true;
}

void RegistryAddRoots(RegistryTree* tree) {
  for (const char* root : kRegistryRoots) RegistryAddKey(*tree, root, nullptr);
}

// ---- formatting ----

std::string RegistryQuote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// True when a REG_SZ value can be written as "text": one final NUL and no control bytes.
bool RegistryIsPlainText(const RegistryValue& v) {
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i)
    if (v.data[i] < 0x20) return false;
  return true;
}

std::string RegistryFormatValue(const RegistryValue& v) {
  std::string line = v.name.empty() ? "@=" : RegistryQuote(v.name) + "=";
  if (RegistryIsPlainText(v)) {
    std::string text(v.data.begin(), v.data.end() - 1);
    return line + RegistryQuote(text) + "\n";
  }
  char buf[24];
  if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (uint32_t(v.data[3]) << 24);
    snprintf(buf, sizeof buf, "dword:%08x\n", d);
    return line + buf;
  }
  if (v.type == REG_BINARY) line += "hex:";
  else snprintf(buf, sizeof buf, "hex(%x):", v.type), line += buf;
  std::string out;
  for (size_t i = 0; i < v.data.size(); ++i) {
    snprintf(buf, sizeof buf, i + 1 < v.data.size() ? "%02x," : "%02x", v.data[i]);
    if (i > 0 && line.size() + strlen(buf) > kRegistryHexLineWidth) {
      out += line + "\\\n";
      line = "  ";
    }
    line += buf;
  }
  return out + line + "\n";
}

// ---- the files ----

// The files of the prefix's registry: registry.reg of a prefix of setup's own, or Wine's
// system.reg and user.reg (in slot order).
std::vector<std::string> RegistryFilePaths() {
  const std::string& prefix = host::PrefixPath();
  if (!host::PrefixIsWine()) return {prefix + "/registry.reg"};
  return {prefix + "/" + RegistryWineFileName(kWineSystem),
          prefix + "/" + RegistryWineFileName(kWineUser)};
}

std::string RegistryLockPath() {
  const std::string& prefix = host::PrefixPath();
  return prefix + (host::PrefixIsWine() ? "/system.reg.lock" : "/registry.reg.lock");
}

// The lock that covers one read-modify-write (or the creation of a missing file).
struct RegistryLock {
  int fd = -1;
  ~RegistryLock() {
    if (fd >= 0) close(fd);  // closing releases the lock
  }
  LONG Acquire() {
    fd = host::SysOpen(RegistryLockPath(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return static_cast<LONG>(host::Win32ErrorFromErrno(errno));
    if (host::SysLock(fd, LOCK_EX) != 0) return static_cast<LONG>(host::Win32ErrorFromErrno(errno));
    return ERROR_SUCCESS;
  }
};

// What identifies one state of a file without reading it: a file replaced by rename gets a
// new inode, one rewritten in place new times or size.
struct RegistryFileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
};

RegistryFileId RegistryStat(const std::string& path) {
  RegistryFileId id;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

bool RegistrySameId(const RegistryFileId& a, const RegistryFileId& b) {
  return a.exists == b.exists && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// A file changed within the last seconds may change again within the clock's granularity
// without its times showing it: its bytes are compared too.
bool RegistryRecent(const RegistryFileId& id) {
  return id.exists && id.mtime.tv_sec + 2 >= time(nullptr);
}

// The files last read and what they parsed to; reused while the files stay the same, so a
// run parses them once. Changes are made to this tree in place.
struct RegistryCache {
  std::vector<std::string> paths;
  std::vector<RegistryFileId> ids;
  std::vector<std::string> texts;
  bool valid = false;
  bool damaged = false;
  RegistryTree tree;
};
RegistryCache Cache;
std::string ReportedDamage;  // path + text of the damaged file last reported

void RegistryReportDamage(const std::string& path, const std::string& text, int line,
                          const std::string& reason) {
  std::string id = path + '\n' + text;
  if (id == ReportedDamage) return;
  ReportedDamage = id;
  fprintf(stderr,
          "setup: the registry file %s is damaged at line %d (%s); it is left as it is, "
          "correct or remove it\n",
          path.c_str(), line, reason.c_str());
}

// Reads the whole file. *missing tells ENOENT apart from other errors.
LONG RegistryReadFile(const std::string& path, std::string* text, bool* missing) {
  *missing = false;
  text->clear();
  int fd = host::SysOpen(path, O_RDONLY);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return static_cast<LONG>(host::Win32ErrorFromErrno(errno));
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) text->reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    long n = host::SysRead(fd, buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      close(fd);
      return static_cast<LONG>(host::Win32ErrorFromErrno(err));
    }
    if (n == 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ERROR_SUCCESS;
}

// Parses the files' texts into tree; reports the first damaged file.
bool RegistryParseFiles(const std::vector<std::string>& paths,
                        const std::vector<std::string>& texts, const std::vector<bool>& present,
                        RegistryTree* tree) {
  int line = 0;
  std::string reason;
  if (paths.size() == 1) {
    if (RegistryParse(texts[0], tree, &line, &reason)) return true;
    RegistryReportDamage(paths[0], texts[0], line, reason);
    return false;
  }
  *tree = RegistryTree();
  RegistryAddRoots(tree);
  for (size_t slot = 0; slot < paths.size(); ++slot) {
    if (!present[slot]) continue;
    if (!RegistryWineParse(texts[slot], static_cast<int>(slot), tree, &line, &reason)) {
      RegistryReportDamage(paths[slot], texts[slot], line, reason);
      *tree = RegistryTree();
      return false;
    }
  }
  for (RegistryKey& key : tree->keys) key.changed = false;
  for (RegistryWineFile& file : tree->wine) file.changed = false;
  assert(RegistryTreeConsistent(*tree));
  return true;
}

// Brings the cache up to date with the files. *missing is set (and nothing cached) when the
// registry file of a prefix of setup's own does not exist yet; a Wine prefix's user.reg may
// be missing (its root is then empty).
LONG RegistryLoad(bool* missing) {
  *missing = false;
  std::vector<std::string> paths = RegistryFilePaths();
  std::vector<RegistryFileId> ids;
  bool recent = false;
  for (const std::string& path : paths) {
    ids.push_back(RegistryStat(path));
    recent = recent || RegistryRecent(ids.back());
  }
  bool samePaths = Cache.valid && Cache.paths == paths;
  if (samePaths && !recent && std::equal(ids.begin(), ids.end(), Cache.ids.begin(), RegistrySameId))
    return Cache.damaged ? ERROR_BADDB : ERROR_SUCCESS;
  std::vector<std::string> texts(paths.size());
  std::vector<bool> present(paths.size(), true);
  for (size_t i = 0; i < paths.size(); ++i) {
    bool absent = false;
    LONG rc = RegistryReadFile(paths[i], &texts[i], &absent);
    if (rc == ERROR_SUCCESS) continue;
    if (!absent || (i == 0 && paths.size() == 1)) {
      *missing = absent;
      return rc;
    }
    if (i == 0) return ERROR_BADDB;  // a Wine prefix whose system.reg has gone
    present[i] = false;
  }
  Cache.ids = ids;
  if (samePaths && Cache.texts == texts) return Cache.damaged ? ERROR_BADDB : ERROR_SUCCESS;
  RegistryTree tree;
  bool ok = RegistryParseFiles(paths, texts, present, &tree);
  Cache.paths = std::move(paths);
  Cache.texts = std::move(texts);
  Cache.valid = true;
  Cache.damaged = !ok;
  Cache.tree = std::move(tree);
  return ok ? ERROR_SUCCESS : ERROR_BADDB;
}

void RegistryForget() { Cache.valid = false; }

// A save that failed: the temporary file goes, standard error names the file, the step and
// the system's reason (a volume out of inodes said as such), and errno keeps the reason for
// the caller's message.
LONG RegistrySaveFailed(int fd, const std::string& temp, const char* step) {
  const int err = errno;
  if (fd >= 0) close(fd);
  host::SysUnlink(temp);
  struct statvfs fs;
  const bool noInodes = err == ENOSPC && statvfs(temp.substr(0, temp.rfind('/') + 1).c_str(), &fs) == 0 &&
                        fs.f_files > 0 && fs.f_favail == 0;
  fprintf(stderr, "setup: the registry file %s was not saved: %s failed: %s%s\n",
          temp.substr(0, temp.rfind(".tmp")).c_str(), step, strerror(err),
          noInodes ? " (the volume has room for no more files: its inodes are used up)" : "");
  errno = err;
  return static_cast<LONG>(host::Win32ErrorFromErrno(err));
}

// The file that path names: a symbolic link's target (the link stays a link, as Wine keeps
// it), or path itself when it is no link or does not exist yet.
std::string RegistryWriteTarget(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target(real);
  free(real);
  return target;
}

// Removes what a save killed half-way left in the folder: "<name>.tmp<pid>" files whose
// process is gone. Called with the lock held, so no live save of this file is touched.
void RegistryRemoveStaleTemps(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  const std::string stem = target.substr(slash + 1) + ".tmp";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    const std::string digits = name.substr(stem.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = atol(digits.c_str());
    if (pid != static_cast<long>(getpid()) && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    host::SysUnlink(folder + "/" + name);
  }
  closedir(dir);
}

// Writes text to a temporary file beside path, flushes it and renames it over path (keeping
// the old file's permissions); the folder is flushed too, so the rename survives a crash.
// A path that is a symbolic link is written through: the temporary file goes beside the
// link's target and replaces it. Any failure removes the temporary file and leaves the old
// file whole. Called with the lock held.
LONG RegistryWriteFile(const std::string& path, const std::string& text) {
  const std::string target = RegistryWriteTarget(path);
  RegistryRemoveStaleTemps(target);
  std::string temp = target + ".tmp" + std::to_string(static_cast<long>(getpid()));
  mode_t mode = 0644;
  struct stat old;
  if (stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;
  int fd = host::SysOpen(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (fd < 0) return RegistrySaveFailed(-1, temp, "creating its temporary file");
  if (mode != 0644) host::SysFchmod(fd, mode);
  if (!host::SysWriteAll(fd, text.data(), text.size())) return RegistrySaveFailed(fd, temp, "writing");
  if (host::SysFsync(fd) != 0) return RegistrySaveFailed(fd, temp, "flushing");
  if (close(fd) != 0) return RegistrySaveFailed(-1, temp, "closing");
  if (host::SysRename(temp, target) != 0) return RegistrySaveFailed(-1, temp, "replacing the old file");
  const size_t slash = target.rfind('/');
  int dir = host::SysOpen(slash == 0 ? "/" : target.substr(0, slash), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    host::SysFsync(dir);  // best effort: some file systems cannot flush a folder
    close(dir);
  }
  return ERROR_SUCCESS;
}

// Saves the cached tree's changes: the whole REGEDIT4 file, or each Wine file that holds a
// changed key. A failure drops the cache, so the next call sees the files as they are.
LONG RegistrySave() {
  assert(Cache.valid && !Cache.damaged);
  for (size_t i = 0; i < Cache.paths.size(); ++i) {
    std::string text;
    if (Cache.paths.size() == 1) {
      text = RegistryFormat(Cache.tree);
    } else {
      if (!Cache.tree.wine[i].changed) continue;
      text = RegistryWineFormat(Cache.tree, static_cast<int>(i), static_cast<int64_t>(time(nullptr)));
    }
    LONG rc = RegistryWriteFile(Cache.paths[i], text);
    if (rc != ERROR_SUCCESS) {
      RegistryForget();
      return rc;
    }
    Cache.texts[i] = std::move(text);
    Cache.ids[i] = RegistryStat(Cache.paths[i]);
  }
  for (RegistryKey& key : Cache.tree.keys) key.changed = false;
  for (RegistryWineFile& file : Cache.tree.wine) file.changed = false;
  return ERROR_SUCCESS;
}

// A wineserver started for the prefix since setup chose the files: from now on the live
// back end has the registry.
bool RegistryServerStarted() {
  if (!host::PrefixIsWine() || !host::WineServerRunning(host::PrefixPath())) return false;
  RegistryLiveReset();
  RegistryForget();
  return RegistryLiveActive();
}

}  // namespace

bool RegistryNamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (RegistryUpper(static_cast<unsigned char>(a[i])) !=
        RegistryUpper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string RegistryFold(const std::string& name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(RegistryUpper(static_cast<unsigned char>(c)));
  return out;
}

std::string RegistryRootName(const std::string& name) {
  for (const char* root : kRegistryRoots)
    if (RegistryNamesEqual(name, root)) return root;
  return "";
}

RegistryKey* RegistryFindKey(RegistryTree& tree, const std::string& path) {
  auto it = tree.index.find(RegistryFold(path));
  if (it == tree.index.end()) return nullptr;
  assert(it->second < tree.keys.size());
  return &tree.keys[it->second];
}

const RegistryKey* RegistryFindKey(const RegistryTree& tree, const std::string& path) {
  return RegistryFindKey(const_cast<RegistryTree&>(tree), path);
}

RegistryValue* RegistryFindValue(RegistryKey& key, const std::string& name) {
  for (RegistryValue& value : key.values)
    if (RegistryNamesEqual(value.name, name)) return &value;
  return nullptr;
}

const RegistryValue* RegistryFindValue(const RegistryKey& key, const std::string& name) {
  return RegistryFindValue(const_cast<RegistryKey&>(key), name);
}

RegistryKey* RegistryAddKey(RegistryTree& tree, const std::string& path, bool* created) {
  if (created) *created = false;
  // One hash lookup finds the key or makes its index entry; the entry's slot is set once the
  // missing ancestors, which come before it in keys, are added. A reference to an entry
  // stays valid when the index grows.
  auto [entry, added] = tree.index.try_emplace(RegistryFold(path), 0);
  if (!added) return &tree.keys[entry->second];
  size_t& slot = entry->second;
  size_t slash = path.rfind('\\');
  if (slash != std::string::npos) {
    RegistryKey* parent = RegistryAddKey(tree, path.substr(0, slash), nullptr);
    ++parent->subkeys;
  }
  slot = tree.keys.size();
  tree.keys.push_back(RegistryKey{path, {}, 0, "", true, tree.nextOrder++});
  tree.stamp = ++RegistryStamps;
  RegistryMarkChanged(tree, path);
  if (created) *created = true;
  return &tree.keys.back();
}

bool RegistryHasSubkeys(const RegistryTree& tree, const std::string& path) {
  const RegistryKey* key = RegistryFindKey(tree, path);
  return key != nullptr && key->subkeys > 0;
}

void RegistryRemoveTree(RegistryTree& tree, const std::string& path) {
  if (RegistryFindKey(tree, path) == nullptr) return;
  const size_t slash = path.rfind('\\');
  size_t children = 0;  // removed keys that were the parent's: the key and its earlier sections
  tree.keys.erase(std::remove_if(tree.keys.begin(), tree.keys.end(),
                                 [&](const RegistryKey& k) {
                                   if (!RegistryIsWithin(k.path, path)) return false;
                                   children += k.path.find('\\', slash + 1) == std::string::npos;
                                   return true;
                                 }),
                  tree.keys.end());
  tree.index.clear();
  for (size_t i = 0; i < tree.keys.size(); ++i) tree.index.emplace(RegistryFold(tree.keys[i].path), i);
  RegistryMarkChanged(tree, path);
  tree.stamp = ++RegistryStamps;
  if (slash != std::string::npos) {
    RegistryKey* parent = RegistryFindKey(tree, path.substr(0, slash));
    assert(parent != nullptr && parent->subkeys >= children);
    parent->subkeys -= children;
  }
  assert(RegistryTreeConsistent(tree));
}

bool RegistrySetValue(RegistryTree& tree, RegistryKey& key, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data) {
  RegistryValue* v = RegistryFindValue(key, name);
  if (v && v->type == type && v->data == data) return false;
  if (v) v->type = type, v->data = data;
  else key.values.push_back(RegistryValue{name, type, data});
  key.changed = true;
  RegistryMarkChanged(tree, key.path);
  return true;
}

bool RegistryDeleteValue(RegistryTree& tree, RegistryKey& key, const std::string& name) {
  for (size_t i = 0; i < key.values.size(); ++i) {
    if (!RegistryNamesEqual(key.values[i].name, name)) continue;
    key.values.erase(key.values.begin() + static_cast<long>(i));
    key.changed = true;
    RegistryMarkChanged(tree, key.path);
    return true;
  }
  return false;
}

bool RegistryTreeConsistent(const RegistryTree& tree) {
  if (tree.index.size() != tree.keys.size()) return false;
  std::unordered_map<std::string, size_t> children;
  for (size_t i = 0; i < tree.keys.size(); ++i) {
    const std::string& path = tree.keys[i].path;
    auto it = tree.index.find(RegistryFold(path));
    if (it == tree.index.end() || it->second != i) return false;
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos) continue;
    std::string parent = RegistryFold(path.substr(0, slash));
    if (tree.index.count(parent) == 0) return false;
    ++children[parent];
  }
  for (const RegistryKey& key : tree.keys) {
    auto it = children.find(RegistryFold(key.path));
    if (key.subkeys != (it == children.end() ? 0 : it->second)) return false;
  }
  return true;
}

bool RegistryParse(const std::string& text, RegistryTree* tree, int* errorLine,
                   std::string* reason) {
  RegistryParser p;
  size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a byte-order mark from an editor
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    p.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  *tree = RegistryTree();
  RegistryAddRoots(tree);
  long current = -1;
  bool ok = !p.lines.empty() && RegistryTrim(p.lines[0]) == "REGEDIT4";
  if (!ok) p.reason = "the first line is not REGEDIT4";
  p.next = 1;
  while (ok && p.next < p.lines.size()) {
    p.lineNumber = static_cast<int>(p.next) + 1;
    std::string line = RegistryTrim(p.lines[p.next++]);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') ok = RegistryParseSection(p, line, tree, &current);
    else if (line[0] == '"' || line[0] == '@') ok = RegistryParseValueLine(p, line, tree, current);
    else ok = false, p.reason = "the line is neither a [key], a value nor a ; comment";
  }
  if (!ok) {
    *errorLine = p.lineNumber > 0 ? p.lineNumber : 1;
    *reason = p.reason;
    *tree = RegistryTree();
  }
  return ok;
}

std::string RegistryFormat(const RegistryTree& tree) {
  std::vector<std::pair<std::string, const RegistryKey*>> keys;
  for (const RegistryKey& key : tree.keys) {
    bool root = key.path.find('\\') == std::string::npos;
    // An ancestor without values is implied by its subkeys; a root always exists.
    if (key.values.empty() && (root || key.subkeys > 0)) continue;
    keys.emplace_back(RegistrySortKey(key.path), &key);
  }
  std::sort(keys.begin(), keys.end());
  std::string out = "REGEDIT4\n";
  for (const auto& [sortKey, key] : keys) {
    out += "\n[" + key->path + "]\n";
    for (const RegistryValue& value : key->values) out += RegistryFormatValue(value);
  }
  return out;
}

std::string RegistryFilePath() { return RegistryFilePaths()[0]; }

bool RegistryPathStored(const std::string& path) {
  if (!host::PrefixIsWine()) return true;
  for (int slot = kWineSystem; slot <= kWineUser; ++slot) {
    const char* root = RegistryWineRoot(slot);
    size_t n = strlen(root);
    if (RegistryNamesEqual(path.substr(0, n), root) && (path.size() == n || path[n] == '\\')) return true;
  }
  return false;
}

RegistryTree RegistrySeedTree() {
  RegistryTree tree;
  RegistryAddRoots(&tree);
  std::string common, user;
  host::StartMenuFolders(&common, &user);
  auto addString = [&](const char* path, const char* name, const std::string& text) {
    RegistryKey* key = RegistryAddKey(tree, path, nullptr);
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    key->values.push_back(RegistryValue{name, REG_SZ, data});
  };
  addString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
            "Common Programs", common);
  addString("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
            "Programs", user);
  addString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wine\\Drives", "z:", "network");
  return tree;
}

LONG RegistryView(const std::function<LONG(const RegistryTree& tree)>& look) { return RegistryView("", look); }

LONG RegistryUpdate(const std::function<LONG(RegistryTree& tree, bool* changed)>& change) {
  return RegistryUpdate("", change);
}

void RegistryAddRootKeys(RegistryTree* tree) { RegistryAddRoots(tree); }

bool RegistryPrefixIsWin64() {
  static std::string prefix;
  static bool win64 = false;
  if (!host::PrefixIsWine()) return false;
  if (prefix == host::PrefixPath()) return win64;
  prefix = host::PrefixPath();
  win64 = false;
  int fd = host::SysOpen(prefix + "/system.reg", O_RDONLY);
  if (fd < 0) return false;
  char head[512];
  long n = host::SysRead(fd, head, sizeof head - 1);
  close(fd);
  if (n <= 0) return false;
  head[n] = 0;
  win64 = strstr(head, "\n#arch=win64") != nullptr;
  return win64;
}

LONG RegistryView(const std::string& path, const std::function<LONG(const RegistryTree& tree)>& look) {
  if (RegistryLiveActive()) return RegistryLiveView(path, look);
  bool missing = false;
  LONG rc = RegistryLoad(&missing);
  if (missing) {
    // Create the seeded file once, under the lock, unless another program just did. When
    // it cannot be written (a read-only prefix), the seed content is seen all the same.
    RegistryLock lock;
    if (lock.Acquire() != ERROR_SUCCESS) return look(RegistrySeedTree());
    rc = RegistryLoad(&missing);
    if (missing) {
      RegistryTree seed = RegistrySeedTree();
      std::string text = RegistryFormat(seed);
      if (RegistryWriteFile(RegistryFilePath(), text) != ERROR_SUCCESS) return look(seed);
      rc = RegistryLoad(&missing);
    }
  }
  if (rc != ERROR_SUCCESS) return rc;
  return look(Cache.tree);
}

LONG RegistryUpdate(const std::string& path,
                    const std::function<LONG(RegistryTree& tree, bool* changed)>& change) {
  if (RegistryLiveActive()) return RegistryLiveUpdate(path, change);
  RegistryLock lock;
  LONG rc = lock.Acquire();
  if (rc != ERROR_SUCCESS) return rc;
  if (RegistryServerStarted()) return RegistryLiveUpdate(path, change);
  bool missing = false;
  rc = RegistryLoad(&missing);
  if (missing) {
    Cache.paths = RegistryFilePaths();
    Cache.ids.assign(1, RegistryFileId());
    Cache.texts.assign(1, std::string());
    Cache.tree = RegistrySeedTree();
    Cache.valid = true;
    Cache.damaged = false;
  } else if (rc != ERROR_SUCCESS) {
    return rc;
  }
  bool changed = false;
  rc = change(Cache.tree, &changed);
  if (rc != ERROR_SUCCESS) {
    if (changed || missing) RegistryForget();  // a change that failed half-way is not kept
    return rc;
  }
  if (!changed && !missing) return ERROR_SUCCESS;
  return RegistrySave();
}
