// The registry of a Wine prefix whose wineserver runs: the server holds the registry in
// memory and writes it over system.reg and user.reg when it exits, so setup is its client
// and goes through Wine's own tool, as a Windows program of the prefix would. The store's
// third back end (registry_store.h).
//
// A key is read from an export of the part of the registry that holds it: the first call
// that names a path outside every part read so far has `wine reg export <path>` write that
// key and its subkeys to a file, which is parsed into the tree (a key Wine does not have
// reads as empty, and may then be created). Changes are made to the tree and kept: when
// the program has closed its last key, the keys changed since the last import (and the
// values and keys deleted) are written to one REGEDIT5 file and imported with
// `wine reg import`, so an install costs a few tool runs, not one per value. Whatever is
// still pending when the program ends is imported then.
//
// The tool runs in the prefix with the temporary folder of the server found (a wineserver
// started with another $TMPDIR is reached there; the tool would start a second server for
// the prefix otherwise), its output and messages out of sight, and its files in a folder of
// setup's own below the prefix's C:\windows\temp (or /tmp), named by their Windows paths.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32_registry.h"

extern char** environ;

namespace {

constexpr char kRegeditHeader[] = "Windows Registry Editor Version 5.00";
constexpr int kToolMissingStatus = 127;  // the shell's status for a program it cannot run

// What setup knows of the live registry.
struct LiveStore {
  bool chosen = false;       // the back end is decided (active or not)
  bool active = false;       // a wineserver serves the prefix: every call comes here
  bool failed = false;       // an import failed: later calls fail too, nothing is lost silently
  std::string serverTemp;    // $TMPDIR for the tool: the server's temporary folder ("" to keep)
  std::string workFolder;    // host folder of the tool's files
  std::vector<std::string> parts;  // full key paths read from Wine (each with its subkeys)
  RegistryTree tree;         // the registry as the program sees it
  RegistryTree base;         // the same parts as Wine holds them since the last import
  unsigned toolRuns = 0;     // tool runs of this process (SETUP_REGISTRY_TRACE tells them)
};
LiveStore Live;

bool LiveWithin(const std::string& path, const std::string& ancestor) {
  if (path.size() < ancestor.size() || !RegistryNamesEqual(path.substr(0, ancestor.size()), ancestor)) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

bool LiveInParts(const std::string& path) {
  for (const std::string& part : Live.parts)
    if (LiveWithin(path, part)) return true;
  return false;
}

// The server's temporary folder, from its folder <temp>/<name>/server-<dev>-<ino>, where
// name is what the prefix's file "wineserver" says; "" for Wine's own /tmp/.wine-<uid>.
std::string LiveServerTemp(const std::string& serverFolder) {
  size_t leaf = serverFolder.rfind('/');
  if (leaf == std::string::npos || leaf == 0) return "";
  size_t parent = serverFolder.rfind('/', leaf - 1);
  if (parent == std::string::npos) return "";
  std::string name = serverFolder.substr(parent + 1, leaf - parent - 1);
  if (name.compare(0, 6, ".wine-") == 0) return "";
  return parent == 0 ? "/" : serverFolder.substr(0, parent);
}

// The tool's folder (made on first use) and a file in it by host and Windows path.
bool LiveWorkFile(const char* name, std::string* hostPath, std::string* winPath) {
  if (Live.workFolder.empty()) {
    std::string base = host::DriveRoot('c') + "/windows/temp";
    struct stat st;
    if (host::DriveRoot('c').empty() || stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) base = "/tmp";
    std::string pattern = base + "/quenby-setup-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    Live.workFolder = pattern;
  }
  *hostPath = Live.workFolder + "/" + name;
  return host::WindowsPathFromHost(*hostPath, winPath);
}

// Up to limit bytes of one of the tool's work files, which is then removed; false when it
// could not be opened.
bool LiveTakeWorkFile(const std::string& path, size_t limit, std::string* bytes) {
  bytes->clear();
  int fd = host::SysOpen(path, O_RDONLY);
  if (fd >= 0) {
    char buffer[65536];
    for (long n; bytes->size() < limit &&
                 (n = host::SysRead(fd, buffer, std::min(sizeof buffer, limit - bytes->size()))) > 0;)
      bytes->append(buffer, static_cast<size_t>(n));
    close(fd);
  }
  host::SysUnlink(path);
  return fd >= 0;
}

// Runs wine with args in the prefix; returns its exit status, kToolMissingStatus when it
// cannot be started, or -1 when it ended by a signal. Its messages go to *messages.
int LiveRunTool(const std::vector<std::string>& args, std::string* messages) {
  messages->clear();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncmp(*e, "WINEPREFIX=", 11) == 0 || strncmp(*e, "WINEDEBUG=", 10) == 0 ||
        (!Live.serverTemp.empty() && strncmp(*e, "TMPDIR=", 7) == 0))
      continue;
    env.push_back(*e);
  }
  env.push_back("WINEPREFIX=" + host::PrefixPath());
  env.push_back("WINEDEBUG=-all");
  if (!Live.serverTemp.empty()) env.push_back("TMPDIR=" + Live.serverTemp);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string wine = "wine";
  argv.push_back(&wine[0]);
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // The messages go to a file, not a pipe: programs that the tool starts for the prefix
  // (its services) keep what they inherit open for as long as the server runs.
  std::string messageFile, winMessages;
  if (!LiveWorkFile("messages.txt", &messageFile, &winMessages)) return kToolMissingStatus;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, messageFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "wine", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *messages = strerror(rc);
    return kToolMissingStatus;
  }
  ++Live.toolRuns;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  LiveTakeWorkFile(messageFile, 4096, messages);
  while (!messages->empty() && (messages->back() == '\n' || messages->back() == '\r')) messages->pop_back();
  if (getenv("SETUP_REGISTRY_TRACE") != nullptr) {
    std::string line = "setup: wine";
    for (const std::string& a : args) line += " " + a;
    fprintf(stderr, "%s\n", line.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// UTF-16LE text (a byte-order mark first) as UTF-8.
std::string LiveTextOfUtf16(const std::string& bytes) {
  std::u16string units;
  size_t at = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xFE
                  ? 2
                  : 0;
  for (; at + 1 < bytes.size(); at += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                          (static_cast<unsigned char>(bytes[at + 1]) << 8)));
  return host::Utf16ToUtf8(units);
}

// An export of keys below root brought to the form of Wine's own files, which share its
// value lines: the header line, and [key] lines relative to the root with \ doubled and
// [ ] escaped.
std::string LiveAsWineFile(const std::string& text, const std::string& root) {
  std::string out = "WINE REGISTRY Version 2\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, sizeof kRegeditHeader - 1, kRegeditHeader) == 0) continue;
    if (line.empty() || line[0] != '[') {
      out += line + "\n";
      continue;
    }
    size_t close = line.rfind(']');
    std::string path = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (!LiveWithin(path, root) || path.size() == root.size()) continue;
    std::string below = path.substr(root.size() + 1);
    out += "[";
    for (char c : below) {
      if (c == '\\') out += "\\\\";
      else if (c == '[' || c == ']') out += std::string("\\") + c;
      else out.push_back(c);
    }
    out += "]\n";
  }
  return out;
}

