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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/setup.h"
#include "system/system.h"

namespace {

constexpr int kWideNameSize = 1024;  // UTF-16 units for the wide form of a D record's name

// What one record did to the walk.
enum RemovalStep { kRemovalNext, kRemovalDamaged };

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
// UTF-8. Returns 1 when it is gone (deleted, or not there), 0 when it could not be deleted.
int RemovalDeleteFile(const char* name) {
  if (_unlink(name) == 0) return 1;
  int missing = errno == ENOENT;
  WCHAR wide[kWideNameSize];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kWideNameSize) > 0) {
    if (_wunlink(wide) == 0) return 1;
    missing = errno == ENOENT;
  }
  return missing;
}

// Acts on one record (letter and text up to its NUL).
RemovalStep RemovalActOn(const char* record, HKEY root, const char* folder, int keepPlayerData,
                         uint32_t* failures) {
  const char* text = record + 1;
  switch (record[0]) {
    case 'F': case 'f':
      _rmdir(text);  // a folder that still holds something stays
      return kRemovalNext;
    case 'K': case 'k':
      if (RegDeleteKeyA(root, text) != ERROR_SUCCESS) ++*failures;
      return kRemovalNext;
    case 'D': case 'd':
      if (keepPlayerData && RemovalIsKept(text, folder)) return kRemovalNext;
      if (!RemovalDeleteFile(text)) ++*failures;
      return kRemovalNext;
    default:
      return kRemovalDamaged;
  }
}

// Walks the records from the last to the first, never acting on the first (the A record).
// Returns 0 when a damaged record stopped the walk.
int RemovalWalk(unsigned char* log, uint32_t size, HKEY root, const char* folder,
                int keepPlayerData, uint32_t* failures) {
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
                     failures) == kRemovalDamaged)
      return 0;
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
                          const char* keyName) {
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
  // The count is wide enough for every record a log can hold, so it never wraps to 0.
  uint32_t failures = 0;
  int walked = RemovalWalk(log, size, uninstallRoot, folder, keepPlayerData, &failures);
  free(log);
  if (!walked) return RemovalGiveUp("Error in UNSETUP.CTL file.", uninstallRoot, keyName);
  if (failures == 0) return 1;
  ShowSetupMessage("Warning: some items were not removed.");
  return 0;
}
