// The program's registry records: the product's entry in the Windows uninstall list
// (RecordProduct, with the version check against an earlier installation in the same folder
// and the removal of earlier installations through previous_install.cpp), the remembered
// install folder, and the string reader that the shortcut code uses. Nothing here runs
// when the registry gate is shut.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "setup/setup.h"
#include "system/system.h"

namespace {

constexpr char kUninstallRootPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kMakerKeyPath[] = "Software\\QuenbySoftware";
constexpr char kDefaultInstallFolder[] = "C:\\QNB";
constexpr int kUninstallNameCount = 98;  // "QNB %s", then "QNB %s_2" .. "QNB %s_98"
constexpr int kStoredFolderSize = kPathSize;   // work buffer for a stored Folder value
constexpr int kStoredVersionSize = kNameSize;  // work buffer for a stored Version value
static_assert(kNameSize + 8 <= kPathSize, "an uninstall key name fits its buffer");

// Shows a registry write error: format with argument and, when the store's save failed for
// a reason of the system's (error, the errno it left: a full disk, a quota, no inodes), that
// reason on a line of its own.
void RecordsShowFailure(const char* format, const char* argument, LONG rc, int error) {
  int n = snprintf(MessageBuffer, kMessageSize, format, argument);
  const bool systemReason = rc != ERROR_BADDB && rc != ERROR_SHARING_VIOLATION && rc != ERROR_ACCESS_DENIED;
  if (systemReason && error != 0 && n > 0 && n < kMessageSize) {
    char reason[256];
    DescribeSystemReason(error, Install.installFolder, reason, sizeof reason);
    snprintf(MessageBuffer + n, kMessageSize - n, "\n%s", reason);
  }
  SetupMessageBox(MessageBuffer, nullptr, MB_OK);
}

// Formats the nth uninstall key name (1-based) of the product into name.
void RecordsFormatName(int n, char name[kPathSize]) {
  if (n == 1) snprintf(name, kPathSize, "QNB %s", Install.productName);
  else snprintf(name, kPathSize, "QNB %s_%d", Install.productName, n);
}

// Reads an entry's stored Folder and Version; 1 when both can be read.
int RecordsReadEntry(HKEY entry, char folder[kStoredFolderSize],
                     char version[kStoredVersionSize]) {
  return ReadRegistryString(entry, "Folder", folder, kStoredFolderSize) &&
         ReadRegistryString(entry, "Version", version, kStoredVersionSize);
}

// Asks the question of the same-folder pass; IDYES, IDNO or IDCANCEL.
int RecordsAsk(const char* storedVersion, int newer) {
  if (newer) {
    snprintf(MessageBuffer, kMessageSize,
             "Version %s already exists in that folder.\nDo you want to replace it with "
             "version %s?",
             storedVersion, Install.productVersion);
  } else {
    snprintf(MessageBuffer, kMessageSize,
             "The version you're trying to install is older than\nthe already installed "
             "version.  Do you want to\nuninstall the previous version first?\n(All player "
             "data & records will be lost.)");
  }
  return SetupMessageBox(MessageBuffer, "Setup", MB_YESNOCANCEL);
}

// Outcome of the same-folder pass.
enum SameFolderResult { kNoQuestion, kReplaced, kDeclined };

// Looks for an entry recorded for productFolder with another version; asks, and on Yes has
// it removed (player data kept when the new version is the later one).
SameFolderResult RecordsSameFolderPass(HKEY root) {
  char folder[kStoredFolderSize];
  char version[kStoredVersionSize];
  char name[kPathSize];
  for (int n = 1; n <= kUninstallNameCount; ++n) {
    RecordsFormatName(n, name);
    HKEY entry = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) continue;
    if (!ReadRegistryString(entry, "Folder", folder, sizeof folder) ||
        _stricmp(folder, Install.productFolder) != 0 ||
        !ReadRegistryString(entry, "Version", version, sizeof version)) {
      RegCloseKey(entry);
      continue;
    }
    int order = _stricmp(Install.productVersion, version);
    RegCloseKey(entry);
    if (order == 0) continue;
    if (RecordsAsk(version, order > 0) != IDYES) return kDeclined;
    RemovePreviousInstall(root, folder, order > 0 ? 1 : 0, name);
    return kReplaced;
  }
  return kNoQuestion;
}

// Removes every earlier installation recorded under the product's names, wherever it lies.
void RecordsRemovalPass(HKEY root) {
  char folder[kStoredFolderSize];
  char version[kStoredVersionSize];
  char name[kPathSize];
  for (int n = 1; n <= kUninstallNameCount; ++n) {
    RecordsFormatName(n, name);
    HKEY entry = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) continue;
    int readable = RecordsReadEntry(entry, folder, version);
    RegCloseKey(entry);
    if (!readable) continue;
    RemovePreviousInstall(root, folder, 0, name);
  }
}

