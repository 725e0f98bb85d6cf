// Output files: creates the member's file (replacing an existing one, read-only or not),
// tells the observer of it before any data is written, and after the data gives it
// the archive's date, time and attributes. A member whose name is flagged UTF-8 is created
// under its raw Unicode name with the wide-character file functions.
#include <cerrno>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

namespace {

constexpr int kWidePathUnits = 1024;
constexpr uint32_t kFileAttributeBits = 0x5F;
constexpr uint32_t kAttributeMask = 0x7F;
constexpr int kCreateFlags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;
constexpr uint64_t kTicksPerSecond = 10000000ull;  // FILETIME ticks
constexpr int64_t kSeconds1601To1970 = 11644473600ll;

bool FilesIsSeparator(char c) { return c == '/' || c == '\\'; }

// The destination folder, "\", and the member's full name as stored, its components
// joined by "\" without "", "." and ".." ones. False when it does not fit the member path.
bool FilesComposeRawPath(EngineState& e, char* out) {
  size_t n = 0;
  const char* dest = e.destination;
  size_t destLength = strlen(dest);
  if (destLength > 0 && FilesIsSeparator(dest[destLength - 1])) destLength -= 1;
  if (destLength + 1 > static_cast<size_t>(kMaxMemberName)) return false;
  memcpy(out, dest, destLength);
  n = destLength;
  const char* p = e.fullName != nullptr ? e.fullName : "";
  while (*p) {
    const char* start = p;
    while (*p && !FilesIsSeparator(*p)) ++p;
    const size_t length = static_cast<size_t>(p - start);
    const bool dropped = length == 0 || (length == 1 && start[0] == '.') ||
                         (length == 2 && start[0] == '.' && start[1] == '.');
    if (!dropped) {
      if (n + 1 + length > static_cast<size_t>(kMaxMemberName)) return false;
      out[n++] = '\\';
      memcpy(out + n, start, length);
      n += length;
    }
    if (*p) ++p;
  }
  out[n] = '\0';
  return true;
}

// The UTF-8 path as UTF-16 for the wide file functions; false when it does not fit.
bool FilesWidePath(const char* utf8, WCHAR* wide) {
  return MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, kWidePathUnits) > 0;
}

// Creates the output under the member's raw UTF-8 name (memberName then holds that path,
// so the log names the file that exists). -1 when the path does not fit or cannot be made.
int FilesCreateWide(EngineState& e) {
  char path[kMemberNameSize];
  WCHAR wide[kWidePathUnits];
  if (!FilesComposeRawPath(e, path) || !FilesWidePath(path, wide)) return -1;
  memcpy(e.memberName, path, sizeof path);
  e.outputIsWide = true;
  return _wopen(wide, kCreateFlags, kCreateMode);
}

// Creates (truncating) the output at memberName; an existing read-only file is replaced.
int FilesCreateAnsi(EngineState& e) {
  const char* path = e.memberName;
  e.outputIsWide = false;
  // Most members are new files: try that first; an existing file is made writable and deleted.
  const int fresh = _open(path, kCreateFlags | _O_EXCL, kCreateMode);
  if (fresh >= 0 || errno != EEXIST) return fresh;
  // Existence and the read-only bit are all StatPath would tell here; one lookup does.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_READONLY) _chmod(path, _S_IREAD | _S_IWRITE);
    if (_unlink(path) != 0) return -1;
  }
  return _open(path, kCreateFlags, kCreateMode);
}

}  // namespace

// Creates the member's output file and reports it to the observer before a byte is
// written: an interrupted install still has the file in its log. kUnpackWriteFailed when
// it could not be created.
int OpenOutputFile(EngineState& e) {
  const int fd = e.current->utf8Name ? FilesCreateWide(e) : FilesCreateAnsi(e);
  if (fd < 0) return kUnpackWriteFailed;
  e.decoder.outputFile = fd;
  EngineNoteFile(e.observer, e.memberName);
  return kUnpackOk;
}

int LinkOutputFile(EngineState& e, int fd) {
  int linked = -1;
  if (e.current->utf8Name) {
    // A wide name that is taken is truncated in place by OpenOutputFile: left to it.
    char path[kMemberNameSize];
    WCHAR wide[kWidePathUnits];
    if (FilesComposeRawPath(e, path) && FilesWidePath(path, wide)) linked = _wlink_unnamed(fd, wide);
    if (linked == 0) {
      memcpy(e.memberName, path, sizeof path);
      e.outputIsWide = true;
    }
  } else {
    const char* path = e.memberName;
    linked = _link_unnamed(fd, path);
    if (linked != 0 && errno == EEXIST) {  // replaced as FilesCreateAnsi replaces it
      const DWORD attributes = GetFileAttributesA(path);
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_READONLY) _chmod(path, _S_IREAD | _S_IWRITE);
        if (_unlink(path) == 0) linked = _link_unnamed(fd, path);
      }
    }
    if (linked == 0) e.outputIsWide = false;
  }
  if (linked != 0) {
    _close(fd);
    return kUnpackWriteFailed;
  }
  e.decoder.outputFile = fd;
  EngineNoteFile(e.observer, e.memberName);
  return kUnpackOk;
}

// The archive's time is set through the still-open descriptor: the same times on the same
// file as opening it again by name would give, with one path lookup less per member.
void CloseOutputFile(EngineState& e) {
  const uint32_t stamp = e.local.dosDateTime;
  FILETIME local, utc;
  const bool timeKnown = DosDateTimeToFileTime(static_cast<WORD>(stamp >> 16),
                                               static_cast<WORD>(stamp & 0xFFFF), &local) != 0;
  if (timeKnown && !LocalFileTimeToFileTime(&local, &utc)) utc = local;
  if (e.decoder.outputFile >= 0) {
    if (timeKnown) {
      const uint64_t ticks = (static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
      struct _utimbuf times;
      times.actime = times.modtime = static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
      _futime(e.decoder.outputFile, &times);
    }
    _close(e.decoder.outputFile);
  }
  e.decoder.outputFile = -1;
  const uint32_t attributes = e.current->fileAttributes;
  if ((attributes & kFileAttributeBits) == 0) return;
  WCHAR wide[kWidePathUnits];
  if (e.outputIsWide) {
    if (FilesWidePath(e.memberName, wide)) SetFileAttributesW(wide, attributes & kAttributeMask);
  } else {
    SetFileAttributesA(e.memberName, attributes & kAttributeMask);
  }
}

// Removes a member's partial output after a failed write.
void DeleteOutputFile(EngineState& e) {
  WCHAR wide[kWidePathUnits];
  if (e.outputIsWide) {
    if (FilesWidePath(e.memberName, wide)) _wunlink(wide);
  } else {
    _unlink(e.memberName);
  }
}

// _stat, except that a drive root or other folder _stat cannot describe still reads as
// a folder (from its attributes). 0, or -1 when the path does not exist.
int StatPath(const char* path, WinStat* status) {
  if (_stat(path, status) == 0) return 0;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -1;
  memset(status, 0, sizeof *status);
  status->st_mode = _S_IFDIR | _S_IREAD;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) status->st_mode |= _S_IWRITE;
  return 0;
}
