// The C runtime's low-level file functions over the prefix's drives: _open/_read/_write/
// _lseek/_close on host descriptors, their wide-character forms (_wopen, _wfopen, _wunlink)
// for names outside code page 1252, and _fullpath. Read-only is the owner write bit: a
// read-only file is never opened for writing, even when the host would allow it. An open
// for writing never follows a final symbolic link, and a file that a share-mode-0 handle
// holds cannot be opened or deleted (EACCES, as the runtime reports a sharing violation).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disc_image.h"
#include "platform/host.h"
#include "platform/win32.h"

namespace {

bool CrtIoIsSeparator(char c) { return c == '\\' || c == '/'; }

// A component of a wide path that the ANSI resolver cannot take: refused when it is "." or
// ".." or holds a character Windows refuses in names.
bool CrtIoComponentAllowed(const std::string& utf8) {
  if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
  for (unsigned char c : utf8) {
    if (c < 32 || strchr("<>:\"|?*", c) != nullptr) return false;
  }
  return true;
}

// The existing entry of folder that matches name without regard to case, else name.
std::string CrtIoMatchEntry(const std::string& folder, const std::string& name) {
  const std::string folded = host::FoldName(name);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return name;
  std::string found = name;
  while (struct dirent* entry = readdir(dir)) {
    if (host::FoldName(entry->d_name) == folded) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Resolves a UTF-16 Windows path: the leading components that code page 1252 can spell go
// through the ANSI resolver, the rest are matched in their folders one by one.
bool CrtIoResolveWide(const WCHAR* wide, std::string* hostPath) {
  if (wide == nullptr) {
    errno = EINVAL;
    return false;
  }
  const std::string utf8 = host::Utf16ToUtf8(std::u16string(wide));
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    if (i == utf8.size() || CrtIoIsSeparator(utf8[i])) {
      parts.push_back(utf8.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string ansiPrefix;
  size_t used = 0;
  for (; used < parts.size(); ++used) {
    std::string ansi;
    if (!host::Utf8ToAnsi(parts[used], &ansi)) break;
    ansiPrefix += (used == 0 ? "" : "\\") + ansi;
  }
  if (used == 0) {
    errno = ENOENT;
    return false;
  }
  if (used == 1 && ansiPrefix.size() == 2 && ansiPrefix[1] == ':') ansiPrefix += "\\";
  if (!host::ResolveRuntimePath(ansiPrefix.c_str(), hostPath)) return false;
  // A link below a fenced folder is not entered (the ANSI resolution checked the folders
  // before the prefix's last one).
  const int fence = used < parts.size() ? host::FenceRelation(ansiPrefix.c_str()) : 0;
  for (size_t i = used; i < parts.size(); ++i) {
    if (i + 1 == parts.size() && parts[i].empty()) break;  // a trailing separator
    if (!CrtIoComponentAllowed(parts[i])) {
      errno = EINVAL;
      return false;
    }
    struct stat st;
    if ((fence == 2 || (fence == 1 && i > used)) && lstat(hostPath->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      errno = ENOENT;
      return false;
    }
    std::string name = CrtIoMatchEntry(*hostPath, parts[i]);
    if (hostPath->empty() || hostPath->back() != '/') *hostPath += '/';
    *hostPath += name;
  }
  return true;
}

int CrtIoHostFlags(int oflag) {
  int flags = 0;
  switch (oflag & (_O_WRONLY | _O_RDWR)) {
    case _O_WRONLY: flags |= O_WRONLY; break;
    case _O_RDWR: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (oflag & _O_APPEND) flags |= O_APPEND;
  if (oflag & _O_CREAT) flags |= O_CREAT;
  if (oflag & _O_TRUNC) flags |= O_TRUNC;
  if (oflag & _O_EXCL) flags |= O_EXCL;
  return flags;
}

// Opens a resolved host path as the runtime would; the descriptor or -1 with errno set.
int CrtIoOpenHost(const std::string& hostPath, int oflag, int pmode) {
  int flags = CrtIoHostFlags(oflag);
  const bool writing = (oflag & (_O_WRONLY | _O_RDWR)) != 0 || (oflag & _O_TRUNC);
  if (writing || (oflag & _O_CREAT)) flags |= O_NOFOLLOW;
  const mode_t newMode = (pmode & _S_IWRITE) || !(oflag & _O_CREAT) ? 0666 : 0444;
  int fd = -1;
  if ((oflag & _O_CREAT) && (oflag & _O_EXCL)) {  // a new file only: nothing to check first
    fd = host::SysOpen(hostPath, flags, newMode);
  } else {
    struct stat st;
    const bool existed = ((flags & O_NOFOLLOW) ? host::SysLstat(hostPath, &st) : host::SysStat(hostPath, &st)) == 0;
    if (existed && ((S_ISDIR(st.st_mode) && writing) || (writing && !(st.st_mode & S_IWUSR)) ||
                    host::HeldExclusively(hostPath))) {
      errno = EACCES;
      return -1;
    }
    fd = host::SysOpen(hostPath, flags, newMode);
  }
  if (fd < 0 && errno == ELOOP) errno = EACCES;  // a final link is not written through
  return fd;
}

}  // namespace

int _open(const char* filename, int oflag, int pmode) {
  std::string hostPath;
  if (filename == nullptr || !host::ResolveRuntimePath(filename, &hostPath)) return -1;
  return CrtIoOpenHost(hostPath, oflag, pmode);
}

int _wopen(const WCHAR* filename, int oflag, int pmode) {
  std::string hostPath;
  if (!CrtIoResolveWide(filename, &hostPath)) return -1;
  return CrtIoOpenHost(hostPath, oflag, pmode);
}

int _read(int fd, void* buffer, unsigned int count) {
  return static_cast<int>(host::SysRead(fd, buffer, count));
}

// Writes all count bytes unless the disk refuses them: the count written, or -1 when nothing
// could be written (errno tells why), as the runtime reports a short write.
int _write(int fd, const void* buffer, unsigned int count) {
  size_t written = 0;
  if (host::SysWriteAll(fd, buffer, count, &written)) return static_cast<int>(written);
  return written > 0 ? static_cast<int>(written) : -1;
}

int _open_scratch(void) { return host::SysOpenScratch(); }

int _open_unnamed_folder(const char* folder) {
  std::string hostPath;
  if (folder == nullptr || !host::ResolveRuntimePath(folder, &hostPath)) return -1;
  return host::SysOpenUnnamedFolder(hostPath);
}

int _create_unnamed(int folder) { return host::SysOpenUnnamed(folder); }

int _write_unnamed(int fd, const void* buffer, unsigned int count) {
  if (host::FaultHit(host::FaultOp::UnnamedWrite)) return -1;
  return _write(fd, buffer, count);
}

int _link_unnamed(int fd, const char* filename) {
  std::string hostPath;
  if (filename == nullptr || !host::ResolveRuntimePath(filename, &hostPath)) return -1;
  return host::SysLinkUnnamed(fd, hostPath);
}

int _wlink_unnamed(int fd, const WCHAR* filename) {
  std::string hostPath;
  if (!CrtIoResolveWide(filename, &hostPath)) return -1;
  return host::SysLinkUnnamed(fd, hostPath);
}

int _read_at(int fd, void* buffer, unsigned int count, int64_t offset) {
  if (host::FaultHit(host::FaultOp::ScratchRead)) return -1;
  unsigned int total = 0;
  while (total < count) {
    const long n = host::SysReadAt(fd, static_cast<char*>(buffer) + total, count - total, offset + total);
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<unsigned int>(n);
  }
  return static_cast<int>(total);
}

int _write_at(int fd, const void* buffer, unsigned int count, int64_t offset) {
  if (host::FaultHit(host::FaultOp::ScratchWrite)) return -1;
  return host::SysWriteAllAt(fd, buffer, count, offset) ? static_cast<int>(count) : -1;
}

long _lseek(int fd, long offset, int origin) {
  const int whence = origin == SEEK_CUR ? SEEK_CUR : origin == SEEK_END ? SEEK_END : SEEK_SET;
  const long long at = host::SysSeek(fd, offset, whence);
  return at < 0 || at > LONG_MAX ? -1L : static_cast<long>(at);
}

int _close(int fd) { return host::SysClose(fd); }

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) {
  if (mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string m = host::Utf16ToUtf8(std::u16string(mode));
  int oflag = 0;
  if (m.find('r') != std::string::npos) oflag = m.find('+') != std::string::npos ? _O_RDWR : _O_RDONLY;
  else if (m.find('w') != std::string::npos)
    oflag = (m.find('+') != std::string::npos ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC;
  else if (m.find('a') != std::string::npos)
    oflag = (m.find('+') != std::string::npos ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND;
  else {
    errno = EINVAL;
    return nullptr;
  }
  int fd = _wopen(filename, oflag, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  if (host::DiscIsWindow(fd)) {  // a stream reads the host file: not one on a disc image
    host::SysClose(fd);
    errno = EACCES;
    return nullptr;
  }
  std::string hostMode = m;
  for (char& c : hostMode) {
    if (c == 't') c = 'b';
  }
  FILE* file = fdopen(fd, hostMode.c_str());
  if (file == nullptr) close(fd);
  return file;
}

int _wunlink(const WCHAR* filename) {
  std::string hostPath;
  if (!CrtIoResolveWide(filename, &hostPath)) return -1;
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR) || host::HeldExclusively(hostPath)) {
    errno = EACCES;
    return -1;
  }
  return host::SysUnlink(hostPath);
}

char* _fullpath(char* absPath, const char* relPath, size_t maxLength) {
  char full[MAX_PATH + 1];
  const DWORD n = GetFullPathNameA(relPath, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) {
    errno = n == 0 ? EINVAL : ERANGE;
    return nullptr;
  }
  if (absPath == nullptr) {  // the caller frees the buffer
    absPath = static_cast<char*>(malloc(n + 1));
    if (absPath == nullptr) return nullptr;
    maxLength = n + 1;
  }
  if (n + 1 > maxLength) {
    errno = ERANGE;
    return nullptr;
  }
  memcpy(absPath, full, n + 1);
  return absPath;
}

int _futime(int fd, struct _utimbuf* times) {
  struct timespec t[2];
  if (times == nullptr) {
    t[0].tv_nsec = t[1].tv_nsec = UTIME_NOW;
    t[0].tv_sec = t[1].tv_sec = 0;
  } else {
    t[0].tv_sec = static_cast<time_t>(times->actime);
    t[1].tv_sec = static_cast<time_t>(times->modtime);
    t[0].tv_nsec = t[1].tv_nsec = 0;
  }
  return host::SysFutimens(fd, t);
}
