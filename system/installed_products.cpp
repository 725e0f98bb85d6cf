// Installed games, from the command line: the list of the prefix's uninstall entries that
// setup made ("QNB ..."), and the removal of one of them. A removal asks first, then walks
// the entry's uninstall log as the removal of an earlier installation does, with no player
// file kept by name: files setup made are deleted, files it did not make stay, and so do the
// folders that hold them. The entry is deleted, and what was removed is told.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/exit_status.h"
#include "setup/setup.h"
#include "system/system.h"

namespace {

constexpr char kUninstallRootPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kEntryPrefix[] = "QNB ";
constexpr size_t kEntryPrefixLength = sizeof kEntryPrefix - 1;

// One uninstall entry of setup's: its key name and the values a removal needs.
struct InstalledEntry {
  char name[kPathSize];
  char version[kNameSize];
  char folder[kPathSize];
  int readable;  // 1 when both Folder and Version could be read
};

// Opens the uninstall root for listing; 0 when there is none (nothing is installed).
int InstalledOpenRoot(HKEY* root) {
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallRootPath, 0,
                       KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, root) == ERROR_SUCCESS;
}

// The index-th entry of the root whose name begins with "QNB "; 0 past the last.
int InstalledEntryAt(HKEY root, DWORD* index, InstalledEntry* entry) {
  for (;; ++*index) {
    DWORD size = sizeof entry->name;
    LONG rc = RegEnumKeyExA(root, *index, entry->name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // longer than any name setup makes
    if (rc != ERROR_SUCCESS) return 0;
    if (_strnicmp(entry->name, kEntryPrefix, kEntryPrefixLength) != 0) continue;
    HKEY key = nullptr;
    entry->readable = 0;
    entry->version[0] = entry->folder[0] = '\0';
    if (RegOpenKeyExA(root, entry->name, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      entry->readable = ReadRegistryString(key, "Folder", entry->folder, sizeof entry->folder) &&
                        ReadRegistryString(key, "Version", entry->version, sizeof entry->version);
      RegCloseKey(key);
    }
    ++*index;
    return 1;
  }
}

// A line of ANSI text on standard output, in UTF-8.
void InstalledPrint(const char* text) {
  WCHAR wide[2 * kPathSize + kNameSize];
  char utf8[sizeof wide * 2];
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, sizeof wide / sizeof wide[0]);
  if (n > 0 && WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, nullptr, nullptr) > 0) {
    printf("%s\n", utf8);
  } else {
    printf("%s\n", text);
  }
}

// Finds the entry named name ("QNB Puzzle") or the product's first entry ("Puzzle").
int InstalledFind(HKEY root, const char* name, InstalledEntry* entry) {
  char product[kPathSize];
  snprintf(product, sizeof product, "%s%s", kEntryPrefix, name);
  for (const char* wanted : {name, static_cast<const char*>(product)}) {
    DWORD index = 0;
    while (InstalledEntryAt(root, &index, entry))
      if (_stricmp(entry->name, wanted) == 0) return 1;
  }
  return 0;
}

// Tells what the removal did, in a message box and on standard error.
void InstalledReport(const InstalledEntry& entry, const char* shown, const RemovalCounts& removed) {
  char left[kPathSize + 96] = "";
  if (DirectoryExists(const_cast<char*>(entry.folder)))
    snprintf(left, sizeof left, "\n%s was left: it still holds files that setup did not make.", entry.folder);
  char report[sizeof left + sizeof entry.name + sizeof entry.version + 128];
  snprintf(report, sizeof report, "Removed %s version %s: %lu file(s) and %lu folder(s).%s", shown,
           entry.version, static_cast<unsigned long>(removed.files),
           static_cast<unsigned long>(removed.folders), left);
  ShowSetupMessage(report);
  char line[sizeof report + 8];
  snprintf(line, sizeof line, "setup: %s", report);
  for (char* p = line; *p; ++p)
    if (*p == '\n') *p = ' ';
  OutputDebugStringA(line);
}

}  // namespace

int ListInstalledProducts(void) {
  HKEY root = nullptr;
  if (!InstalledOpenRoot(&root)) return kExitInstalled;
  InstalledEntry entry;
  DWORD index = 0;
  char line[sizeof entry.name + sizeof entry.version + sizeof entry.folder + 4];
  while (InstalledEntryAt(root, &index, &entry)) {
    snprintf(line, sizeof line, "%s\t%s\t%s", entry.name, entry.readable ? entry.version : "?",
             entry.readable ? entry.folder : "?");
    InstalledPrint(line);
  }
  RegCloseKey(root);
  return kExitInstalled;
}

int UninstallInstalledProduct(const char* name) {
  HKEY root = nullptr;
  InstalledEntry entry;
  if (!InstalledOpenRoot(&root) || !InstalledFind(root, name, &entry)) {
    if (root != nullptr) RegCloseKey(root);
    snprintf(MessageBuffer, kMessageSize,
             "setup: no installed game is named \"%s\"; setup --list lists them.", name);
    OutputDebugStringA(MessageBuffer);
    return kExitNothingOffered;
  }
  const char* shown = entry.name + kEntryPrefixLength;
  if (!entry.readable) {
    snprintf(MessageBuffer, kMessageSize,
             "setup: the entry %s has no readable Folder and Version; it was left as it is.", entry.name);
    OutputDebugStringA(MessageBuffer);
    RegCloseKey(root);
    return kExitNotInstalled;
  }
  char question[4 * kPathSize];  // name, version and folder fit whole
  snprintf(question, sizeof question, "Remove %s version %s from %s?", shown, entry.version, entry.folder);
  if (MessageBoxA(nullptr, question, "Setup", MB_YESNO) != IDYES) {
    RegCloseKey(root);
    return kExitCancelled;
  }
  Install.keepList.count = 0;  // nothing is kept by name: the player's own files stay as files setup did not make
  RemovalCounts counts{};
  int removed = RemovePreviousInstall(root, entry.folder, 0, entry.name, &counts);
  RegDeleteKeyA(root, entry.name);  // when the log did not delete it (already gone otherwise)
  RegCloseKey(root);
  InstalledReport(entry, shown, counts);
  return removed ? kExitInstalled : kExitNotInstalled;
}
