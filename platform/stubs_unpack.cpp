// Stand-in until the archive engine lands: every unpack fails cleanly. The engine's owner
// deletes this file.
#include "unpack/unpack.h"

int UnpackArchive(char*, const char*) { return 9; }

// Stand-in for the runtime's _fullpath until platform/crt_io.cpp lands (its owner deletes
// this with the rest of the file): the Windows path brought to its full form, a trailing
// separator kept.
#include <cstdio>
#include "platform/host.h"
#include "platform/win32.h"

char* _fullpath(char* absPath, const char* relPath, size_t maxLength) {
  host::WinPath parsed;
  DWORD error = 0;
  if (absPath == nullptr || relPath == nullptr || *relPath == 0 ||
      !host::ParseWindowsPath(relPath, &parsed, &error, true)) {
    return nullptr;
  }
  std::string text = parsed.Text();
  if (parsed.trailingSlash && text.back() != '\\') text += '\\';
  if (text.size() + 1 > maxLength) return nullptr;
  snprintf(absPath, maxLength, "%s", text.c_str());
  return absPath;
}
