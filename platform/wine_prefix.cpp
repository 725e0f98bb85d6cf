// What setup needs to know about Wine itself when it installs into a Wine prefix: whether a
// wineserver runs for the prefix, and whether the user turned Wine's menu entries off.
//
// A running wineserver keeps a folder server-<device>-<inode> (the prefix folder's device
// and inode numbers in hex) under a temporary folder: the one named by the prefix's file
// "wineserver" below the $TMPDIR the server was started with (or /tmp), or /tmp/.wine-<uid>.
// In it the server holds a POSIX write lock on the file "lock" for as long as it runs,
// beside its socket; both outlive a server that was killed, but the lock does not. The
// server works in that folder, so a server started with any other $TMPDIR is found through
// the working folder of the user's wineserver processes; the folders setup's own $TMPDIR
// and /tmp lead to are looked at as well.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"

namespace {

std::string WineReadSmallFile(const std::string& path) {
  int fd = host::SysOpen(path, O_RDONLY);
  if (fd < 0) return "";
  char buf[256];
  long n = host::SysRead(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return "";
  std::string text(buf, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The folders a wineserver for the prefix may use.
std::vector<std::string> WineServerFolders(const std::string& prefix) {
  std::vector<std::string> out;
  struct stat st;
  if (stat(prefix.c_str(), &st) != 0) return out;
  char leaf[64];
  snprintf(leaf, sizeof leaf, "/server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  std::vector<std::string> temps;
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') temps.push_back(tmpdir);
  temps.push_back("/tmp");
  std::string named = WineReadSmallFile(prefix + "/wineserver");
  if (!named.empty() && named.find('/') == std::string::npos && named != "." && named != "..")
    for (const std::string& temp : temps) out.push_back(temp + "/" + named + leaf);
  out.push_back("/tmp/.wine-" + std::to_string(static_cast<unsigned long>(getuid())) + leaf);
  return out;
}

bool WineServerIn(const std::string& folder) {
  struct stat st;
  bool socket = lstat((folder + "/socket").c_str(), &st) == 0;
  int fd = host::SysOpen(folder + "/lock", O_RDONLY);
  if (fd < 0) return socket;  // a lock setup cannot look at: the socket decides
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool held = fcntl(fd, F_GETLK, &lock) == 0 ? lock.l_type != F_UNLCK : socket;
  close(fd);
  return held;
}

// The working folder of each wineserver process of this user whose folder is named leaf.
void WineServerProcessFolders(const std::string& leaf, std::vector<std::string>* out) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (struct dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + entry->d_name;
    char target[PATH_MAX];
    ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    const char* name = strrchr(target, '/');
    if (name == nullptr || strncmp(name + 1, "wineserver", 10) != 0) continue;
    n = readlink((base + "/cwd").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    std::string cwd(target);
    if (cwd.size() > leaf.size() && cwd.compare(cwd.size() - leaf.size(), leaf.size(), leaf) == 0) out->push_back(cwd);
  }
  closedir(proc);
}

}  // namespace

namespace host {

bool WineServerFolder(const std::string& prefix, std::string* folder) {
  std::vector<std::string> folders = WineServerFolders(prefix);
  struct stat st;
  if (stat(prefix.c_str(), &st) == 0) {
    char leaf[64];
    snprintf(leaf, sizeof leaf, "/server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    WineServerProcessFolders(leaf, &folders);
  }
  for (const std::string& candidate : folders) {
    if (!WineServerIn(candidate)) continue;
    if (folder != nullptr) *folder = candidate;
    return true;
  }
  return false;
}

bool WineServerRunning(const std::string& prefix) { return WineServerFolder(prefix, nullptr); }

bool WineToolAvailable() {
  const char* path = getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = end > start ? list.substr(start, end - start) : ".";
    start = end + 1;
    if (access((folder + "/wine").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string WineServerMessage(const std::string& prefix) {
  return "a wineserver is running for the Wine prefix " + prefix +
         ", which keeps the registry in memory, and setup can change it meanwhile only through "
         "Wine's own program \"wine\", which is not on PATH; so setup changes nothing: put "
         "Wine on PATH, or close the programs running in that prefix or stop it with "
         "\"WINEPREFIX=" + prefix + " wineserver -k\", and run setup again.";
}

// WINEDLLOVERRIDES is a ';'-separated list of "name[,name...]=mode[,mode...]"; an empty mode
// or "d" disables the named module. The last entry naming winemenubuilder decides.
bool WineMenuBuilderDisabled() {
  const char* env = getenv("WINEDLLOVERRIDES");
  if (env == nullptr) return false;
  std::string text = env;
  bool disabled = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    start = end + 1;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string modes = entry.substr(eq + 1);
    std::string names = entry.substr(0, eq);
    size_t at = 0;
    while (at <= names.size()) {
      size_t comma = names.find(',', at);
      if (comma == std::string::npos) comma = names.size();
      std::string name = names.substr(at, comma - at);
      at = comma + 1;
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (name != "winemenubuilder" && name != "winemenubuilder.exe") continue;
      std::string m;
      for (char c : modes)
        if (c != ' ') m.push_back(c);
      disabled = m.empty() || m == "d";
    }
  }
  return disabled;
}

}  // namespace host