// Picks the new entry's name (the first that does not open, else the 98th) into name and
// opens it: an existing one for query only, a new one for setting values.
// 0 after the creation message.
int RecordsOpenNewEntry(HKEY root, HKEY* entry, char name[kPathSize]) {
  int n = 1;
  for (; n < kUninstallNameCount; ++n) {
    RecordsFormatName(n, name);
    HKEY probe = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_QUERY_VALUE, &probe) != ERROR_SUCCESS) break;
    RegCloseKey(probe);
  }
  RecordsFormatName(n, name);
  if (RegOpenKeyExA(root, name, 0, KEY_QUERY_VALUE, entry) == ERROR_SUCCESS) return 1;
  DWORD disposition = 0;
  errno = 0;
  LONG rc = RegCreateKeyExA(root, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, entry,
                            &disposition);
  if (rc == ERROR_SUCCESS) return 1;
  RecordsShowFailure("Error creating Registry key:\n%s", name, rc, errno);
  return 0;
}

// Writes one string value with its NUL; on failure shows format with argument.
int RecordsWriteValue(HKEY entry, const char* name, const char* text, const char* format,
                      const char* argument) {
  DWORD size = static_cast<DWORD>(strlen(text) + 1);
  errno = 0;
  LONG rc = RegSetValueExA(entry, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
  if (rc == ERROR_SUCCESS) return 1;
  RecordsShowFailure(format, argument, rc, errno);
  return 0;
}

// The four values of entry name, in order, stopping at the first failure. The uninstall
// program named is the copy of setup that the product folder gets (unsetup.exe).
int RecordsWriteEntry(HKEY entry, const char* name) {
  char uninstall[kPathSize + 16];
  snprintf(uninstall, sizeof uninstall, "%s\\unsetup.exe", Install.productFolder);
  return RecordsWriteValue(entry, "DisplayName", name,
                           "Error writing app name Registry key:\n%s", name) &&
         RecordsWriteValue(entry, "UninstallString", uninstall,
                           "Error writing uninstall Registry key:\n%s", name) &&
         RecordsWriteValue(entry, "Folder", Install.productFolder,
                           "Error writing Folder Registry key:\n%s", Install.productFolder) &&
         RecordsWriteValue(entry, "Version", Install.productVersion,
                           "Error writing Version Registry key:\n%s", Install.productVersion);
}

// The values of an uninstall entry, in the order they are written.
const char* const kEntryValueNames[] = {"DisplayName", "UninstallString", "Folder", "Version"};

// Moves the entry name from the 64-bit view (other) into the program's own (root), values
// and all; an entry that the program's view holds under that name already stays where it is.
void RecordsMoveEntry(HKEY other, HKEY root, const char* name) {
  HKEY old = nullptr, probe = nullptr, moved = nullptr;
  if (RegOpenKeyExA(other, name, 0, KEY_QUERY_VALUE, &old) != ERROR_SUCCESS) return;
  if (RegOpenKeyExA(root, name, 0, KEY_QUERY_VALUE, &probe) == ERROR_SUCCESS) {
    RegCloseKey(probe);
    RegCloseKey(old);
    return;
  }
  char values[4][kPathSize];
  int present[4];
  for (int i = 0; i < 4; ++i) present[i] = ReadRegistryString(old, kEntryValueNames[i], values[i], kPathSize);
  RegCloseKey(old);
  DWORD disposition = 0;
  if (RegCreateKeyExA(root, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &moved,
                      &disposition) != ERROR_SUCCESS)
    return;
  int written = 1;
  for (int i = 0; i < 4 && written; ++i)
    written = !present[i] || RegSetValueExA(moved, kEntryValueNames[i], 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(values[i]),
                                            static_cast<DWORD>(strlen(values[i]) + 1)) == ERROR_SUCCESS;
  RegCloseKey(moved);
  if (written) RegDeleteKeyA(other, name);
}

// Entries that earlier releases of setup made in the 64-bit view of a 64-bit machine ("QNB
// ..." of any product) are moved into the 32-bit view that the program (and Wine's 32-bit
// programs) see, before the version check looks at them.
void RecordsMoveEarlierEntries(HKEY root) {
  HKEY other = nullptr;
  if (!RegistryOtherViewExists() ||
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallRootPath, 0,
                    KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &other) != ERROR_SUCCESS)
    return;
  constexpr int kMovedAtOnce = 64;  // entries moved per install; the rest go at the next one
  static char names[kMovedAtOnce][kPathSize];
  int count = 0;
  char name[kPathSize];
  for (DWORD index = 0; count < kMovedAtOnce; ++index) {
    DWORD size = sizeof name;
    LONG rc = RegEnumKeyExA(other, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    if (_strnicmp(name, "QNB ", 4) == 0) memcpy(names[count++], name, kPathSize);
  }
  for (int i = 0; i < count; ++i) RecordsMoveEntry(other, root, names[i]);
  RegCloseKey(other);
}

// Opens (creating when missing) HKLM\Software\QuenbySoftware.
int RecordsOpenMakerKey(REGSAM access, HKEY* key) {
  DWORD disposition = 0;
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMakerKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         access, nullptr, key, &disposition) == ERROR_SUCCESS;
}

