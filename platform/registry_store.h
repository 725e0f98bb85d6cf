// The registry store: the prefix's registry in memory and the files that hold it. This header
// is the platform's own door to it (platform/registry.cpp builds the advapi32 calls on it;
// platform/drives.cpp reads drive types through it). Two back ends sit behind it:
// - a prefix of setup's own: one REGEDIT4 text file, <prefix>/registry.reg
//   (registry_store.cpp);
// - a Wine prefix: Wine's own files, system.reg (HKEY_LOCAL_MACHINE) and user.reg
//   (HKEY_CURRENT_USER), in Wine's text form (registry_wine.cpp). Every line of a key setup
//   does not change is written back byte for byte; a changed key gets a current time.
//
// The files are parsed once and kept while they stay the same (same inode, size and times).
// Every change is a read-modify-write under an advisory lock on <prefix>/registry.reg.lock
// (system.reg.lock in a Wine prefix): the files are checked afresh, changed in memory,
// written to a temporary file in the same folder, flushed, and renamed over the old one, and
// the folder is flushed, so another program changing the registry at the same time loses
// nothing and a failed write leaves the old file whole. A file that does not parse is never
// overwritten: every call reports ERROR_BADDB, and standard error names the file and line.
// - a Wine prefix whose wineserver runs (registry_live.cpp): the server keeps the registry
//   in memory and would write its own copy back over a change to the files, so setup reads
//   and changes it through Wine's own tool instead, with the same records and results.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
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
  size_t subkeys = 0;   // number of direct subkeys in the tree
  // Wine files only: the key's section exactly as read (from its [key] line up to the next
  // one), "" for a key the file does not name; changed: the section is written anew.
  std::string section;
  bool changed = false;
  uint64_t order = 0;  // place in its file: keys are written in this order
};

// One Wine registry file as read: the text before its first key, and whether any key of its
// root changed since it was read or written.
struct RegistryWineFile {
  bool present = false;
  std::string header;
  bool changed = false;
};

// The whole registry. Every ancestor of a key is a key of its own, and the four roots
// (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS) are always there.
// keys keeps the order of the file (new keys at the end); index finds a key by its
// case-folded path. Pointers into keys stay valid until the next key is added or removed.
struct RegistryTree {
  std::vector<RegistryKey> keys;
  std::unordered_map<std::string, size_t> index;
  RegistryWineFile wine[2];  // system.reg (HKEY_LOCAL_MACHINE), user.reg (HKEY_CURRENT_USER)
  uint64_t nextOrder = 0;
  // A number of the program's own, new each time a key is added to or removed from any tree:
  // while a tree's stamp stays, its keys do (what a listing of subkeys may be kept by).
  uint64_t stamp = 0;
};

// Joins a key's path and a number to name the earlier of two sections of one key in a Wine
// file: a path no call can name (calls refuse control bytes), removed with the key.
constexpr char kRegistryDuplicateMark = '\x02';

// ---- names (registry_store.cpp) ----
// Compares two key paths or value names as the registry does: ignoring letter case (ASCII
// and the letters of code page 1252).
bool RegistryNamesEqual(const std::string& a, const std::string& b);
// A name folded to the form that RegistryNamesEqual compares (the index's key).
std::string RegistryFold(const std::string& name);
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
// Sets (adds or replaces) a value of a key; false when it already held exactly that.
bool RegistrySetValue(RegistryTree& tree, RegistryKey& key, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data);
// Deletes a value; false when the key has none of that name.
bool RegistryDeleteValue(RegistryTree& tree, RegistryKey& key, const std::string& name);
// True when the tree's index, subkey counts and ancestors agree with its keys (the store
// asserts it after every parse and removal).
bool RegistryTreeConsistent(const RegistryTree& tree);

// ---- the text form (registry_store.cpp) ----
// Parses REGEDIT4 text. On failure returns false with the 1-based line and the reason.
bool RegistryParse(const std::string& text, RegistryTree* tree, int* errorLine,
                   std::string* reason);
std::string RegistryFormat(const RegistryTree& tree);

// ---- Wine's text form (registry_wine.cpp) ----
// Wine file slots of the tree: system.reg holds HKEY_LOCAL_MACHINE, user.reg
// HKEY_CURRENT_USER.
enum RegistryWineSlot { kWineSystem = 0, kWineUser = 1 };
const char* RegistryWineRoot(int slot);
const char* RegistryWineFileName(int slot);
// Parses one Wine registry file into tree (whose roots exist), adding its keys below the
// slot's root. On failure returns false with the 1-based line and the reason.
bool RegistryWineParse(const std::string& text, int slot, RegistryTree* tree, int* errorLine,
                       std::string* reason);
// The file's text: untouched sections as read, changed and new ones written anew with the
// time now (seconds since 1970). Marks the written sections as read.
std::string RegistryWineFormat(RegistryTree& tree, int slot, int64_t now);

// ---- the files in the prefix (registry_store.cpp) ----
// registry.reg of a prefix of setup's own, or system.reg of a Wine prefix.
std::string RegistryFilePath();
// False for a key that no file of the prefix holds (HKEY_CLASSES_ROOT and HKEY_USERS of a
// Wine prefix, which setup does not write): it cannot be created.
bool RegistryPathStored(const std::string& path);
// Lets look see the registry as it is now (the tree is valid only during the call). A
// missing file is created with the seed content first. Returns look's result, or
// ERROR_BADDB for a damaged file, or the error of reading it.
// path names the key the call is about: the live back end reads the part of the registry
// that holds it first ("" looks at what it has read so far).
LONG RegistryView(const std::string& path, const std::function<LONG(const RegistryTree& tree)>& look);
LONG RegistryView(const std::function<LONG(const RegistryTree& tree)>& look);
// One read-modify-write under the lock. change gets the current tree, edits it, sets
// *changed when there is something to save, and returns ERROR_SUCCESS or the call's error
// (nothing is saved on an error). Returns change's result, or the error of loading or
// saving the file.
LONG RegistryUpdate(const std::string& path,
                    const std::function<LONG(RegistryTree& tree, bool* changed)>& change);
LONG RegistryUpdate(const std::function<LONG(RegistryTree& tree, bool* changed)>& change);
// The four roots, added to an empty tree.
void RegistryAddRootKeys(RegistryTree* tree);
// True when the prefix is a 64-bit Wine prefix (system.reg says #arch=win64): the 32-bit
// programs' HKEY_LOCAL_MACHINE\Software is its Software\Wow6432Node.
bool RegistryPrefixIsWin64();

// ---- the live back end (registry_live.cpp) ----
// True when a wineserver serves the Wine prefix: decided on the first call (and again by
// RegistryLiveReset), after which every call of the store goes to this back end.
bool RegistryLiveActive();
void RegistryLiveReset();
LONG RegistryLiveView(const std::string& path, const std::function<LONG(const RegistryTree& tree)>& look);
LONG RegistryLiveUpdate(const std::string& path,
                        const std::function<LONG(RegistryTree& tree, bool* changed)>& change);
// Imports the changes not yet imported into the running prefix (nothing in other modes).
// The registry calls do it when the program has closed its last key, and the process does
// it at its end. A failure is said on standard error, and every later call fails too.
LONG RegistryLiveFlush();
// Seed content of a new registry (shell folders, drive z: as network).
RegistryTree RegistrySeedTree();
