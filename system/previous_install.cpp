// Removal of an earlier installation through its uninstall log (unsetup.ctl in the earlier
// product folder): the log is read whole and walked from its last record to its first,
// deleting the files (D), removing the folders when empty (F) and deleting the uninstall
// key (K) that it names. The KeepList of the product now being installed decides which
// player files survive. RecordProduct (product_records.cpp) is the only caller.
//
// Nothing that the log does not name is deleted: a last record cut short (no NUL after it)
// is not acted on, since its text may be the start of another file's name, and a D name
// that is not valid UTF-8 gets no UTF-16 retry (a retry with replaced characters would
// name another file).
//
// A log is a file in a folder that others can write to, so its records are acted on only
// where setup could have written for that product (paths judged with "." and ".."
// resolved): D inside the product folder, a shortcut inside the maker's Start-menu folder,
// or a file of the maker's host menu in a Wine prefix (an entry, its menu file, the
// submenu's directory entry, a program icon); F for the product folder and folders inside
// it, its ancestors (the install folder among them), the maker's Start-menu folder and its
// ancestors, and the host menu's folders (applications, icons, desktop-directories, menus); K for "QNB <A name>" and "QNB <A name>_<n>" only. Any other record is
// skipped with one line on standard error, and the log counts as damaged.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "setup/setup.h"
#include "system/system.h"