// The install folder that an earlier release remembered in the 64-bit view; 0 when none.
int RecordsReadEarlierDefault(char stored[kPathSize]) {
  HKEY key = nullptr;
  if (!RegistryOtherViewExists() ||
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return 0;
  int read = ReadRegistryString(key, "DefaultInstallPath", stored, kPathSize);
  RegCloseKey(key);
  return read;
}

// Once the program's own view remembers the folder, an earlier release's maker key in the
// 64-bit view has moved there and goes (only when it holds no subkeys).
void RecordsForgetEarlierMakerKey(void) {
  if (RegistryOtherViewExists()) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kMakerKeyPath, KEY_WOW64_64KEY, 0);
}

}  // namespace

int RegistryGateOpen(void) { return (GetVersion() & 0xFFFF) > 3; }

int RegistryOtherViewExists(void) {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

int RecordProduct(char* keyName, size_t keyNameSize) {
  if (!RegistryGateOpen()) return 0;
  HKEY root = nullptr;
  DWORD disposition = 0;
  errno = 0;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstallRootPath, 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE, nullptr, &root,
                            &disposition);
  if (rc != ERROR_SUCCESS) {
    // A registry file damaged by hand is said plainly; any other failure (a full disk, a
    // read-only prefix) as the entry's creation would be, naming the entry.
    if (rc == ERROR_BADDB) {
      snprintf(MessageBuffer, kMessageSize,
               "The Registry is damaged and cannot be read or changed.\n%s was not installed.",
               Install.productName);
      SetupMessageBox(MessageBuffer, nullptr, MB_OK);
    } else {
      char first[kPathSize];
      RecordsFormatName(1, first);
      RecordsShowFailure("Error creating Registry key:\n%s", first, rc, errno);
    }
    return 0;
  }
  RecordsMoveEarlierEntries(root);
  SameFolderResult same = RecordsSameFolderPass(root);
  if (same == kDeclined) {
    RegCloseKey(root);
    return 0;
  }
  if (same == kNoQuestion) RecordsRemovalPass(root);
  HKEY entry = nullptr;
  char name[kPathSize];
  if (!RecordsOpenNewEntry(root, &entry, name)) {
    RegCloseKey(root);
    return 0;
  }
  int ok = RecordsWriteEntry(entry, name);
  RegCloseKey(entry);
  RegCloseKey(root);
  if (ok) snprintf(keyName, keyNameSize, "%s", name);
  return ok;
}

void ReadDefaultInstallPath(void) {
  snprintf(Install.installFolder, kPathSize, "%s", kDefaultInstallFolder);
  if (!RegistryGateOpen()) return;
  HKEY key = nullptr;
  if (!RecordsOpenMakerKey(KEY_QUERY_VALUE, &key)) return;
  // Only a string that fits the field whole replaces the default: a cut folder would be
  // another folder.
  char stored[kPathSize];
  if (ReadRegistryString(key, "DefaultInstallPath", stored, sizeof stored))
    snprintf(Install.installFolder, kPathSize, "%s", stored);
  else if (RecordsReadEarlierDefault(stored))
    snprintf(Install.installFolder, kPathSize, "%s", stored);
  RegCloseKey(key);
}

void WriteDefaultInstallPath(void) {
  if (!RegistryGateOpen()) return;
  HKEY key = nullptr;
  if (!RecordsOpenMakerKey(KEY_READ | KEY_WRITE, &key)) return;
  DWORD size = static_cast<DWORD>(strlen(Install.installFolder) + 1);
  LONG rc = RegSetValueExA(key, "DefaultInstallPath", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(Install.installFolder), size);
  RegCloseKey(key);
  if (rc == ERROR_SUCCESS) RecordsForgetEarlierMakerKey();
}

// buffer holds bufferSize bytes. A value that does not fit with its NUL (one added after
// it when it was stored without) is refused: 0 and an empty string, since a cut path would
// name another folder.
int ReadRegistryString(HKEY key, const char* valueName, char* buffer, DWORD bufferSize) {
  if (bufferSize == 0) return 0;
  buffer[0] = 0;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return 0;
  if (size <= 1) return 1;
  size = bufferSize;
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = 0;
    return 0;
  }
  if (size < bufferSize) {
    buffer[size] = 0;
    return 1;
  }
  if (buffer[bufferSize - 1] == 0) return 1;  // exactly fills the buffer, NUL included
  buffer[0] = 0;
  return 0;
}