// Reads part (a full key path) and its subkeys from Wine into the tree and the base. A
// key Wine does not have leaves both without it.
LONG LiveReadPart(const std::string& part) {
  std::string root = part.substr(0, part.find('\\'));
  int slot = RegistryNamesEqual(root, "HKEY_LOCAL_MACHINE") ? kWineSystem
             : RegistryNamesEqual(root, "HKEY_CURRENT_USER") ? kWineUser
                                                              : -1;
  if (slot < 0) return ERROR_ACCESS_DENIED;
  std::string hostPath, winPath;
  if (!LiveWorkFile("export.reg", &hostPath, &winPath)) return ERROR_REGISTRY_IO_FAILED;
  host::SysUnlink(hostPath);
  std::string messages;
  int status = LiveRunTool({"reg", "export", part, winPath, "/y"}, &messages);
  std::string bytes;
  const bool exported = LiveTakeWorkFile(hostPath, SIZE_MAX, &bytes);
  if (status != 0 && (status != 1 || exported)) {
    fprintf(stderr, "setup: Wine's registry tool could not read %s from the running Wine prefix %s (%s)\n",
            part.c_str(), host::PrefixPath().c_str(), messages.empty() ? "no message" : messages.c_str());
    return ERROR_REGISTRY_IO_FAILED;
  }
  for (RegistryTree* tree : {&Live.tree, &Live.base}) {
    RegistryRemoveTree(*tree, part);
    if (bytes.empty()) continue;  // status 1 without a file: Wine has no such key
    int line = 0;
    std::string reason;
    if (!RegistryWineParse(LiveAsWineFile(LiveTextOfUtf16(bytes), root), slot, tree, &line, &reason)) {
      fprintf(stderr, "setup: Wine's export of %s cannot be read at line %d (%s)\n", part.c_str(), line,
              reason.c_str());
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  for (RegistryKey& key : Live.tree.keys) key.changed = false;
  Live.parts.erase(std::remove_if(Live.parts.begin(), Live.parts.end(),
                                  [&](const std::string& p) { return LiveWithin(p, part); }),
                   Live.parts.end());
  Live.parts.push_back(part);
  return ERROR_SUCCESS;
}

// Makes sure the part of the registry that holds path has been read. A path that holds
// parts read before is read anew, after the changes pending there are imported.
LONG LiveEnsure(const std::string& path) {
  if (Live.failed) return ERROR_REGISTRY_IO_FAILED;
  if (path.empty() || LiveInParts(path)) return ERROR_SUCCESS;
  if (path.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED;  // a whole root is not read
  for (const std::string& part : Live.parts)
    if (LiveWithin(part, path)) {
      LONG rc = RegistryLiveFlush();
      if (rc != ERROR_SUCCESS) return rc;
      break;
    }
  return LiveReadPart(path);
}

// A text as REGEDIT5 writes it between quotes.
std::string LiveQuoted(const std::u16string& text) {
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return host::Utf16ToUtf8(out);
}

std::u16string LiveUnitsOfAnsi(const std::string& ansi) {
  std::u16string out;
  for (unsigned char b : ansi) out.push_back(static_cast<char16_t>(host::Cp1252ToUnicode(b)));
  return out;
}

std::string LiveHex(const std::vector<BYTE>& bytes) {
  std::string out;
  char buffer[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(buffer, sizeof buffer, i + 1 < bytes.size() ? "%02x," : "%02x", bytes[i]);
    out += buffer;
  }
  return out;
}

// One value's line in REGEDIT5 form (strings are held in code page 1252 with their NUL).
std::string LiveValueLine(const RegistryValue& value) {
  std::string line = value.name.empty() ? "@=" : LiveQuoted(LiveUnitsOfAnsi(value.name)) + "=";
  bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == 7;
  if (value.type == REG_SZ && !value.data.empty() && value.data.back() == 0) {
    std::string ansi(value.data.begin(), value.data.end() - 1);
    if (std::none_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return line + LiveQuoted(LiveUnitsOfAnsi(ansi)) + "\n";
  }
  if (value.type == REG_DWORD && value.data.size() == 4) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "dword:%08x",
             value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (unsigned(value.data[3]) << 24));
    return line + buffer + "\n";
  }
  std::vector<BYTE> bytes = value.data;
  if (text) {
    bytes.clear();
    for (char16_t u : LiveUnitsOfAnsi(std::string(value.data.begin(), value.data.end())))
      bytes.push_back(static_cast<BYTE>(u)), bytes.push_back(static_cast<BYTE>(u >> 8));
  }
  char kind[16];
  snprintf(kind, sizeof kind, value.type == REG_BINARY ? "hex:" : "hex(%x):", static_cast<unsigned>(value.type));
  return line + kind + LiveHex(bytes) + "\n";
}

// The changes since the last import as REGEDIT5 text: deleted keys (the topmost of each
// deleted branch), then each changed key with all its values and its deleted values.
std::string LiveChanges() {
  std::string out;
  for (const RegistryKey& key : Live.base.keys) {
    if (!LiveInParts(key.path) || RegistryFindKey(Live.tree, key.path) != nullptr) continue;
    size_t slash = key.path.rfind('\\');
    if (slash != std::string::npos && LiveInParts(key.path.substr(0, slash)) &&
        RegistryFindKey(Live.tree, key.path.substr(0, slash)) == nullptr)
      continue;  // its parent's deletion covers it
    out += "\n[-" + host::Utf16ToUtf8(LiveUnitsOfAnsi(key.path)) + "]\n";
  }
  for (const RegistryKey& key : Live.tree.keys) {
    if (!key.changed || !LiveInParts(key.path)) continue;
    out += "\n[" + host::Utf16ToUtf8(LiveUnitsOfAnsi(key.path)) + "]\n";
    for (const RegistryValue& value : key.values) out += LiveValueLine(value);
    if (const RegistryKey* before = RegistryFindKey(Live.base, key.path))
      for (const RegistryValue& value : before->values)
        if (RegistryFindValue(key, value.name) == nullptr)
          out += LiveQuoted(LiveUnitsOfAnsi(value.name)) + "=-\n";
  }
  return out;
}

LONG LiveImport(const std::string& changes) {
  std::string hostPath, winPath;
  if (!LiveWorkFile("import.reg", &hostPath, &winPath)) return ERROR_REGISTRY_IO_FAILED;
  std::u16string units = host::Utf8ToUtf16(std::string(kRegeditHeader) + "\n" + changes);
  std::string bytes = "\xFF\xFE";
  for (char16_t u : units) {
    if (u == '\n') bytes += std::string("\r\0", 2);
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  int fd = host::SysOpen(hostPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  bool written = fd >= 0 && host::SysWriteAll(fd, bytes.data(), bytes.size());
  if (fd >= 0 && close(fd) != 0) written = false;
  if (!written) {
    host::SysUnlink(hostPath);
    return ERROR_REGISTRY_IO_FAILED;
  }
  std::string messages;
  int status = LiveRunTool({"reg", "import", winPath}, &messages);
  host::SysUnlink(hostPath);
  if (status == 0) return ERROR_SUCCESS;
  fprintf(stderr, "setup: Wine's registry tool could not write setup's changes into the running Wine prefix %s (%s)\n",
          host::PrefixPath().c_str(),
          status == kToolMissingStatus ? ("wine cannot be started: " + messages).c_str()
                                       : (messages.empty() ? "no message" : messages.c_str()));
  return ERROR_REGISTRY_IO_FAILED;
}

void LiveAtExit() {
  RegistryLiveFlush();
  if (!Live.workFolder.empty()) host::SysRmdir(Live.workFolder);
  if (getenv("SETUP_REGISTRY_TRACE") != nullptr)
    fprintf(stderr, "setup: %u run(s) of Wine's registry tool\n", Live.toolRuns);
}

}  // namespace

bool RegistryLiveActive() {
  if (Live.chosen) return Live.active;
  Live.chosen = true;
  std::string folder;
  if (!host::PrefixIsWine() || !host::WineServerFolder(host::PrefixPath(), &folder)) return false;
  Live.active = true;
  Live.serverTemp = LiveServerTemp(folder);
  RegistryAddRootKeys(&Live.tree);
  RegistryAddRootKeys(&Live.base);
  atexit(LiveAtExit);
  return true;
}

void RegistryLiveReset() {
  Live.chosen = false;
  Live.active = false;
}

LONG RegistryLiveView(const std::string& path, const std::function<LONG(const RegistryTree& tree)>& look) {
  LONG rc = LiveEnsure(path);
  if (rc != ERROR_SUCCESS) return rc;
  return look(Live.tree);
}

LONG RegistryLiveUpdate(const std::string& path,
                        const std::function<LONG(RegistryTree& tree, bool* changed)>& change) {
  LONG rc = LiveEnsure(path);
  if (rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  return change(Live.tree, &changed);
}

LONG RegistryLiveFlush() {
  if (!Live.active || Live.failed) return Live.failed ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
  std::string changes = LiveChanges();
  if (changes.empty()) return ERROR_SUCCESS;
  LONG rc = LiveImport(changes);
  if (rc != ERROR_SUCCESS) {
    Live.failed = true;
    return rc;
  }
  Live.base = Live.tree;
  for (RegistryKey& key : Live.tree.keys) key.changed = false;
  return ERROR_SUCCESS;
}
