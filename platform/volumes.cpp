// Volume information and full path names. A volume's label, file-system name and longest
// name component come from the prefix's settings file <prefix>/volumes.conf, one drive a
// line ("d: maxname=12 label=GAMECD fs=CDFS"); a drive it does not name has long names
// (255), no label and the file system NTFS. '#' starts a comment line. The drive of a disc
// image given as the distribution has the image's label and the file system CDFS.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/disc_image.h"
#include "platform/host.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kDefaultMaxComponent = 255;
constexpr DWORD kCasePreservedNames = 0x00000002;
constexpr DWORD kUnicodeOnDisk = 0x00000004;
constexpr int kDriveCount = 26;

struct VolumeSettings {
  DWORD maxComponent = kDefaultMaxComponent;
  std::string label;
  std::string fileSystem = "NTFS";
};

// The settings file as last read, with the status that tells whether it changed since.
struct VolumeTable {
  std::string path;
  time_t modified = 0;
  long modifiedNanos = 0;
  off_t size = -1;
  VolumeSettings drives[kDriveCount];
};
VolumeTable Volumes;

void VolumeParseLine(const char* line) {
  while (isspace(static_cast<unsigned char>(*line))) ++line;
  if (!isalpha(static_cast<unsigned char>(line[0])) || line[1] != ':') return;
  VolumeSettings& v = Volumes.drives[tolower(static_cast<unsigned char>(line[0])) - 'a'];
  const char* p = line + 2;
  while (*p) {
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    const std::string word(start, static_cast<size_t>(p - start));
    const size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "maxname") v.maxComponent = static_cast<DWORD>(strtoul(value.c_str(), nullptr, 10));
    else if (key == "label") v.label = value;
    else if (key == "fs") v.fileSystem = value;
  }
}

// Reads volumes.conf again when it appeared, changed or went away since the last call.
void VolumeLoad(void) {
  const std::string path = host::PrefixPath() + "/volumes.conf";
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  const off_t size = exists ? st.st_size : -1;
  if (path == Volumes.path && size == Volumes.size &&
      (!exists || (st.st_mtim.tv_sec == Volumes.modified && st.st_mtim.tv_nsec == Volumes.modifiedNanos))) {
    return;
  }
  Volumes = VolumeTable();
  Volumes.path = path;
  Volumes.size = size;
  if (!exists) return;
  Volumes.modified = st.st_mtim.tv_sec;
  Volumes.modifiedNanos = st.st_mtim.tv_nsec;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return;
  char line[512];
  while (fgets(line, sizeof line, file) != nullptr) {
    if (line[0] != '#') VolumeParseLine(line);
  }
  fclose(file);
}

bool VolumeCopyText(const std::string& text, LPSTR out, DWORD size) {
  if (out == nullptr) return true;
  if (text.size() + 1 > size) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// A serial number that stays the same for a drive while its target stays the same.
DWORD VolumeSerial(char letter, const std::string& target) {
  uint32_t h = 2166136261u;
  h = (h ^ static_cast<unsigned char>(letter)) * 16777619u;
  for (unsigned char c : target) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize) {
  std::string root = rootPathName != nullptr ? rootPathName : host::CurrentFolder().substr(0, 3);
  const bool wellFormed = root.size() == 3 && isalpha(static_cast<unsigned char>(root[0])) &&
                          root[1] == ':' && (root[2] == '\\' || root[2] == '/');
  if (!wellFormed) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  const char letter = static_cast<char>(tolower(static_cast<unsigned char>(root[0])));
  const std::string target = host::DriveRoot(letter);
  if (target.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  VolumeLoad();
  VolumeSettings image;  // the disc image drive: its own label, a CD's file system
  if (letter == host::DiscDriveLetter()) {
    image.label = host::DiscVolumeLabel();
    image.fileSystem = "CDFS";
  }
  const VolumeSettings& v = letter == host::DiscDriveLetter() ? image : Volumes.drives[letter - 'a'];
  if (!VolumeCopyText(v.label, volumeName, volumeNameSize) ||
      !VolumeCopyText(v.fileSystem, fileSystemName, fileSystemNameSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (serialNumber != nullptr) *serialNumber = VolumeSerial(letter, target);
  if (maxComponentLength != nullptr) *maxComponentLength = v.maxComponent;
  if (fileSystemFlags != nullptr) *fileSystemFlags = kCasePreservedNames | kUnicodeOnDisk;
  return TRUE;
}

// From the host file system under the folder (the nearest existing ancestor of a folder not
// made yet). Test builds may lower what it reports (host::FaultLimitFreeSpace).
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
  std::string hostPath;
  DWORD error = 0;
  const char* name = directoryName != nullptr ? directoryName : host::CurrentFolder().c_str();
  if (!host::ResolveWindowsPath(name, &hostPath, &error)) {
    SetLastError(error);
    return FALSE;
  }
  struct statvfs fs;
  while (statvfs(hostPath.c_str(), &fs) != 0) {
    const int err = errno;
    const size_t slash = hostPath.rfind('/');
    if (err != ENOENT || slash == std::string::npos || hostPath == "/") {
      SetLastError(host::Win32ErrorFromErrno(err));
      return FALSE;
    }
    hostPath.resize(slash == 0 ? 1 : slash);
  }
  unsigned long long available = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bfree) * fs.f_frsize;
  uint64_t limit = 0;
  if (host::FaultFreeSpaceLimit(&limit)) {
    available = std::min<unsigned long long>(available, limit);
    freeBytes = std::min<unsigned long long>(freeBytes, limit);
  }
  if (freeBytesAvailableToCaller != nullptr) freeBytesAvailableToCaller->QuadPart = available;
  if (totalNumberOfBytes != nullptr) totalNumberOfBytes->QuadPart = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
  if (totalNumberOfFreeBytes != nullptr) totalNumberOfFreeBytes->QuadPart = freeBytes;
  return TRUE;
}

// The full form of a path against the Windows current folder: "X:\a\b", a trailing
// backslash kept. Names are not checked against the file system, as on Windows.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  host::WinPath parsed;
  DWORD error = 0;
  std::string full;
  if (host::ParseWindowsPath(fileName, &parsed, &error, true)) {
    full = parsed.Text();
    if (parsed.trailingSlash && !parsed.parts.empty()) full += '\\';
  } else if (error == ERROR_INVALID_NAME && !(isalpha(static_cast<unsigned char>(fileName[0])) && fileName[1] == ':') &&
             fileName[0] != '\\' && fileName[0] != '/') {
    // A relative name with characters the file system refuses: joined as text.
    full = host::CurrentFolder();
    if (full.back() != '\\') full += '\\';
    for (const char* p = fileName; *p; ++p) full += *p == '/' ? '\\' : *p;
  } else {
    SetLastError(error);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(full.size());
  if (buffer == nullptr || length + 1 > bufferLength) return length + 1;
  memcpy(buffer, full.c_str(), length + 1);
  if (filePart != nullptr) {
    char* slash = strrchr(buffer, '\\');
    *filePart = (slash != nullptr && slash[1] != '\0') ? slash + 1 : nullptr;
  }
  return length;
}
