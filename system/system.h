// System integration: the registry records of installed products, the version check, the
// removal of earlier installations and the remembered install folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// ---- product records (product_records.cpp) ----
int RegistryGateOpen(void);  // low 16 bits of GetVersion greater than 3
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
// removed (when given) receives what this removal deleted.
int RemovePreviousInstall(HKEY uninstallRoot, const char* folder, int keepPlayerData,
                          const char* keyName, RemovalCounts* removed = nullptr);

// ---- installed games from the command line (installed_products.cpp) ----
// Prints one line per uninstall entry of setup's: name, version, folder (tab-separated,
// UTF-8). Returns the exit status.
int ListInstalledProducts(void);
// Asks, then removes the game whose entry ("QNB Puzzle") or product name ("Puzzle") is name
// (code page 1252), and tells what was removed. Returns the exit status.
int UninstallInstalledProduct(const char* name);
