// The C runtime's folder and file-status functions over the prefix's drives, and its
// case-insensitive string comparisons. errno is set as the runtime sets it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/disc_image.h"
#include "platform/host.h"
#include "platform/win32.h"

namespace {

// Folds A to Z only, whatever the locale; bytes from 0x80 up compare by value, so accented
// capitals stay distinct from their small forms.
int CrtFold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

// Reports a failure twice, in errno and as the last error. Only ERROR_INVALID_NAME becomes EINVAL;
// other resolver errors become ENOENT.
bool host::ResolveRuntimePath(const char* path, std::string* hostPath) {
  DWORD error = 0;
  if (host::ResolveWindowsPath(path, hostPath, &error)) return true;
  errno = error == ERROR_INVALID_NAME ? EINVAL : ENOENT;
  SetLastError(error);
  return false;
}

int _mkdir(const char* dirname) {
  std::string hostPath;
  if (!host::ResolveRuntimePath(dirname, &hostPath)) return -1;
  struct stat st;
  // lstat does not follow links, so a dangling link also counts as an existing name.
  if (lstat(hostPath.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return host::SysMkdir(hostPath);
}

int _rmdir(const char* dirname) {
  std::string hostPath;
  if (!host::ResolveRuntimePath(dirname, &hostPath)) return -1;
  return host::SysRmdir(hostPath);
}

// POSIX decides a deletion by the rights on the folder, so the file's own write bit has to be
// tested here to keep read-only files.
int _unlink(const char* filename) {
  std::string hostPath;
  if (!host::ResolveRuntimePath(filename, &hostPath)) return -1;
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return -1;
  // Folders, read-only files and files that a share-mode-0 handle holds stay.
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR) || host::HeldExclusively(hostPath)) {
    errno = EACCES;
    return -1;
  }
  return host::SysUnlink(hostPath);
}

int _chmod(const char* filename, int pmode) {
  std::string hostPath;
  if (!host::ResolveRuntimePath(filename, &hostPath)) return -1;
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return -1;
  if (S_ISLNK(st.st_mode)) {  // the target of a link is not changed through it
    errno = EACCES;
    return -1;
  }
  mode_t mode = st.st_mode & 07777;
  // Only the write request matters. Without it all three write bits go, with it the owner's alone
  // is set, so 0664 made read-only and then writable again ends as 0644.
  if (pmode & _S_IWRITE) {
    mode |= S_IWUSR;
  } else {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  }
  mode |= S_IRUSR;
  return host::SysChmod(hostPath, mode);
}

int _stat(const char* path, WinStat* buffer) {
  std::string hostPath;
  if (!host::ResolveRuntimePath(path, &hostPath)) return -1;
  struct stat st;
  if (host::SysStat(hostPath, &st) != 0) return -1;
  std::memset(buffer, 0, sizeof *buffer);
  host::WinPath parsed;
  DWORD error = 0;
  // The path is parsed again just for its drive letter, counted from A as 0, so C gives 2; a
  // failed parse leaves the 0 from the memset.
  if (host::ParseWindowsPath(path, &parsed, &error)) buffer->st_dev = static_cast<uint32_t>(parsed.drive - 'A');
  uint16_t mode = S_ISDIR(st.st_mode) ? _S_IFDIR : _S_IFREG;
  mode |= _S_IREAD;
  if (st.st_mode & S_IWUSR) mode |= _S_IWRITE;
  if (S_ISDIR(st.st_mode) || (st.st_mode & S_IXUSR)) mode |= _S_IEXEC;
  buffer->st_mode = mode;
  buffer->st_nlink = 1;
  buffer->st_size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  buffer->accessTime = st.st_atim.tv_sec;
  buffer->writeTime = st.st_mtim.tv_sec;
  buffer->createTime = st.st_ctim.tv_sec;
  return 0;
}

int _stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = CrtFold(static_cast<unsigned char>(*a));
    int y = CrtFold(static_cast<unsigned char>(*b));
    // Two terminators end the loop with 0, and a shorter string sorts first: "ab" against "abc"
    // gives 0 - 99 = -99.
    if (x != y || x == 0) return x - y;
  }
}

int _strnicmp(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int x = CrtFold(static_cast<unsigned char>(a[i]));
    int y = CrtFold(static_cast<unsigned char>(b[i]));
    if (x != y || x == 0) return x - y;
  }
  // Reached when count characters match, and at once for a count of 0.
  return 0;
}
