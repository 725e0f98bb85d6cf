// Stand-ins until the registry records land: the registry gate is shut. The owner of
// system/ deletes this file.
#include "setup/setup.h"
#include "system/system.h"
#include <cstdio>

int RegistryGateOpen(void) { return 0; }
int RecordProduct(void) { return 0; }
void ReadDefaultInstallPath(void) { snprintf(Install.installFolder, kPathSize, "C:\\QNB"); }
void WriteDefaultInstallPath(void) {}
int ReadRegistryString(HKEY, const char*, char* buffer, DWORD) { buffer[0] = 0; return 0; }
int RemovePreviousInstall(HKEY, const char*, int, const char*) { return 0; }
