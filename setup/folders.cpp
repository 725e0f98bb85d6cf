// Folder and file helpers: whether a path is a folder or exists at all (without critical-
// error boxes for empty drives), making sure a folder exists (ancestors first, each one
// announced to the shell and remembered for the uninstall log), and a file's size.
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "setup/setup.h"

namespace {

// Appends an owned copy of path; the list grows so that no folder record is ever lost.
int CreatedFolderListAppend(const char* path) {
  CreatedFolderList& list = Install.createdFolders;
  if (list.count == list.capacity) {
    int32_t capacity = list.capacity ? list.capacity * 2 : 104;
    char** grown = static_cast<char**>(std::realloc(list.entries, sizeof(char*) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return 0;
    list.entries = grown;
    list.capacity = capacity;
  }
  char* copy = strdup(path);
  if (copy == nullptr) return 0;
  list.entries[list.count++] = copy;
  return 1;
}

DWORD FolderAttributesQuietly(const char* path) {
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  DWORD attributes = GetFileAttributesA(path);
  SetErrorMode(previous);
  return attributes;
}

}  // namespace

void CreatedFolderListTruncate(int32_t keep) {
  CreatedFolderList& list = Install.createdFolders;
  if (keep < 0) keep = 0;
  while (list.count > keep) std::free(list.entries[--list.count]);
}

void CreatedFolderListClear(void) { CreatedFolderListTruncate(0); }

int DirectoryExists(char* path) {
  size_t n = std::strlen(path);
  char* copy = strdup(path);
  if (copy == nullptr) return 0;
  bool driveRoot = n >= 2 && path[n - 2] == ':';
  if (!driveRoot && n > 0 && path[n - 1] == '\\') path[n - 1] = 0;
  DWORD attributes = FolderAttributesQuietly(copy);
  std::free(copy);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

void DescribeSystemReason(int error, const char* folder, char* out, size_t size) {
  constexpr uint64_t kRoomLeft = 1 << 20;  // free bytes above which a full volume is out of inodes
  if (error == 0) {
    snprintf(out, size, "the system gave no reason (error %lu)", static_cast<unsigned long>(GetLastError()));
    return;
  }
  ULARGE_INTEGER available = {};
  if (error == ENOSPC && GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr) &&
      available.QuadPart >= kRoomLeft) {
    snprintf(out, size, "%s: the volume has room for no more files (its inodes are used up)", strerror(error));
  } else if (error == ENOSPC) {
    snprintf(out, size, "%s: the disk is full", strerror(error));
  } else {
    snprintf(out, size, "%s", strerror(error));
  }
}

int NameStaysBelow(const char* name) {
  const char* part = name;
  for (const char* c = name;; ++c) {
    if (*c == '\\' || *c == '/' || *c == 0) {
      if (c - part == 2 && part[0] == '.' && part[1] == '.') return 0;
      if (*c == 0) return 1;
      part = c + 1;
    }
  }
}

int PathExists(const char* path) {
  return FolderAttributesQuietly(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int CreateFolder(char* path) {
  if (!DirectoryExists(path)) {
    if (_mkdir(path) != 0) {
      char* parent = strdup(path);
      if (parent == nullptr) return 0;
      char* last = std::strrchr(parent, '\\');
      if (last == nullptr) {
        std::free(parent);
        return 0;
      }
      *last = 0;
      int made = CreateFolder(parent);
      std::free(parent);
      if (!made || _mkdir(path) != 0) return 0;
    }
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, path, nullptr);
  }
  return CreatedFolderListAppend(path);
}

int QueryFileSize(const char* path, uint32_t* size) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path, &data);
  *size = 0;
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  *size = data.nFileSizeLow;
  return 1;
}
