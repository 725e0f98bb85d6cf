// Fuzz target: the removal of an earlier installation, with its uninstall log as outside
// bytes. Input: one option byte (bit 0: keep player data; bit 1: the KeepList names
// SCORES.DAT and SAVE\SLOT1.SAV), then the bytes of unsetup.ctl. Each input starts from a
// fresh prefix holding an earlier Puzzle installation (files, folders, uninstall entry).
// The log may name any path of the prefix's drive c:, which is the only drive.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_prefix.h"
#include "platform/win32.h"
#include "setup/setup.h"
#include "system/system.h"

namespace {

constexpr char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kFolder[] = "C:\\QNB\\Puzzle";

void FuzzPlaceFile(const char* winPath) {
  static const uint8_t kData[] = "player data";
  FuzzWriteHostFile(FuzzHostPath(winPath), kData, sizeof kData - 1);
}

void FuzzSetKeepList(bool keep) {
  for (int i = 0; i < Install.keepList.count; ++i) free(Install.keepList.entries[i]);
  Install.keepList.count = 0;
  if (!keep) return;
  Install.keepList.entries[Install.keepList.count++] = strdup("SCORES.DAT");
  Install.keepList.entries[Install.keepList.count++] = strdup("SAVE\\SLOT1.SAV");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzPrefixRenew();
  FuzzPlaceFile("C:\\QNB\\Puzzle\\PUZZLE.EXE");
  FuzzPlaceFile("C:\\QNB\\Puzzle\\SCORES.DAT");
  FuzzPlaceFile("C:\\QNB\\Puzzle\\SAVE\\SLOT1.SAV");
  FuzzPlaceFile("C:\\QNB\\Puzzle\\LEVELS\\L1.DAT");
  FuzzWriteHostFile(FuzzHostPath("C:\\QNB\\Puzzle\\unsetup.ctl"), data + 1, size - 1);

  HKEY root = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0, KEY_QUERY_VALUE, nullptr,
                      &root, nullptr) != ERROR_SUCCESS)
    abort();
  HKEY entry = nullptr;
  if (RegCreateKeyExA(root, "QNB Puzzle", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &entry,
                      nullptr) == ERROR_SUCCESS)
    RegCloseKey(entry);

  FuzzSetKeepList(data[0] & 2);
  RemovePreviousInstall(root, kFolder, data[0] & 1, "QNB Puzzle");
  FuzzSetKeepList(false);
  RegCloseKey(root);
  return 0;
}
