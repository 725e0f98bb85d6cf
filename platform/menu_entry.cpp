// Host menu entries for the Start-menu links of a Wine prefix (CreateHostMenuEntry): what
// Wine's menu builder makes for a link in the Start menu's Programs\Quenby Software folder.
// - the freedesktop entry $XDG_DATA_HOME/applications/wine/Programs/Quenby Software/<title>.desktop;
// - the program's icon, the largest image of its first icon group (pe_icon.h), as
//   $XDG_DATA_HOME/icons/hicolor/<n>x<n>/apps/qnb-<hash>-<program>.png, named by Icon=;
// - the menu file $XDG_CONFIG_HOME/menus/applications-merged/wine-Programs-Quenby Software-<title>.menu
//   that files the entry in the desktop's menu under Wine > Programs > Quenby Software, one
//   file per entry as Wine writes them, with the folder's desktop-directories entry
//   wine-Programs-Quenby Software.directory; Wine's own wine-wine.directory and
//   wine-Programs.directory are written when missing and left to Wine (other programs'
//   menus use them).
// Every file is written through a temporary file and renamed into place. The caller logs
// the folders and files named in the records this returns, so that removing the product
// removes them: each folder of a file's path below the base folder (removed only once empty,
// so a folder that others use stays), then the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host.h"
#include "platform/pe_icon.h"
#include "platform/win32.h"

namespace {

constexpr char kMenuFolder[] = "applications/wine/Programs/Quenby Software";
constexpr char kMergedFolder[] = "menus/applications-merged";
constexpr char kDirectoryFolder[] = "desktop-directories";
constexpr char kMenuName[] = "wine-Programs-Quenby Software";  // the submenu, as Wine names it
constexpr size_t kRecordLimit = 512;  // a log record: letter, text and NUL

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

// A text for an XML element: &, < and > escaped.
std::string MenuEscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

// The base folder given by an XDG variable, else home + fallback; "" when neither is an
// absolute path.
std::string MenuBaseFolder(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  const char* home = getenv("HOME");
  if (value != nullptr && value[0] == '/') return value;
  if (home != nullptr && home[0] == '/') return std::string(home) + fallback;
  return "";
}

// The log records of what one call wrote: NUL-ended strings of a letter and a text.
struct MenuRecords {
  std::string list;
};

// The path on drive Z: (the host's root, as Wine names host files) that a log record can
// hold; false when it has no code page 1252 form or is too long.
bool MenuRecordPath(const std::string& hostPath, std::string* winPath) {
  if (!host::Utf8ToAnsi("Z:" + hostPath, winPath) || winPath->size() + 2 > kRecordLimit) return false;
  for (char& c : *winPath)
    if (c == '/') c = '\\';
  return true;
}

// Writes base/folder/name, making the folders of folder on the way, and adds their records
// (each folder, then the file) to records. Nothing is written, and false returned, when a
// record could not name them.
bool MenuPlaceFile(const std::string& base, const std::string& folder, const std::string& name,
                   const std::string& text, MenuRecords* records) {
  std::vector<std::string> hostPaths;
  for (size_t at = folder.find('/');; at = folder.find('/', at + 1)) {
    hostPaths.push_back(base + "/" + folder.substr(0, at));
    if (at == std::string::npos) break;
  }
  hostPaths.push_back(base + "/" + folder + "/" + name);
  std::string added;
  for (size_t i = 0; i < hostPaths.size(); ++i) {
    std::string winPath;
    if (!MenuRecordPath(hostPaths[i], &winPath)) return false;
    added += (i + 1 < hostPaths.size() ? "F" : "D") + winPath;
    added.push_back('\0');
  }
  // The base folder itself (and its ancestors) may be missing too; it is not setup's to log.
  for (size_t at = base.find('/', 1); at != std::string::npos; at = base.find('/', at + 1))
    host::SysMkdir(base.substr(0, at), 0755);
  host::SysMkdir(base, 0755);
  for (size_t i = 0; i + 1 < hostPaths.size(); ++i) host::SysMkdir(hostPaths[i], 0755);
  if (!MenuWriteFile(hostPaths.back(), text)) return false;
  records->list += added;
  return true;
}

// The icon's name: the program's name (letters, digits, '-' and '_' kept) after a hash of
// its host path, so that programs of one name in other folders or prefixes differ.
std::string MenuIconName(const std::string& programHost) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : programHost) hash = (hash ^ c) * 16777619u;
  std::string stem = programHost.substr(programHost.rfind('/') + 1);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  if (stem.size() > 64) stem.resize(64);
  for (char& c : stem)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  char hex[9];
  snprintf(hex, sizeof hex, "%08x", hash);
  return std::string("qnb-") + hex + "-" + stem;
}

