// CFileFind: folder enumeration over FindFirstFileA / FindNextFileA for the folder browser.
// Open finds the first entry ahead; each Advance makes the entry found ahead current and
// looks for the next one, so a loop of Advance calls ends after the call that returns 0,
// whose current entry is the last one.
#include <cstdlib>
#include <cstring>

#include "setup/setup.h"
#include "ui/ui.h"

// Walks a folder with two heap-allocated find records, one current and one ahead, which Advance
// swaps instead of copying. Open leaves currentEntry null, so the Copy and Is methods have an
// entry to report once Advance has been called. Reset is the one place that releases everything;
// the destructor, Open and its failure paths go through it.
CFileFind::CFileFind()
    : currentEntry(nullptr), nextEntry(nullptr), searchHandle(nullptr), rootFolder(nullptr),
      separator('\\') {}

CFileFind::~CFileFind() { Reset(); }

// Nulls each pointer after release, so repeated calls do no harm and the object can be opened
// again.
void CFileFind::Reset() {
  free(currentEntry);
  currentEntry = nullptr;
  free(nextEntry);
  nextEntry = nullptr;
  if (searchHandle != nullptr && searchHandle != INVALID_HANDLE_VALUE) FindClose(searchHandle);
  searchHandle = nullptr;
  free(rootFolder);
  rootFolder = nullptr;
}

void CFileFind::CopyName(char* destination) {
  destination[0] = 0;
  if (currentEntry != nullptr) snprintf(destination, MAX_PATH, "%s", currentEntry->cFileName);
}

// destination needs kPathSize bytes. Open cuts the root to C: or C:\Games, so the separator is put
// back here: C: and Games give C:\Games.
void CFileFind::CopyPath(char* destination) {
  destination[0] = 0;
  if (rootFolder == nullptr) return;
  size_t n = strlen(rootFolder);
  bool ends = n > 0 && (rootFolder[n - 1] == '\\' || rootFolder[n - 1] == '/');
  int written = snprintf(destination, kPathSize, "%s", rootFolder);
  if (!ends && written + 1 < kPathSize) {
    destination[written++] = separator;
    destination[written] = 0;
  }
  if (currentEntry != nullptr && written < kPathSize) {
    snprintf(destination + written, kPathSize - written, "%s", currentEntry->cFileName);
  }
}

int CFileFind::IsFolderEntry() {
  return currentEntry != nullptr && (currentEntry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int CFileFind::IsNormalEntry() {
  // Windows sets this attribute only when no other is set, so a file with the archive bit does not
  // count.
  return currentEntry != nullptr && (currentEntry->dwFileAttributes & FILE_ATTRIBUTE_NORMAL);
}

int CFileFind::IsDotEntry() {
  if (!IsFolderEntry()) return 0;
  return strcmp(currentEntry->cFileName, ".") == 0 || strcmp(currentEntry->cFileName, "..") == 0;
}

int CFileFind::Open(const char* pattern) {
  Reset();
  nextEntry = static_cast<WIN32_FIND_DATAA*>(calloc(1, sizeof(WIN32_FIND_DATAA)));
  if (nextEntry == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  searchHandle = FindFirstFileA(pattern, nextEntry);
  if (searchHandle == INVALID_HANDLE_VALUE) {
    // Saved first, because the clean-up in Reset may change the last error.
    DWORD error = GetLastError();
    Reset();
    SetLastError(error);
    return 0;
  }
  if (rootFolder == nullptr) rootFolder = static_cast<char*>(calloc(1, kPathSize));
  if (rootFolder == nullptr || _fullpath(rootFolder, pattern, kPathSize) == nullptr) {
    Reset();
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  char* cut = strrchr(rootFolder, '\\');
  char* slash = strrchr(rootFolder, '/');
  if (slash != nullptr && (cut == nullptr || slash > cut)) cut = slash;
  if (cut != nullptr) *cut = 0;  // C:\Games\*.* gives C:\Games, C:\*.* gives C:
  return 1;
}

int CFileFind::Advance() {
  if (searchHandle == nullptr || searchHandle == INVALID_HANDLE_VALUE || nextEntry == nullptr) {
    return 0;
  }
  if (currentEntry == nullptr) {
    currentEntry = static_cast<WIN32_FIND_DATAA*>(calloc(1, sizeof(WIN32_FIND_DATAA)));
    if (currentEntry == nullptr) return 0;
  }
  // With entries A, B and C, the third call makes C current and returns 0. After that the record
  // ahead holds no new entry, so the caller must stop.
  WIN32_FIND_DATAA* found = nextEntry;
  nextEntry = currentEntry;
  currentEntry = found;
  return FindNextFileA(searchHandle, nextEntry);
}
