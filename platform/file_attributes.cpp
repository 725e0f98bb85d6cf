// SetFileAttributesA/W: read-only is the owner write bit (and the group and other write
// bits go with it); the other DOS attributes have no host form and are accepted as kept.
// The ANSI form does not change a file through a final symbolic link.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

mode_t AttributesMode(mode_t current, DWORD attributes) {
  mode_t mode = current & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return mode;
}

BOOL AttributesApply(const std::string& hostPath, DWORD attributes) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) {
    SetLastError(host::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  if (S_ISLNK(st.st_mode)) {  // the target of a link is not changed through it
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const mode_t mode = AttributesMode(st.st_mode, attributes);
  if (mode != (st.st_mode & 07777) && host::SysChmod(hostPath, mode) != 0) {
    SetLastError(host::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
  std::string hostPath;
  DWORD error = 0;
  if (fileName == nullptr || !host::ResolveWindowsPath(fileName, &hostPath, &error)) {
    SetLastError(error != 0 ? error : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return AttributesApply(hostPath, attributes);
}

// The wide form works on a descriptor, so names outside code page 1252 work too.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  const int fd = _wopen(fileName, _O_RDONLY);
  if (fd < 0) {
    SetLastError(host::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  struct stat st;
  BOOL ok = host::SysFstat(fd, &st) == 0;
  if (ok) {
    const mode_t mode = AttributesMode(st.st_mode, attributes);
    ok = mode == (st.st_mode & 07777) || host::SysFchmod(fd, mode) == 0;
  }
  if (!ok) SetLastError(host::Win32ErrorFromErrno(errno));
  _close(fd);
  return ok;
}
