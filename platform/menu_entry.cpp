// Host menu entries for the Start-menu links of a Wine prefix (CreateHostMenuEntry): the
// freedesktop .desktop file that Wine's menu builder would make for the link, under
// $XDG_DATA_HOME/applications/wine/Programs/Quenby Software/.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

constexpr char kMenuFolder[] = "/applications/wine/Programs/Quenby Software";

// A value of a desktop entry: backslash and the control characters escaped.
std::string MenuEscapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// One argument of an Exec line, quoted: ", `, $ and \ escaped inside the quotes and % doubled.
std::string MenuExecArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out + "\"";
}

bool MenuTitleUsable(const char* title) {
  if (title[0] == 0) return false;
  for (const char* c = title; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || strchr("\\/:*?\"<>|", *c) != nullptr) return false;
  return strcmp(title, ".") != 0 && strcmp(title, "..") != 0;
}

void MenuMakeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
    host::SysMkdir(path.substr(0, at), 0755);
    if (at == std::string::npos) break;
  }
}

// Writes the entry through a temporary file of a short name of its own, so a title whose
// entry name nearly fills the 255 bytes a name may have still gets its entry.
bool MenuWriteFile(const std::string& path, const std::string& text) {
  std::string temp = path.substr(0, path.rfind('/') + 1) + ".entry" + std::to_string(static_cast<long>(getpid())) + ".tmp";
  int fd = host::SysOpen(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = host::SysWriteAll(fd, text.data(), text.size());
  ok = close(fd) == 0 && ok;
  if (ok) ok = host::SysRename(temp, path) == 0;
  if (!ok) host::SysUnlink(temp);
  return ok;
}

}  // namespace

BOOL CreateHostMenuEntry(LPCSTR linkPath, LPCSTR programPath, LPCSTR workingFolder, LPCSTR title,
                         LPSTR entryPath, DWORD entryPathSize) {
  if (!host::PrefixIsWine() || host::WineMenuBuilderDisabled() || !MenuTitleUsable(title)) return FALSE;
  std::string linkHost, folderHost;
  DWORD error = 0;
  struct stat st;
  if (!host::ResolveWindowsPath(linkPath, &linkHost, &error) || stat(linkHost.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return FALSE;  // the link was not saved: no entry for it
  if (!host::ResolveWindowsPath(workingFolder, &folderHost, &error)) return FALSE;
  const char* data = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') base = data;
  else if (home != nullptr && home[0] == '/') base = std::string(home) + "/.local/share";
  else return FALSE;
  std::string folder = base + kMenuFolder;
  std::string file = folder + "/" + host::AnsiToUtf8(title) + ".desktop";
  // The log names the entry by its path on drive Z:, the host's root, as Wine does.
  if (host::DriveRoot('z') != "/") return FALSE;
  std::string winPath;
  if (!host::Utf8ToAnsi("Z:" + file, &winPath) || winPath.size() + 1 > entryPathSize) return FALSE;
  for (char& c : winPath)
    if (c == '/') c = '\\';
  std::string exec = "env WINEPREFIX=" + MenuExecArgument(host::PrefixPath()) + " wine " +
                     MenuExecArgument(host::AnsiToUtf8(programPath));
  std::string text = "[Desktop Entry]\nType=Application\nName=" + MenuEscapeValue(host::AnsiToUtf8(title)) +
                     "\nExec=" + MenuEscapeValue(exec) + "\nPath=" + MenuEscapeValue(folderHost) + "\n";
  MenuMakeFolders(folder);
  if (!MenuWriteFile(file, text)) return FALSE;
  memcpy(entryPath, winPath.c_str(), winPath.size() + 1);
  return TRUE;
}
