// System integration: the registry records of installed products, the version check, the
// removal of earlier installations and the remembered install folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// ---- product records (product_records.cpp) ----
int RegistryGateOpen(void);  // low 16 bits of GetVersion greater than 3
// 1 on a 64-bit machine, whose registry has a 64-bit view beside the program's 32-bit one
// (reached with KEY_WOW64_64KEY), where earlier releases of setup kept their records.
int RegistryOtherViewExists(void);
// The product's uninstall entry; on success keyName (keyNameSize bytes) receives its name.
int RecordProduct(char* keyName, size_t keyNameSize);
void ReadDefaultInstallPath(void);
void WriteDefaultInstallPath(void);
int ReadRegistryString(HKEY key, const char* valueName, char* buffer, DWORD bufferSize);

// ---- previous-version removal (previous_install.cpp) ----
// What a removal did: files deleted, folders removed.
struct RemovalCounts {
  uint32_t files;
  uint32_t folders;
};
// removed (when given) receives what this removal deleted. lastFile (when given) is deleted
// after every other record (the running uninstall program), and then the folders of the
// log that held it.
int RemovePreviousInstall(HKEY uninstallRoot, const char* folder, int keepPlayerData,
                          const char* keyName, RemovalCounts* removed = nullptr,
                          const char* lastFile = nullptr);

// ---- installed games from the command line (installed_products.cpp) ----
// Prints one line per uninstall entry of setup's: name, version, folder (tab-separated,
// UTF-8). Returns the exit status.
int ListInstalledProducts(void);
// Asks, then removes the game whose entry ("QNB Puzzle") or product name ("Puzzle") is name
// (code page 1252), and tells what was removed. Returns the exit status.
int UninstallInstalledProduct(const char* name);
// Started as an installed game's uninstall program (unsetup.exe): asks, then removes the
// game recorded in the program's own folder, the program's own file last. Returns the exit
// status.
int UninstallOwnProduct(void);
