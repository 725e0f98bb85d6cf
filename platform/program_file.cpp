// The copy of the running program that an installed product keeps as its uninstall program
// (CopyProgramFileA). The copy is written in place, as the file copies of a product's script
// are: the uninstall log names it before it is written, so whatever a failed or interrupted
// copy leaves is removed with the product.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

constexpr unsigned kProgramMode = 0755;  // a program every user may run, as its source is

BOOL ProgramCopyFailed(int error, int in, int out, const std::string& temp) {
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  if (!temp.empty()) host::SysUnlink(temp);
  SetLastError(host::Win32ErrorFromErrno(error));
  return FALSE;
}

}  // namespace

BOOL CopyProgramFileA(LPCSTR newFile) {
  std::string target;
  DWORD error = 0;
  if (newFile == nullptr || !host::ResolveWindowsPath(newFile, &target, &error)) {
    SetLastError(newFile == nullptr ? ERROR_INVALID_PARAMETER : error);
    return FALSE;
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ProgramCopyFailed(errno, -1, -1, "");
  self[n] = 0;
  int in = host::SysOpen(self, O_RDONLY);
  if (in < 0) return ProgramCopyFailed(errno, -1, -1, "");
  const std::string temp = target;
  int out = host::SysOpen(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kProgramMode);
  if (out < 0) return ProgramCopyFailed(errno, in, -1, "");
  if (!host::SysCopyAll(in, out)) return ProgramCopyFailed(errno, in, out, temp);
  close(in);
  if (fchmod(out, kProgramMode) != 0 || host::SysFsync(out) != 0) return ProgramCopyFailed(errno, -1, out, temp);
  if (close(out) != 0) return ProgramCopyFailed(errno, -1, -1, temp);
  return TRUE;
}
