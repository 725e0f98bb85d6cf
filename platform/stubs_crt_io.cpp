// Placeholder until the runtime's wide-name calls land (crt_io.cpp): _wunlink deletes a
// name that code page 1252 can spell, through _unlink; any other name fails with ENOENT.
// The owner of crt_io.cpp deletes this file.
#include <cerrno>

#include "platform/win32.h"

int _wunlink(const WCHAR* filename) {
  char ansi[1024];
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, filename, -1, ansi, sizeof ansi, nullptr, &lossy) <= 0 ||
      lossy) {
    errno = ENOENT;
    return -1;
  }
  return _unlink(ansi);
}