namespace {

constexpr int kWideNameSize = 1024;  // UTF-16 units for the wide form of a D record's name
constexpr int kDeferredFolderCount = 8;  // folders above the deferred file that a log names

// The deferred file of one removal: whether its D record was met, and the folders the walk
// could not remove while the file was still in them (in the walk's order).
struct RemovalDeferral {
  char file[kPathSize];  // full form; "" when nothing is deferred
  int met;
  int folderCount;
  char folders[kDeferredFolderCount][kPathSize];
};

// What one record did to the walk.
enum RemovalStep { kRemovalNext, kRemovalDamaged };

// Where the records of one log may act: full Windows paths without a trailing backslash
// (a drive root keeps its own), "" when unknown.
struct RemovalScope {
  char productFolder[kPathSize];
  char makerMenuFolder[kPathSize];  // Programs\Quenby Software
  char wineMenuFolder[kPathSize];   // Z:...\applications\wine\Programs\Quenby Software
  char hostData[kPathSize];         // Z:... of $XDG_DATA_HOME (the entries, icons, directories)
  char hostConfig[kPathSize];       // Z:... of $XDG_CONFIG_HOME (the menu files)
  const char* productName;          // the A record's text; null when it names no entry
  const char* keyName;              // the uninstall entry being removed
  uint32_t skipped;                 // records skipped as lying outside the scope
  RemovalCounts removed;            // files deleted and folders removed so far
  RemovalDeferral deferral;         // the file deleted last, if any
};

// The full form of path ("." and ".." resolved, "/" made "\"), without a trailing
// backslash unless it is a drive root; false when it has none.
bool RemovalFullPath(const char* path, char out[kPathSize]) {
  DWORD n = GetFullPathNameA(path, kPathSize, out, nullptr);
  if (n == 0 || n >= static_cast<DWORD>(kPathSize)) return false;
  if (n > 3 && out[n - 1] == '\\') out[n - 1] = '\0';
  return true;
}

// True when path lies strictly inside folder (both full forms), ignoring case.
bool RemovalInside(const char* path, const char* folder) {
  size_t length = strlen(folder);
  if (length == 0 || _strnicmp(path, folder, length) != 0) return false;
  if (folder[length - 1] == '\\') return path[length] != '\0';  // a drive root
  return path[length] == '\\' && path[length + 1] != '\0';
}

bool RemovalSameOrInside(const char* path, const char* folder) {
  return (folder[0] != '\0' && _stricmp(path, folder) == 0) || RemovalInside(path, folder);
}

bool RemovalEndsWith(const char* text, const char* tail) {
  size_t n = strlen(text), m = strlen(tail);
  return n >= m && _stricmp(text + n - m, tail) == 0;
}

// The full form of "Z:<variable's folder or home + fallback>", "" when there is none.
void RemovalHostBase(const char* variable, const char* fallback, char out[kPathSize]) {
  const char* value = getenv(variable);
  const char* home = getenv("HOME");
  char joined[2 * kPathSize];
  out[0] = '\0';
  if (value != nullptr && value[0] == '/') snprintf(joined, sizeof joined, "Z:%s", value);
  else if (home != nullptr && home[0] == '/') snprintf(joined, sizeof joined, "Z:%s%s", home, fallback);
  else return;
  if (!RemovalFullPath(joined, out)) out[0] = '\0';
}

// The maker's folder of the Start menu and of Wine's menu entries, as shortcuts are made,
// and the host folders of the menu files.
void RemovalFindMenuFolders(RemovalScope* scope) {
  char programs[kPathSize];
  scope->makerMenuFolder[0] = '\0';
  scope->wineMenuFolder[0] = '\0';
  GetProgramsFolder(programs);
  char joined[2 * kPathSize];
  if (programs[0] != '\0') {
    snprintf(joined, sizeof joined, "%s\\Quenby Software", programs);
    if (!RemovalFullPath(joined, scope->makerMenuFolder)) scope->makerMenuFolder[0] = '\0';
  }
  RemovalHostBase("XDG_DATA_HOME", "/.local/share", scope->hostData);
  RemovalHostBase("XDG_CONFIG_HOME", "/.config", scope->hostConfig);
  if (scope->hostData[0] == '\0') return;
  snprintf(joined, sizeof joined, "%s\\applications\\wine\\Programs\\Quenby Software", scope->hostData);
  if (!RemovalFullPath(joined, scope->wineMenuFolder)) scope->wineMenuFolder[0] = '\0';
}

// True when full lies in base\folder and its name starts with head and ends with tail.
bool RemovalHostFileIs(const char* full, const char* base, const char* folder, const char* head, const char* tail) {
  char inside[2 * kPathSize];
  if (base[0] == '\0') return false;
  snprintf(inside, sizeof inside, "%s\\%s", base, folder);
  if (!RemovalInside(full, inside)) return false;
  const char* name = strrchr(full, '\\') + 1;
  return _strnicmp(name, head, strlen(head)) == 0 && RemovalEndsWith(name, tail);
}

// True when the full path names a file of the maker's host menu: an entry, its menu file,
// the submenu's directory entry or a program icon.
bool RemovalIsHostMenuFile(const char* full, const RemovalScope& scope) {
  return (RemovalInside(full, scope.wineMenuFolder) && RemovalEndsWith(full, ".desktop")) ||
         RemovalHostFileIs(full, scope.hostConfig, "menus\\applications-merged", "wine-Programs-Quenby Software-",
                           ".menu") ||
         RemovalHostFileIs(full, scope.hostData, "desktop-directories", "wine-Programs-Quenby Software.directory", ".directory") ||
         RemovalHostFileIs(full, scope.hostData, "icons\\hicolor", "qnb-", ".png");
}

// True when the full path is one of the host menu's folders, where the menu files lie.
bool RemovalIsHostMenuFolder(const char* full, const RemovalScope& scope) {
  char folder[2 * kPathSize];
  for (const char* name : {"applications", "icons", "desktop-directories"}) {
    snprintf(folder, sizeof folder, "%s\\%s", scope.hostData, name);
    if (scope.hostData[0] != '\0' && RemovalSameOrInside(full, folder)) return true;
  }
  snprintf(folder, sizeof folder, "%s\\menus", scope.hostConfig);
  return scope.hostConfig[0] != '\0' && RemovalSameOrInside(full, folder);
}

// True when key is "QNB <productName>" or "QNB <productName>_<n>", ignoring case.
bool RemovalNamesEntryOf(const char* key, const char* productName) {
  char name[kPathSize];
  int n = snprintf(name, sizeof name, "QNB %s", productName);
  if (n < 0 || n >= static_cast<int>(sizeof name)) return false;
  size_t length = static_cast<size_t>(n);
  if (_strnicmp(key, name, length) != 0) return false;
  if (key[length] == '\0') return true;
  if (key[length] != '_' || key[length + 1] == '\0') return false;
  for (const char* p = key + length + 1; *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Whether the record may act (see the file's head).
bool RemovalInScope(char letter, const char* text, const RemovalScope& scope) {
  if (letter == 'K') return scope.productName != nullptr && RemovalNamesEntryOf(text, scope.productName);
  char full[kPathSize];
  if (scope.productFolder[0] == '\0' || !RemovalFullPath(text, full)) return false;
  if (letter == 'D') {
    return RemovalInside(full, scope.productFolder) ||
           (RemovalInside(full, scope.makerMenuFolder) && RemovalEndsWith(full, ".lnk")) ||
           RemovalIsHostMenuFile(full, scope);
  }
  // F: the product folder, inside it, an ancestor of it or of the maker's menu folder, or a
  // folder of the host menu.
  return RemovalSameOrInside(full, scope.productFolder) ||
         RemovalInside(scope.productFolder, full) ||
         RemovalSameOrInside(scope.makerMenuFolder, full) || RemovalIsHostMenuFolder(full, scope);
}

// Tells standard error that a record was skipped; the walk goes on.
void RemovalReportSkipped(const char* record, const RemovalScope& scope) {
  fprintf(stderr, "setup: left alone \"%c %s\" of the uninstall log in %s: setup never makes that for this product.\n",
          record[0], record + 1, scope.productFolder);
  fflush(stderr);
}

// Reads the log into a heap array of *size bytes (the caller frees it); 0 when the log is
// missing, empty, cannot be opened, or cannot be read whole.
unsigned char* RemovalReadLog(const char* path, uint32_t* size) {
  if (!QueryFileSize(path, size) || *size == 0) return nullptr;
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  auto* log = static_cast<unsigned char*>(malloc(*size));
  DWORD read = 0;
  BOOL ok = log != nullptr && ReadFile(file, log, *size, &read, nullptr) && read == *size;
  CloseHandle(file);
  if (!ok) {
    free(log);
    return nullptr;
  }
  return log;
}

// Deletes "<folder>\<entry>" for each KeepList entry; failures do not count.
void RemovalDeleteKeptFiles(const char* folder) {
  char path[kPathSize];
  for (int i = 0; i < Install.keepList.count; ++i) {
    int n = snprintf(path, sizeof path, "%s\\%s", folder, Install.keepList.entries[i]);
    if (n < 0 || n >= static_cast<int>(sizeof path)) continue;  // cannot name the file
    DeleteFileA(path);
  }
}

// True when name is "<folder>\<entry>" for a KeepList entry, ignoring case.
int RemovalIsKept(const char* name, const char* folder) {
  size_t length = strlen(folder);
  if (_strnicmp(name, folder, length) != 0 || name[length] != '\\') return 0;
  for (int i = 0; i < Install.keepList.count; ++i)
    if (_stricmp(name + length + 1, Install.keepList.entries[i]) == 0) return 1;
  return 0;
}

// Deletes a file named by a D record: by its name as stored, then by the name read as
// UTF-8. Returns 2 when it was deleted, 1 when it was not there, 0 when it could not be
// deleted.
int RemovalDeleteFile(const char* name) {
  if (_unlink(name) == 0) return 2;
  int missing = errno == ENOENT;
  WCHAR wide[kWideNameSize];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kWideNameSize) > 0) {
    if (_wunlink(wide) == 0) return 2;
    missing = errno == ENOENT;
  }
  return missing;
}

// True when the log holds the record letter+text, its letter in either case and its text
// ignoring case.
bool RemovalLogNames(const unsigned char* log, uint32_t size, char letter, const char* text) {
  const size_t length = strlen(text);
  for (uint32_t at = 0; at < size;) {
    const auto* end = static_cast<const unsigned char*>(memchr(log + at, 0, size - at));
    if (end == nullptr) return false;  // a record cut short names nothing
    const uint32_t recordLength = static_cast<uint32_t>(end - (log + at));
    if (recordLength == length + 1 && toupper(log[at]) == letter &&
        _strnicmp(reinterpret_cast<const char*>(log + at + 1), text, length) == 0)
      return true;
    at += recordLength + 1;
  }
  return false;
}

// True when another installed product's log names the shortcut or host menu file too (two
// products' M lines with one title make one file; every product's entries share the
// submenu's directory entry; one program's icon is one file): the file stays until the last
// product that made it is removed. keyName is the entry being removed; entries whose log cannot be
// read do not count.
bool RemovalSharedByAnother(HKEY root, const char* keyName, const char* path) {
  char name[kPathSize];
  for (DWORD index = 0;; ++index) {
    DWORD size = sizeof name;
    LONG rc = RegEnumKeyExA(root, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return false;
    if (_strnicmp(name, "QNB ", 4) != 0 || _stricmp(name, keyName) == 0) continue;
    HKEY entry = nullptr;
    char folder[kPathSize] = "";
    if (RegOpenKeyExA(root, name, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) continue;
    const int readable = ReadRegistryString(entry, "Folder", folder, sizeof folder);
    RegCloseKey(entry);
    char logPath[kPathSize];
    const int n = snprintf(logPath, sizeof logPath, "%s\\unsetup.ctl", folder);
    if (!readable || n <= 0 || n >= static_cast<int>(sizeof logPath)) continue;
    uint32_t logSize = 0;
    unsigned char* log = RemovalReadLog(logPath, &logSize);
    const bool names = log != nullptr && RemovalLogNames(log, logSize, 'D', path);
    free(log);
    if (names) return true;
  }
}

// True when the D record names a shortcut or a file of the maker's host menu (not a
// product file).
bool RemovalIsMenuItem(const char* text, const RemovalScope& scope) {
  char full[kPathSize];
  if (!RemovalFullPath(text, full)) return false;
  return (RemovalInside(full, scope.makerMenuFolder) && RemovalEndsWith(full, ".lnk")) ||
         RemovalIsHostMenuFile(full, scope);
}

// True when the D record names the deferred file: it is deleted after the walk.
bool RemovalIsDeferred(const char* name, RemovalDeferral* deferral) {
  char full[kPathSize];
  if (deferral->file[0] == '\0' || !RemovalFullPath(name, full) || _stricmp(full, deferral->file) != 0) return false;
  deferral->met = 1;
  return true;
}

// A folder that stayed while the deferred file was in it is tried again after the file.
void RemovalNoteDeferredFolder(const char* folder, RemovalScope* scope) {
  RemovalDeferral& deferral = scope->deferral;
  char full[kPathSize];
  if (!deferral.met || deferral.folderCount == kDeferredFolderCount || !RemovalFullPath(folder, full) ||
      !RemovalInside(deferral.file, full))
    return;
  memcpy(deferral.folders[deferral.folderCount++], full, kPathSize);
}

// Deletes the deferred file when the walk met its record, then the folders it kept.
void RemovalFinishDeferred(uint32_t* failures, RemovalScope* scope) {
  const RemovalDeferral& deferral = scope->deferral;
  if (!deferral.met) return;
  switch (RemovalDeleteFile(deferral.file)) {
    case 0: ++*failures; return;
    case 2: ++scope->removed.files; break;
    default: break;
  }
  for (int i = 0; i < deferral.folderCount; ++i)
    if (_rmdir(deferral.folders[i]) == 0) ++scope->removed.folders;
}

// Acts on one record (letter and text up to its NUL).
RemovalStep RemovalActOn(const char* record, HKEY root, const char* folder, int keepPlayerData,
                         uint32_t* failures, RemovalScope* scope) {
  const char* text = record + 1;
  char letter = static_cast<char>(toupper(static_cast<unsigned char>(record[0])));
  if ((letter == 'F' || letter == 'K' || letter == 'D') && !RemovalInScope(letter, text, *scope)) {
    RemovalReportSkipped(record, *scope);
    ++scope->skipped;
    return kRemovalNext;
  }
  switch (record[0]) {
    case 'F': case 'f':
      if (_rmdir(text) == 0) ++scope->removed.folders;  // a folder that still holds something stays
      else RemovalNoteDeferredFolder(text, scope);
      return kRemovalNext;
    case 'K': case 'k':
      if (RegDeleteKeyA(root, text) != ERROR_SUCCESS) ++*failures;
      return kRemovalNext;
    case 'D': case 'd':
      if (keepPlayerData && RemovalIsKept(text, folder)) return kRemovalNext;
      if (RemovalIsMenuItem(text, *scope) && RemovalSharedByAnother(root, scope->keyName, text)) return kRemovalNext;
      if (RemovalIsDeferred(text, &scope->deferral)) return kRemovalNext;
      switch (RemovalDeleteFile(text)) {
        case 0: ++*failures; break;
        case 2: ++scope->removed.files; break;
        default: break;  // already gone
      }
      return kRemovalNext;
    default:
      return kRemovalDamaged;
  }
}

// Walks the records from the last to the first, never acting on the first (the A record).
// Returns 0 when a damaged record stopped the walk.
int RemovalWalk(unsigned char* log, uint32_t size, HKEY root, const char* folder,
                int keepPlayerData, uint32_t* failures, RemovalScope* scope) {
  // The position is the NUL that ends the record being looked at. A log cut short (its
  // last byte not a NUL) starts at the last NUL: the cut record is not acted on.
  uint32_t pos = size - 1;
  while (pos > 0 && log[pos] != 0) --pos;
  while (pos > 0) {
    uint32_t start = pos;
    if (log[pos - 1] != 0) {
      uint32_t scan = pos - 1;
      while (scan > 0 && log[scan] != 0) --scan;
      if (log[scan] != 0) return 1;  // reached the first record
      start = scan + 1;
    }
    if (RemovalActOn(reinterpret_cast<const char*>(log + start), root, folder, keepPlayerData,
                     failures, scope) == kRemovalDamaged)
      return 0;
    const InstallProgress& progress = InstallProgressHook;
    if (progress.stillWorking != nullptr) progress.stillWorking(progress.context);
    if (start <= 1) return 1;
    pos = start - 1;
  }
  return 1;
}

// The log is missing or damaged: say so and delete the entry's key.
int RemovalGiveUp(const char* message, HKEY root, const char* keyName) {
  ShowSetupMessage(message);
  RegDeleteKeyA(root, keyName);
  return 0;
}

}  // namespace

int RemovePreviousInstall(HKEY uninstallRoot, const char* folder, int keepPlayerData,
                          const char* keyName, RemovalCounts* removed, const char* lastFile) {
  if (removed != nullptr) *removed = RemovalCounts{};
  char path[kPathSize];
  int n = snprintf(path, sizeof path, "%s\\unsetup.ctl", folder);
  uint32_t size = 0;
  // A folder too long to name its log cannot name it at all (a cut name is another file).
  unsigned char* log =
      n > 0 && n < static_cast<int>(sizeof path) ? RemovalReadLog(path, &size) : nullptr;
  if (log == nullptr)
    return RemovalGiveUp("UNSETUP.CTL error, no uninstall info.", uninstallRoot, keyName);
  if (!keepPlayerData) RemovalDeleteKeptFiles(folder);
  if (size <= 1) {
    free(log);
    return 1;
  }
  // The A record names the product. A log whose A record is missing, or names a product
  // other than the entry's own, has no K record that may act.
  RemovalScope scope;
  if (!RemovalFullPath(folder, scope.productFolder)) scope.productFolder[0] = '\0';
  RemovalFindMenuFolders(&scope);
  scope.skipped = 0;
  scope.removed = RemovalCounts{};
  scope.productName = nullptr;
  scope.keyName = keyName;
  const char* productName = reinterpret_cast<const char*>(log + 1);
  if ((log[0] == 'A' || log[0] == 'a') && memchr(log, 0, size) != nullptr &&
      RemovalNamesEntryOf(keyName, productName))
    scope.productName = productName;
  // The count is wide enough for every record a log can hold, so it never wraps to 0.
  uint32_t failures = 0;
  // Nothing is deleted beyond a link planted in the product folder.
  const bool fenced = FenceFolderLinks(folder, TRUE) != FALSE;
  scope.deferral.met = scope.deferral.folderCount = 0;
  if (lastFile == nullptr || !RemovalFullPath(lastFile, scope.deferral.file)) scope.deferral.file[0] = '\0';
  int walked = RemovalWalk(log, size, uninstallRoot, folder, keepPlayerData, &failures, &scope);
  if (walked) RemovalFinishDeferred(&failures, &scope);
  if (fenced) FenceFolderLinks(folder, FALSE);
  free(log);
  if (removed != nullptr) *removed = scope.removed;
  // The maker's menu folders go once no product's shortcut is left in them (a folder that
  // still holds something stays): the log names them only when an F command followed.
  if (scope.makerMenuFolder[0] != '\0') _rmdir(scope.makerMenuFolder);
  if (scope.wineMenuFolder[0] != '\0') _rmdir(scope.wineMenuFolder);
  if (!walked || scope.skipped > 0)
    return RemovalGiveUp("Error in UNSETUP.CTL file.", uninstallRoot, keyName);
  if (failures == 0) return 1;
  ShowSetupMessage("Warning: some items were not removed.");
  return 0;
}
