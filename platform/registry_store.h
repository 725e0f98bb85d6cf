// The registry store: the prefix's registry kept as one REGEDIT4 text file,
// <prefix>/registry.reg. This header is the platform's own door to it (platform/registry.cpp
// builds the advapi32 calls on it; platform/drives.cpp reads drive types through it).
//
// Reads parse the file (cached while the file stays the same). Every change is a
// read-modify-write under an advisory lock on <prefix>/registry.reg.lock: the file is read
// afresh, changed in memory, written to a temporary file in the same folder, flushed, and
// renamed over the old one, so another program changing the registry at the same time loses
// nothing and a failed write leaves the old file whole. A file that does not parse is never
// overwritten: every call reports ERROR_BADDB, and standard error names the file and line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32_types.h"

// One value of a key; data is kept exactly as it was set (strings with their NUL).
struct RegistryValue {
  std::string name;  // "" for the key's default value ("@" in the file)
  DWORD type;        // REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD or any other number
  std::vector<BYTE> data;
};

// One key: its full path from the root ("HKEY_LOCAL_MACHINE\Software\X") in the letter case
// it was created with, and its values in the order they were first set.
struct RegistryKey {
  std::string path;
  std::vector<RegistryValue> values;
};

// The whole registry. Every ancestor of a key is a key of its own, and the four roots
// (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS) are always there.
struct RegistryTree {
  std::vector<RegistryKey> keys;
};

// ---- names (registry_store.cpp) ----
// Compares two key paths or value names as the registry does: ignoring letter case (ASCII
// and the letters of code page 1252).
bool RegistryNamesEqual(const std::string& a, const std::string& b);
// Canonical root name for a root given in any letter case, or "" when it is not a root.
std::string RegistryRootName(const std::string& name);

// ---- tree operations (registry_store.cpp) ----
RegistryKey* RegistryFindKey(RegistryTree& tree, const std::string& path);
const RegistryKey* RegistryFindKey(const RegistryTree& tree, const std::string& path);
RegistryValue* RegistryFindValue(RegistryKey& key, const std::string& name);
const RegistryValue* RegistryFindValue(const RegistryKey& key, const std::string& name);
// Adds the key and every missing ancestor; returns the key (existing or new).
RegistryKey* RegistryAddKey(RegistryTree& tree, const std::string& path, bool* created);
bool RegistryHasSubkeys(const RegistryTree& tree, const std::string& path);
// Removes the key and everything below it.
void RegistryRemoveTree(RegistryTree& tree, const std::string& path);

// ---- the text form (registry_store.cpp) ----
// Parses REGEDIT4 text. On failure returns false with the 1-based line and the reason.
bool RegistryParse(const std::string& text, RegistryTree* tree, int* errorLine,
                   std::string* reason);
std::string RegistryFormat(const RegistryTree& tree);

// ---- the file in the prefix (registry_store.cpp) ----
std::string RegistryFilePath();
// Lets look see the registry as it is now (the tree is valid only during the call). A
// missing file is created with the seed content first. Returns look's result, or
// ERROR_BADDB for a damaged file, or the error of reading it.
LONG RegistryView(const std::function<LONG(const RegistryTree& tree)>& look);
// One read-modify-write under the lock. change gets the current tree, edits it, sets
// *changed when there is something to save, and returns ERROR_SUCCESS or the call's error
// (nothing is saved on an error). Returns change's result, or the error of loading or
// saving the file.
LONG RegistryUpdate(const std::function<LONG(RegistryTree& tree, bool* changed)>& change);
// Seed content of a new registry (shell folders, drive z: as network).
RegistryTree RegistrySeedTree();
