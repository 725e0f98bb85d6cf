// Registry (advapi32) and the platform version. Implemented in platform/registry.cpp over
// the prefix's REGEDIT4 store.
#pragma once

#include "platform/win32_types.h"

#define HKEY_CLASSES_ROOT   ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER   ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE  ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS          ((HKEY)(uintptr_t)0x80000003u)

#define REG_NONE      0
#define REG_SZ        1
#define REG_EXPAND_SZ 2
#define REG_BINARY    3
#define REG_DWORD     4

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_CREATED_NEW_KEY     0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

#define KEY_QUERY_VALUE        0x0001u
#define KEY_SET_VALUE          0x0002u
#define KEY_CREATE_SUB_KEY     0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY             0x0010u
#define KEY_CREATE_LINK        0x0020u
#define KEY_WOW64_64KEY        0x0100u
#define KEY_WOW64_32KEY        0x0200u
#define KEY_READ               0x20019u
#define KEY_WRITE              0x20006u
#define KEY_ALL_ACCESS         0xF003Fu

typedef DWORD REGSAM;

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                     LPDWORD disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                    const BYTE* data, DWORD dataSize);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// As RegDeleteKeyA, in the registry view that desired names (KEY_WOW64_64KEY or
// KEY_WOW64_32KEY; 0 for the program's own).
LONG RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM desired, DWORD reserved);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// The index-th direct subkey's name (subkeys in ascending order of their names, ignoring
// case); ERROR_NO_MORE_ITEMS past the last; ERROR_MORE_DATA when *nameSize characters (NUL
// included) are too few. The handle needs KEY_ENUMERATE_SUB_KEYS. No class or time is kept.
struct FILETIME;
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classSize, FILETIME* lastWriteTime);
LONG RegCloseKey(HKEY key);

// Major version in the low byte, minor in the next; from SETUP_WINVER (default 5.1).
DWORD GetVersion(void);
// The running process, and whether it is a 32-bit program on a 64-bit system (a 64-bit Wine
// prefix), whose HKEY_LOCAL_MACHINE\Software is the 32-bit view unless KEY_WOW64_64KEY asks
// for the other one.
HANDLE GetCurrentProcess(void);
BOOL IsWow64Process(HANDLE process, BOOL* wow64);
