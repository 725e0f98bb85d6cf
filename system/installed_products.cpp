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

int InstalledRemove(HKEY root, const InstalledEntry& entry, const char* lastFile);

// The registry views that may hold setup's entries: the program's own, then, on a 64-bit
// machine, the 64-bit one where earlier releases kept them.
constexpr REGSAM kInstalledViews[] = {0, KEY_WOW64_64KEY};

int InstalledViewCount(void) { return RegistryOtherViewExists() ? 2 : 1; }

// Opens the uninstall root of a view for listing: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when
// there is none (nothing is installed), or the error that kept the registry from being read.
LONG InstalledOpenRoot(HKEY* root, REGSAM view = 0) {
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallRootPath, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | view,
                       root);
}

// True when the program's own view holds an entry named name (the 64-bit view's entry of
// that name is then not listed again).
bool InstalledInOwnView(const char* name) {
  HKEY root = nullptr, key = nullptr;
  if (InstalledOpenRoot(&root) != ERROR_SUCCESS) return false;
  bool found = RegOpenKeyExA(root, name, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
  if (found) RegCloseKey(key);
  RegCloseKey(root);
  return found;
}

// A registry that cannot be read is not an empty one: said on standard error, status 1. A
// damaged file has been named by the store with its line and what is wrong there.
int InstalledRegistryUnreadable(LONG error) {
  if (error == ERROR_BADDB) {
    OutputDebugStringA("setup: the installed games cannot be listed until the registry file is repaired.");
  } else {
    snprintf(MessageBuffer, kMessageSize, "setup: the registry cannot be read (error %ld).", static_cast<long>(error));
    OutputDebugStringA(MessageBuffer);
  }
  return kExitCannotStart;
}

// The index-th entry of the root whose name begins with "QNB "; 0 past the last, or when the
// registry could not be read (*failure then holds the error, else ERROR_SUCCESS).
int InstalledEntryAt(HKEY root, DWORD* index, InstalledEntry* entry, LONG* failure) {
  *failure = ERROR_SUCCESS;
  for (;; ++*index) {
    DWORD size = sizeof entry->name;
    LONG rc = RegEnumKeyExA(root, *index, entry->name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // longer than any name setup makes
    if (rc != ERROR_SUCCESS) {
      if (rc != ERROR_NO_MORE_ITEMS) *failure = rc;
      return 0;
    }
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

// Finds the entry named name ("QNB Puzzle") or the product's first entry ("Puzzle"), or
// (folder given) the entry recorded for that folder; 0 with *failure set when the registry
// could not be read.
int InstalledFind(HKEY root, const char* name, const char* folder, InstalledEntry* entry, LONG* failure) {
  char product[kPathSize];
  snprintf(product, sizeof product, "%s%s", kEntryPrefix, name);
  for (const char* wanted : {name, static_cast<const char*>(product)}) {
    DWORD index = 0;
    while (InstalledEntryAt(root, &index, entry, failure))
      if (folder != nullptr ? entry->readable && _stricmp(entry->folder, folder) == 0
                            : _stricmp(entry->name, wanted) == 0)
        return 1;
    if (*failure != ERROR_SUCCESS || folder != nullptr) return 0;
  }
  return 0;
}

// InstalledFind in the views in turn; on 1, *root is open on the view that holds the entry.
int InstalledFindInViews(HKEY* root, const char* name, const char* folder, InstalledEntry* entry, LONG* failure) {
  *failure = ERROR_SUCCESS;
  for (int view = 0; view < InstalledViewCount(); ++view) {
    LONG rc = InstalledOpenRoot(root, kInstalledViews[view]);
    if (rc == ERROR_FILE_NOT_FOUND) continue;
    if (rc != ERROR_SUCCESS) {
      *failure = rc;
      break;
    }
    if (InstalledFind(*root, name, folder, entry, failure)) return 1;
    RegCloseKey(*root);
    if (*failure != ERROR_SUCCESS) break;
  }
  *root = nullptr;
  return 0;
}

// What is in folder (its entries but "." and ".."), counted; 0 when it cannot be listed.
uint32_t InstalledCountItems(const char* folder) {
  char pattern[kPathSize];
  int n = snprintf(pattern, sizeof pattern, "%s\\*", folder);
  if (n <= 0 || n >= static_cast<int>(sizeof pattern)) return 0;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  uint32_t count = 0;
  do {
    if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) ++count;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return count;
}

// Why the game's folder is still there, as the sentence after the counts (left: kPathSize +
// 128 bytes); "" when it is gone. hadLog: the folder held its uninstall log before.
void InstalledFolderLeft(const char* folder, bool hadLog, char* left, size_t size) {
  left[0] = '\0';
  if (!DirectoryExists(const_cast<char*>(folder))) return;
  if (!hadLog) {
    snprintf(left, size, "\n%s was left as it was: it has no uninstall log (unsetup.ctl) to tell what setup made there.",
             folder);
    return;
  }
  const uint32_t items = InstalledCountItems(folder);
  if (items == 0) {
    snprintf(left, size, "\n%s was left: setup could not remove it.", folder);
  } else {
    snprintf(left, size, "\n%s was left: it still holds %lu item(s) that setup did not remove.", folder,
             static_cast<unsigned long>(items));
  }
}

// Tells what the removal did, in a message box and on standard error.
void InstalledReport(const InstalledEntry& entry, const char* shown, const RemovalCounts& removed, bool hadLog) {
  char left[kPathSize + 128];
  InstalledFolderLeft(entry.folder, hadLog, left, sizeof left);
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
  InstalledEntry entry;
  char line[sizeof entry.name + sizeof entry.version + sizeof entry.folder + 4];
  for (int view = 0; view < InstalledViewCount(); ++view) {
    HKEY root = nullptr;
    LONG rc = InstalledOpenRoot(&root, kInstalledViews[view]);
    if (rc == ERROR_FILE_NOT_FOUND) continue;
    if (rc != ERROR_SUCCESS) return InstalledRegistryUnreadable(rc);
    DWORD index = 0;
    while (InstalledEntryAt(root, &index, &entry, &rc)) {
      if (view > 0 && InstalledInOwnView(entry.name)) continue;
      snprintf(line, sizeof line, "%s\t%s\t%s", entry.name, entry.readable ? entry.version : "?",
               entry.readable ? entry.folder : "?");
      InstalledPrint(line);
    }
    RegCloseKey(root);
    if (rc != ERROR_SUCCESS) return InstalledRegistryUnreadable(rc);
  }
  return kExitInstalled;
}

int UninstallInstalledProduct(const char* name) {
  HKEY root = nullptr;
  InstalledEntry entry;
  LONG rc = ERROR_SUCCESS;
  if (!InstalledFindInViews(&root, name, nullptr, &entry, &rc)) {
    if (rc != ERROR_SUCCESS) return InstalledRegistryUnreadable(rc);
    snprintf(MessageBuffer, kMessageSize,
             "setup: no installed game is named \"%s\"; setup --list lists them.", name);
    OutputDebugStringA(MessageBuffer);
    return kExitNothingOffered;
  }
  return InstalledRemove(root, entry, nullptr);
}

int UninstallOwnProduct(void) {
  char program[kPathSize];
  DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  char* slash = n > 0 && n < sizeof program ? strrchr(program, '\\') : nullptr;
  if (slash == nullptr) {
    OutputDebugStringA("setup: the uninstall program cannot tell the folder it lies in.");
    return kExitCannotStart;
  }
  *slash = '\0';
  HKEY root = nullptr;
  InstalledEntry entry;
  LONG rc = ERROR_SUCCESS;
  if (!InstalledFindInViews(&root, "", program, &entry, &rc)) {
    if (rc != ERROR_SUCCESS) return InstalledRegistryUnreadable(rc);
    snprintf(MessageBuffer, kMessageSize,
             "setup: no installed game is recorded in the folder %s; setup --list lists them.", program);
    OutputDebugStringA(MessageBuffer);
    return kExitNothingOffered;
  }
  *slash = '\\';
  return InstalledRemove(root, entry, program);  // the running program goes last
}

namespace {

// Asks, then removes the entry's game and tells what was removed; closes root. lastFile
// (when given) is removed after everything else the log names. Returns the exit status.
int InstalledRemove(HKEY root, const InstalledEntry& entry, const char* lastFile) {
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
  char logPath[kPathSize];
  uint32_t logSize = 0;
  const int n = snprintf(logPath, sizeof logPath, "%s\\unsetup.ctl", entry.folder);
  const bool hadLog = n > 0 && n < static_cast<int>(sizeof logPath) && QueryFileSize(logPath, &logSize) && logSize > 0;
  RemovalCounts counts{};
  int removed = RemovePreviousInstall(root, entry.folder, 0, entry.name, &counts, lastFile);
  RegDeleteKeyA(root, entry.name);  // when the log did not delete it (already gone otherwise)
  RegCloseKey(root);
  InstalledReport(entry, shown, counts, hadLog);
  return removed ? kExitInstalled : kExitNotInstalled;
}

}  // namespace
