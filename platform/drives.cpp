// Drive letters and drive types (GetLogicalDrives, GetDriveTypeA). The drives are the
// prefix's dosdevices entries (prefix.cpp). A drive's type is what the registry declares
// under HKEY_LOCAL_MACHINE\Software\Wine\Drives ("d:"="cdrom", "hd", "network", "floppy",
// "ramdisk"); otherwise it comes from the host file system under the drive's folder.
#include <mntent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/disc_image.h"
#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32_files.h"
#include "platform/win32_registry.h"

namespace {

constexpr char kDrivesKey[] = "HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives";

// File-system magic numbers (statfs f_type) of media and network file systems.
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42u);
constexpr long kCifsMagic = static_cast<long>(0xFF534D42u);
constexpr long kCodaMagic = 0x73757245;
constexpr long kAfsMagic = 0x5346414F;
constexpr long kNcpMagic = 0x564C;
constexpr long kV9fsMagic = 0x01021997;
constexpr long kCephMagic = 0x00C36400;
constexpr long kFuseMagic = 0x65735546;

// The type a registry value declares, or DRIVE_UNKNOWN when it declares none.
UINT DriveTypeFromText(const std::string& text) {
  static const struct { const char* name; UINT type; } kinds[] = {
      {"cdrom", DRIVE_CDROM},       {"hd", DRIVE_FIXED},         {"network", DRIVE_REMOTE},
      {"floppy", DRIVE_REMOVABLE},  {"ramdisk", DRIVE_RAMDISK},
  };
  for (const auto& kind : kinds)
    if (RegistryNamesEqual(text, kind.name)) return kind.type;
  return DRIVE_UNKNOWN;
}

// The declared type of drive letter ('a'..'z'); DRIVE_UNKNOWN when the registry is silent
// (or cannot be read).
UINT DriveTypeDeclared(char letter) {
  std::string name = std::string(1, letter) + ":";
  UINT type = DRIVE_UNKNOWN;
  RegistryView(kDrivesKey, [&](const RegistryTree& tree) -> LONG {
    const RegistryKey* key = RegistryFindKey(tree, kDrivesKey);
    const RegistryValue* value = key ? RegistryFindValue(*key, name) : nullptr;
    if (value && (value->type == REG_SZ || value->type == REG_EXPAND_SZ)) {
      std::string text(value->data.begin(), value->data.end());
      text = text.substr(0, text.find('\0'));
      type = DriveTypeFromText(text);
    }
    return ERROR_SUCCESS;
  });
  return type;
}

// True when the FUSE file system mounted at or above folder is sshfs (the mount table
// names it "fuse.sshfs"); the deepest mount point containing the folder decides.
bool DriveIsSshfs(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return false;
  std::string folder = real;
  free(real);
  FILE* table = setmntent("/proc/self/mounts", "r");
  if (!table) return false;
  std::string best, bestType;
  while (mntent* m = getmntent(table)) {
    std::string dir = m->mnt_dir;
    bool within = folder == dir || dir == "/" ||
                  (folder.compare(0, dir.size(), dir) == 0 && folder[dir.size()] == '/');
    if (within && dir.size() >= best.size()) best = dir, bestType = m->mnt_type;
  }
  endmntent(table);
  return bestType == "fuse.sshfs";
}

UINT DriveTypeOfHostFolder(const std::string& folder) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return DRIVE_NO_ROOT_DIR;
  switch (static_cast<long>(fs.f_type)) {
    case kIso9660Magic:
    case kUdfMagic:
      return DRIVE_CDROM;
    case kNfsMagic: case kSmbMagic: case kSmb2Magic: case kCifsMagic: case kCodaMagic:
    case kAfsMagic: case kNcpMagic: case kV9fsMagic: case kCephMagic:
      return DRIVE_REMOTE;
    case kFuseMagic:
      return DriveIsSshfs(folder) ? DRIVE_REMOTE : DRIVE_FIXED;
    default:
      return DRIVE_FIXED;
  }
}

}  // namespace

DWORD GetLogicalDrives(void) { return host::DriveMask(); }

// rootPathName: "X:\", "X:/" or "X:"; NULL for the current folder's drive. Anything else,
// or a drive that does not exist, is DRIVE_NO_ROOT_DIR.
UINT GetDriveTypeA(LPCSTR rootPathName) {
  std::string root = rootPathName ? rootPathName : host::CurrentFolder().substr(0, 3);
  if (root.size() < 2 || root.size() > 3 || root[1] != ':') return DRIVE_NO_ROOT_DIR;
  if (root.size() == 3 && root[2] != '\\' && root[2] != '/') return DRIVE_NO_ROOT_DIR;
  char letter = root[0];
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return DRIVE_NO_ROOT_DIR;
  if ((host::DriveMask() & (1u << (letter - 'a'))) == 0) return DRIVE_NO_ROOT_DIR;
  if (letter == host::DiscDriveLetter()) return DRIVE_CDROM;
  UINT declared = DriveTypeDeclared(letter);
  if (declared != DRIVE_UNKNOWN) return declared;
  std::string folder = host::DriveRoot(letter);
  if (folder.empty()) return DRIVE_NO_ROOT_DIR;
  return DriveTypeOfHostFolder(folder);
}
