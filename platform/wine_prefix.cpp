// What setup needs to know about Wine itself when it installs into a Wine prefix: whether a
// wineserver runs for the prefix, and whether the user turned Wine's menu entries off.
//
// A running wineserver keeps a folder server-<device>-<inode> (the prefix folder's device
// and inode numbers in hex) under a temporary folder: the one named by the prefix's file
// "wineserver" below $TMPDIR (or /tmp), or /tmp/.wine-<uid>. In it the server holds a POSIX
// write lock on the file "lock" for as long as it runs, beside its socket; both outlive a
// server that was killed, but the lock does not.
#include <fcntl.h>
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

}  // namespace

namespace host {

bool WineServerRunning(const std::string& prefix) {
  for (const std::string& folder : WineServerFolders(prefix))
    if (WineServerIn(folder)) return true;
  return false;
}

std::string WineServerMessage(const std::string& prefix) {
  return "a wineserver is running for the Wine prefix " + prefix +
         " and would overwrite setup's registry changes when it exits, so setup changes "
         "nothing: close the programs running in that prefix, or stop it with "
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