// Writes the program's icon; its name for Icon=, or "" when the program has none. *file
// receives the icon file's host path.
std::string MenuPlaceIcon(const std::string& dataBase, const std::string& programHost, std::string* file,
                          MenuRecords* records) {
  host::IconImage icon;
  std::string png;
  if (!host::PeIconFromFile(programHost, &icon) || !host::IconEncodePng(icon, &png)) return "";
  const std::string name = MenuIconName(programHost);
  const std::string size = std::to_string(icon.size);
  const std::string folder = "icons/hicolor/" + size + "x" + size + "/apps";
  if (!MenuPlaceFile(dataBase, folder, name + ".png", png, records)) return "";
  *file = dataBase + "/" + folder + "/" + name + ".png";
  return name;
}

std::string MenuDirectoryText(const char* name, const char* icon) {
  return std::string("[Desktop Entry]\nType=Directory\nName=") + name + "\nIcon=" + icon + "\n";
}

// The menu file and the submenu's directory entry (Wine's own two when missing).
void MenuPlaceMenu(const std::string& dataBase, const std::string& configBase, const std::string& title,
                   MenuRecords* records) {
  const std::string directories = dataBase + "/" + kDirectoryFolder;
  struct stat st;
  for (auto [file, name, icon] : {std::make_tuple("wine-wine.directory", "Wine", "wine"),
                                  std::make_tuple("wine-Programs.directory", "Programs", "folder")}) {
    if (stat((directories + "/" + file).c_str(), &st) == 0) continue;
    host::SysMkdir(directories, 0755);
    MenuWriteFile(directories + "/" + file, MenuDirectoryText(name, icon));
  }
  MenuPlaceFile(dataBase, kDirectoryFolder, std::string(kMenuName) + ".directory",
                MenuDirectoryText("Quenby Software", "folder"), records);
  const std::string entryId = std::string(kMenuName) + "-" + title;
  const std::string text =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
      "<Menu>\n  <Name>Applications</Name>\n"
      "  <Menu>\n    <Name>wine-wine</Name>\n    <Directory>wine-wine.directory</Directory>\n"
      "  <Menu>\n    <Name>wine-Programs</Name>\n    <Directory>wine-Programs.directory</Directory>\n"
      "  <Menu>\n    <Name>" + std::string(kMenuName) + "</Name>\n"
      "    <Directory>" + kMenuName + ".directory</Directory>\n"
      "    <Include>\n      <Filename>" + MenuEscapeXml(entryId) + ".desktop</Filename>\n    </Include>\n"
      "  </Menu>\n  </Menu>\n  </Menu>\n</Menu>\n";
  MenuPlaceFile(configBase, kMergedFolder, entryId + ".menu", text, records);
}

}  // namespace

BOOL CreateHostMenuEntry(LPCSTR linkPath, LPCSTR programPath, LPCSTR workingFolder, LPCSTR title,
                         LPSTR records, DWORD recordsSize) {
  if (!host::PrefixIsWine() || host::WineMenuBuilderDisabled() || !MenuTitleUsable(title) ||
      recordsSize < kHostMenuRecordsSize)
    return FALSE;
  std::string linkHost, folderHost, programHost;
  DWORD error = 0;
  struct stat st;
  if (!host::ResolveWindowsPath(linkPath, &linkHost, &error) || stat(linkHost.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return FALSE;  // the link was not saved: no entry for it
  if (!host::ResolveWindowsPath(workingFolder, &folderHost, &error)) return FALSE;
  // The log names the files by their paths on drive Z:, the host's root, as Wine does.
  const std::string dataBase = MenuBaseFolder("XDG_DATA_HOME", "/.local/share");
  const std::string configBase = MenuBaseFolder("XDG_CONFIG_HOME", "/.config");
  if (dataBase.empty() || host::DriveRoot('z') != "/") return FALSE;
  MenuRecords written;
  const std::string titleUtf8 = host::AnsiToUtf8(title);
  std::string icon, iconFile;
  if (host::ResolveWindowsPath(programPath, &programHost, &error))
    icon = MenuPlaceIcon(dataBase, programHost, &iconFile, &written);
  std::string exec = "env WINEPREFIX=" + MenuExecArgument(host::PrefixPath()) + " wine " +
                     MenuExecArgument(host::AnsiToUtf8(programPath));
  std::string text = "[Desktop Entry]\nType=Application\nName=" + MenuEscapeValue(titleUtf8) +
                     "\nExec=" + MenuEscapeValue(exec) + "\nPath=" + MenuEscapeValue(folderHost) + "\n";
  if (!icon.empty()) text += "Icon=" + icon + "\n";
  if (!MenuPlaceFile(dataBase, kMenuFolder, titleUtf8 + ".desktop", text, &written)) {
    if (!iconFile.empty()) host::SysUnlink(iconFile);  // no entry: the icon written for it goes too
    return FALSE;
  }
  if (!configBase.empty()) MenuPlaceMenu(dataBase, configBase, titleUtf8, &written);
  written.list.push_back('\0');  // the empty string that ends the list
  memcpy(records, written.list.data(), written.list.size());
  return TRUE;
}
