// System integration: the registry records of installed products, the version check, the
// removal of earlier installations and the remembered install folder.
#pragma once

#include <cstddef>

#include "platform/win32.h"

// ---- product records (product_records.cpp) ----
int RegistryGateOpen(void);  // low 16 bits of GetVersion greater than 3
// The product's uninstall entry; on success keyName (keyNameSize bytes) receives its name.
int RecordProduct(char* keyName, size_t keyNameSize);
void ReadDefaultInstallPath(void);
void WriteDefaultInstallPath(void);
int ReadRegistryString(HKEY key, const char* valueName, char* buffer, DWORD bufferSize);

// ---- previous-version removal (previous_install.cpp) ----
int RemovePreviousInstall(HKEY uninstallRoot, const char* folder, int keepPlayerData,
                          const char* keyName);
