// Kernel32 files and folders over the prefix's drives: file handles, attributes, copy,
// move and delete, find-first/find-next, the module file name, the current folder and the
// last-error slot.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/disc_image.h"
#include "platform/host.h"
#include "platform/ui/dialog_model.h"
#include "platform/win32.h"

namespace {

thread_local DWORD gLastError = 0;
UINT gErrorMode = 0;

// The files that a handle opened with share mode 0 holds, by device and inode, so that a
// second open of the same file under any of its names is refused as the platform refuses it.
std::set<std::pair<dev_t, ino_t>> gHeldFiles;

struct FileObject : host::Object {
  int fd = -1;
  std::string hostPath;
  bool held = false;  // this handle holds the file exclusively (in gHeldFiles)
  std::pair<dev_t, ino_t> id{};
  ~FileObject() override {
    if (held) gHeldFiles.erase(id);
    if (fd >= 0) host::SysClose(fd);
  }
};

struct FindObject : host::Object {
  std::vector<WIN32_FIND_DATAA> entries;  // snapshot taken by FindFirstFileA
  size_t next = 0;                        // index of the entry FindNextFileA hands out
};

bool FailWith(DWORD code) {
  SetLastError(code);
  return false;
}

bool FailErrno() { return FailWith(host::Win32ErrorFromErrno(errno)); }

bool FailIfHeld(const std::string& hostPath) {
  if (!host::HeldExclusively(hostPath)) return false;
  SetLastError(ERROR_SHARING_VIOLATION);
  return true;
}

FILETIME FileTimeFromTimespec(const struct timespec& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                   static_cast<uint64_t>(t.tv_nsec) / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

DWORD AttributesFromStat(const struct stat& st) {
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

bool Resolve(const char* winPath, std::string* hostPath) {
  DWORD error = 0;
  if (!host::ResolveWindowsPath(winPath, hostPath, &error)) return FailWith(error);
  return true;
}

FileObject* AsFile(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  return dynamic_cast<FileObject*>(static_cast<host::Object*>(handle));
}

// Windows wildcard match without regard to case: '*' any run, '?' one character;
// "*.*" matches every name.
bool WildcardMatch(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) pattern = "*";
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    unsigned char p = static_cast<unsigned char>(*pattern);
    unsigned char n = static_cast<unsigned char>(*name);
    if (p == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (p == '?' || (p && std::tolower(p) == std::tolower(n))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool FillFindData(const std::string& hostPath, const std::string& ansiName, WIN32_FIND_DATAA* data) {
  struct stat st;
  if (host::SysStat(hostPath, &st) != 0) return false;
  if (ansiName.size() >= MAX_PATH) return false;
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesFromStat(st);
  data->ftCreationTime = FileTimeFromTimespec(st.st_ctim);
  data->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
  data->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) {
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
  }
  std::memcpy(data->cFileName, ansiName.c_str(), ansiName.size() + 1);
  return true;
}

// The names in a host folder, or in a folder of the disc image; false with errno set.
bool FindListFolder(const std::string& folder, std::vector<std::string>* names) {
  if (host::DiscHolds(folder)) return host::DiscListFolder(folder, names);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = readdir(dir)) names->push_back(entry->d_name);
  closedir(dir);
  return true;
}

}  // namespace

DWORD GetLastError(void) { return gLastError; }
void SetLastError(DWORD code) { gLastError = code; }

namespace host {

bool HeldExclusively(const std::string& hostPath) {
  if (gHeldFiles.empty()) return false;
  struct stat st;
  return host::SysLstat(hostPath, &st) == 0 && gHeldFiles.count({st.st_dev, st.st_ino}) != 0;
}

int FileHandleDescriptor(HANDLE handle) {
  FileObject* file = AsFile(handle);
  return file != nullptr ? file->fd : -1;
}

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EROFS: case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_WRITE_FAULT;
    case ELOOP: return ERROR_ACCESS_DENIED;  // a final link that a write does not follow
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace host

// Opens that write never follow a final symbolic link (O_NOFOLLOW): such a link fails the
// open as a read-only file would, and nothing is written through it.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return INVALID_HANDLE_VALUE;
  int flags = 0;
  bool read = desiredAccess & GENERIC_READ;
  bool write = desiredAccess & GENERIC_WRITE;
  flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (write || (flags & (O_CREAT | O_TRUNC))) flags |= O_NOFOLLOW;
  struct stat st;
  bool existed = ((flags & O_NOFOLLOW) ? host::SysLstat(hostPath, &st) : host::SysStat(hostPath, &st)) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && (creationDisposition == CREATE_ALWAYS) && !(st.st_mode & S_IWUSR)) {
    SetLastError(ERROR_ACCESS_DENIED);  // Windows refuses to replace a read-only file
    return INVALID_HANDLE_VALUE;
  }
  if (existed && FailIfHeld(hostPath)) return INVALID_HANDLE_VALUE;
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = host::SysOpen(hostPath, flags, mode);
  if (fd < 0) {
    FailErrno();
    if (errno == ENOENT && creationDisposition != OPEN_EXISTING && creationDisposition != TRUNCATE_EXISTING)
      SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FileObject* file = new FileObject;
  file->fd = fd;
  file->hostPath = hostPath;
  struct stat opened;
  if (shareMode == 0 && host::SysFstat(fd, &opened) == 0) {
    file->id = {opened.st_dev, opened.st_ino};
    file->held = gHeldFiles.insert(file->id).second;
  }
  bool replacedOrOpened = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(replacedOrOpened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return static_cast<host::Object*>(file);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  if (read) *read = 0;
  FileObject* file = AsFile(handle);
  if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  DWORD total = 0;
  char* out = static_cast<char*>(buffer);
  while (total < toRead) {
    long n = host::SysRead(file->fd, out + total, toRead - total);
    if (n < 0) return FailErrno();
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (read) *read = total;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  if (written) *written = 0;
  FileObject* file = AsFile(handle);
  if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  size_t total = 0;
  bool ok = host::SysWriteAll(file->fd, buffer, toWrite, &total);
  if (written) *written = static_cast<DWORD>(total);
  return ok ? TRUE : FailErrno();
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t offset = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance))
                                : distance;
  int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const long long at = host::SysSeek(file->fd, offset, whence);
  if (at < 0) {
    FailErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(at);
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  FileObject* file = AsFile(handle);
  struct stat st;
  if (file == nullptr || host::SysFstat(file->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  return static_cast<DWORD>(st.st_size);
}

BOOL FlushFileBuffers(HANDLE handle) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  if (host::SysFsync(file->fd) != 0) return FailErrno();
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  if (object == nullptr || object == INVALID_HANDLE_VALUE) return FailWith(ERROR_INVALID_HANDLE);
  delete static_cast<host::Object*>(object);
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (host::SysStat(hostPath, &st) != 0) {
    FailErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesFromStat(st);
}

BOOL DeleteFileA(LPCSTR fileName) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return FALSE;
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (!(st.st_mode & S_IWUSR)) return FailWith(ERROR_ACCESS_DENIED);  // read-only file
  if (FailIfHeld(hostPath)) return FALSE;
  if (host::SysUnlink(hostPath) != 0) return FailErrno();
  return TRUE;
}

namespace {

// Opens the copy's source and reads its status into *st; -1, with the last error set, when
// it cannot be opened or is a folder.
int CopyOpenSource(const std::string& from, struct stat* st) {
  int in = host::SysOpen(from, O_RDONLY);
  if (in < 0) {
    FailErrno();
    return -1;
  }
  const bool unreadable = host::SysFstat(in, st) != 0;
  if (unreadable || S_ISDIR(st->st_mode)) {
    const int err = unreadable ? errno : EISDIR;
    host::SysClose(in);
    FailWith(ERROR_ACCESS_DENIED);
    errno = err;  // the reason a caller may tell
    return -1;
  }
  return in;
}

// Whether the copy may be written at `to`: nothing is there, or (failIfExists unset) a
// writable plain file that no handle holds. A folder, a symbolic link or a read-only file
// is refused with ERROR_ACCESS_DENIED, anything when failIfExists with ERROR_FILE_EXISTS;
// errno tells which (EISDIR, ELOOP, EACCES, EEXIST, EBUSY for a held file).
bool CopyTargetFree(const std::string& to, bool failIfExists) {
  struct stat existing;
  if (lstat(to.c_str(), &existing) != 0) return true;
  if (failIfExists || S_ISDIR(existing.st_mode) || S_ISLNK(existing.st_mode) ||
      !(existing.st_mode & S_IWUSR)) {
    FailWith(failIfExists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
    errno = failIfExists ? EEXIST : S_ISDIR(existing.st_mode) ? EISDIR : S_ISLNK(existing.st_mode) ? ELOOP : EACCES;
    return false;
  }
  if (!FailIfHeld(to)) return true;
  errno = EBUSY;
  return false;
}

// Copies in to out up to the end of in. False, with errno set, on a failed read or write.
bool CopyBytes(int in, int out) {
  static char buffer[1 << 16];
  for (;;) {
    long n = host::SysRead(in, buffer, sizeof buffer);
    if (n <= 0) return n == 0;
    if (!host::SysWriteAll(out, buffer, static_cast<size_t>(n))) return false;
    UiKeepAlive();  // a long copy keeps the dialog that asked for it alive
  }
}

// Closes both files of a copy that is complete when ok (errno holds the failure otherwise).
// A complete copy keeps the source's times and its read-only attribute, as the platform's
// does; a failed close of the copy fails it.
BOOL CopyFinish(int in, int out, const struct stat& st, bool ok) {
  int err = errno;
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    host::SysFutimens(out, times);
    if (!(st.st_mode & S_IWUSR)) host::SysFchmod(out, 0444);
  }
  host::SysClose(in);
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    errno = err;
    return FailErrno();
  }
  return TRUE;
}

}  // namespace

// The new file is never written through a final symbolic link: a link there fails the copy
// as a read-only file would. A failure leaves errno telling the host's reason, and removes
// what it wrote of the new file.
BOOL CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists) {
  std::string from, to;
  if (!Resolve(existingFile, &from) || !Resolve(newFile, &to)) return FALSE;
  struct stat st;
  int in = CopyOpenSource(from, &st);
  if (in < 0) return FALSE;
  if (!CopyTargetFree(to, failIfExists != FALSE)) {
    host::SysClose(in);
    return FALSE;
  }
  int out = host::SysOpen(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (out < 0) {
    int err = errno;
    host::SysClose(in);
    errno = err;
    return FailErrno();
  }
  bool ok = CopyBytes(in, out);
  if (CopyFinish(in, out, st, ok)) return TRUE;
  // A copy cut short is not left looking like the file: the part written goes.
  const int err = errno;
  host::SysUnlink(to);
  errno = err;
  return FALSE;
}

BOOL MoveFileA(LPCSTR existingFile, LPCSTR newFile) {
  std::string from, to;
  if (!Resolve(existingFile, &from) || !Resolve(newFile, &to)) return FALSE;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return FailWith(ERROR_ALREADY_EXISTS);
  if (FailIfHeld(from)) return FALSE;
  if (host::SysRename(from, to) != 0) return FailErrno();
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  return _mkdir(pathName) == 0 ? TRUE : FailErrno();
}

BOOL FenceFolderLinks(LPCSTR folder, BOOL fence) {
  if (folder == nullptr || !host::SetLinkFence(folder, fence != FALSE)) return FailWith(ERROR_INVALID_PARAMETER);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
  return _rmdir(pathName) == 0 ? TRUE : FailErrno();
}

UINT SetErrorMode(UINT mode) {
  UINT previous = gErrorMode;
  gErrorMode = mode;
  return previous;
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  host::WinPath parsed;
  DWORD error = 0;
  if (!host::ParseWindowsPath(fileName, &parsed, &error, true)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  if (parsed.parts.empty() || parsed.trailingSlash) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string pattern = parsed.parts.back();
  parsed.parts.pop_back();
  bool atRoot = parsed.parts.empty();
  std::string folder;
  if (!host::ResolveParsedPath(parsed, &folder, &error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  if (!FindListFolder(folder, &names)) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : host::Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  FindObject* find = new FindObject;
  for (const std::string& name : names) {
    if (atRoot && (name == "." || name == "..")) continue;
    std::string ansi;
    if (!host::Utf8ToAnsi(name, &ansi)) continue;  // no code page 1252 form: not visible
    if (!WildcardMatch(pattern.c_str(), ansi.c_str())) continue;
    WIN32_FIND_DATAA data;
    if (FillFindData((folder == "/" ? "" : folder) + "/" + name, ansi, &data)) find->entries.push_back(data);
  }
  std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    return _stricmp(a.cFileName, b.cFileName) < 0;
  });
  if (find->entries.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *findData = find->entries[0];
  find->next = 1;
  return static_cast<host::Object*>(find);
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData) {
  FindObject* find = findFile ? dynamic_cast<FindObject*>(static_cast<host::Object*>(findFile)) : nullptr;
  if (find == nullptr || findFile == INVALID_HANDLE_VALUE) return FailWith(ERROR_INVALID_HANDLE);
  if (find->next >= find->entries.size()) return FailWith(ERROR_NO_MORE_FILES);
  *findData = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE findFile) { return CloseHandle(findFile); }

DWORD GetModuleFileNameA(HMODULE, LPSTR fileName, DWORD size) {
  const std::string exe = host::ProgramFilePath();
  std::string win;
  if (exe.empty() || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!host::WindowsPathFromHost(exe, &win)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (win.size() >= size) {  // cut to size - 1 characters, as the platform does
    std::memcpy(fileName, win.data(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, win.c_str(), win.size() + 1);
  return static_cast<DWORD>(win.size());
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  const std::string& current = host::CurrentFolder();
  if (bufferLength <= current.size() || buffer == nullptr) return static_cast<DWORD>(current.size() + 1);
  std::memcpy(buffer, current.c_str(), current.size() + 1);
  return static_cast<DWORD>(current.size());
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
  host::WinPath parsed;
  DWORD error = 0;
  std::string hostPath;
  if (!host::ParseWindowsPath(pathName, &parsed, &error) || !host::ResolveParsedPath(parsed, &hostPath, &error))
    return FailWith(error);
  struct stat st;
  if (host::SysStat(hostPath, &st) != 0) return FailErrno();
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY_NAME_INVALID);
  host::SetCurrentFolder(parsed.Text());
  return TRUE;
}
