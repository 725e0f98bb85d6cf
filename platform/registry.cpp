// The advapi32 registry calls over the prefix's registry store (registry_store.cpp), and the
// platform version (GetVersion).
//
// A key handle remembers the key's full path and the access it was opened with: querying
// values needs KEY_QUERY_VALUE, setting or deleting them KEY_SET_VALUE, and a handle without
// the right gets ERROR_ACCESS_DENIED. Opening, creating and deleting subkeys relative to a
// handle need no right on it (the rights belong to the subkey), as on Windows NT. Deleting a
// key that has subkeys fails with ERROR_ACCESS_DENIED, as on Windows NT. Every result is a
// Win32 error code; the last-error slot is not touched.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "platform/win32_registry.h"

namespace {

constexpr LONG kErrorBadPathname = 161;  // ERROR_BAD_PATHNAME: a subkey starting with '\'
constexpr DWORD kDefaultVersion = 0x0105;  // 5.1: major in the low byte, minor in the next

// An open key. The HKEY handed out is the address of one of these.
struct RegistryHandle {
  std::string path;  // full path as stored ("HKEY_LOCAL_MACHINE\Software\X")
  REGSAM access;     // rights it was opened with
};
std::set<RegistryHandle*> OpenHandles;

// The path and rights behind a handle; the predefined roots have every right.
LONG RegistryResolve(HKEY key, std::string* path, REGSAM* access) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000003u) {
    static const char* const roots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                        "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    *path = roots[v - 0x80000000u];
    *access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  auto* handle = reinterpret_cast<RegistryHandle*>(key);
  if (OpenHandles.count(handle) == 0) return ERROR_INVALID_HANDLE;
  *path = handle->path;
  *access = handle->access;
  return ERROR_SUCCESS;
}

// Joins a handle's path and a relative subkey ("a\b"; one trailing backslash allowed).
LONG RegistryJoin(HKEY key, LPCSTR subKey, std::string* path, REGSAM* access) {
  LONG rc = RegistryResolve(key, path, access);
  if (rc != ERROR_SUCCESS) return rc;
  if (subKey == nullptr || subKey[0] == 0) return ERROR_SUCCESS;
  if (subKey[0] == '\\') return kErrorBadPathname;
  std::string sub(subKey);
  if (sub.back() == '\\') sub.pop_back();
  size_t start = 0;
  while (start <= sub.size()) {
    size_t end = sub.find('\\', start);
    if (end == std::string::npos) end = sub.size();
    if (end == start || end - start > 255) return ERROR_INVALID_PARAMETER;
    for (size_t i = start; i < end; ++i)
      if (static_cast<unsigned char>(sub[i]) < 0x20) return ERROR_INVALID_PARAMETER;
    start = end + 1;
  }
  *path += "\\" + sub;
  return ERROR_SUCCESS;
}

// The key a 32-bit program reaches by path from HKEY_LOCAL_MACHINE: in a 64-bit Wine prefix
// its Software\<rest> is Software\Wow6432Node\<rest>, unless desired asks for the 64-bit
// view (KEY_WOW64_64KEY). *redirected tells whether the path was changed.
std::string RegistryViewPath(HKEY key, const std::string& path, REGSAM desired, bool* redirected) {
  *redirected = false;
  constexpr char kMachine[] = "HKEY_LOCAL_MACHINE\\";
  constexpr size_t kMachineLength = sizeof kMachine - 1;
  constexpr size_t kSoftwareLength = 8;  // "Software"
  if (key != HKEY_LOCAL_MACHINE || (desired & KEY_WOW64_64KEY) != 0 || !RegistryPrefixIsWin64()) return path;
  size_t rest = kMachineLength + kSoftwareLength;
  if (path.size() <= rest + 1 || path[rest] != '\\' ||
      !RegistryNamesEqual(path.substr(kMachineLength, kSoftwareLength), "Software"))
    return path;
  std::string below = path.substr(rest + 1);
  if (RegistryNamesEqual(below.substr(0, below.find('\\')), "Wow6432Node")) return path;
  *redirected = true;
  return path.substr(0, rest) + "\\Wow6432Node\\" + below;
}

// The shell's folders are the same for programs of either view: where the 32-bit view has
// no key of them, the 64-bit one answers.
bool RegistrySharedWhenMissing(const std::string& path) {
  constexpr char kExplorer[] = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
  constexpr size_t n = sizeof kExplorer - 1;
  return path.size() > n && RegistryNamesEqual(path.substr(0, n), kExplorer);
}

HKEY RegistryNewHandle(const std::string& path, REGSAM access) {
  auto* handle = new RegistryHandle{path, access};
  OpenHandles.insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

// Value names may hold any byte but the control bytes, which the text form cannot carry.
bool RegistryValueNameValid(LPCSTR name) {
  for (const char* c = name; c && *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20) return false;
  return true;
}

// The names of path's subkeys in the order RegEnumKeyExA gives them (letter case ignored).
// One listing is kept while the tree's keys stay the same, so enumerating N subkeys one
// index at a time reads the tree once, not N times. Earlier sections of a key in a Wine
// file are not keys of their own and are not listed.
const std::vector<std::string>& RegistrySubkeys(const RegistryTree& tree, const std::string& path) {
  static std::string listedPath;  // folded
  static uint64_t listedStamp = 0;
  static std::vector<std::string> listed;
  const std::string folded = RegistryFold(path);
  if (listedStamp == tree.stamp && listedStamp != 0 && listedPath == folded) return listed;
  listed.clear();
  const std::string prefix = folded + "\\";
  for (const RegistryKey& k : tree.keys) {
    if (k.path.size() <= prefix.size() || RegistryFold(k.path.substr(0, prefix.size())) != prefix) continue;
    std::string child = k.path.substr(prefix.size());
    if (child.find('\\') == std::string::npos && child.find(kRegistryDuplicateMark) == std::string::npos)
      listed.push_back(std::move(child));
  }
  std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
  });
  listedPath = folded;
  listedStamp = tree.stamp;
  return listed;
}

}  // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  REGSAM parentAccess = 0;
  LONG rc = RegistryJoin(key, subKey, &path, &parentAccess);
  if (rc != ERROR_SUCCESS) return rc;
  bool redirected = false;
  path = RegistryViewPath(key, path, desired, &redirected);
  // Most calls open an existing key: look first without taking the lock.
  std::string stored;
  rc = RegistryView(path, [&](const RegistryTree& tree) {
    const RegistryKey* found = RegistryFindKey(tree, path);
    if (found) stored = found->path;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  bool created = false;
  if (stored.empty()) {
    if (!RegistryPathStored(path)) return ERROR_ACCESS_DENIED;
    rc = RegistryUpdate(path, [&](RegistryTree& tree, bool* changed) {
      RegistryKey* k = RegistryAddKey(tree, path, &created);
      stored = k->path;
      *changed = created;
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = RegistryNewHandle(stored, desired);
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  REGSAM parentAccess = 0;
  LONG rc = RegistryJoin(key, subKey, &path, &parentAccess);
  if (rc != ERROR_SUCCESS) return rc;
  bool redirected = false;
  const std::string asked = path;
  path = RegistryViewPath(key, path, desired, &redirected);
  std::string stored;
  auto find = [&](const std::string& wanted) {
    return RegistryView(wanted, [&](const RegistryTree& tree) {
      const RegistryKey* found = RegistryFindKey(tree, wanted);
      if (!found) return ERROR_FILE_NOT_FOUND;
      stored = found->path;
      return ERROR_SUCCESS;
    });
  };
  rc = find(path);
  if (rc == ERROR_FILE_NOT_FOUND && redirected && RegistrySharedWhenMissing(asked)) rc = find(asked);
  if (rc != ERROR_SUCCESS) return rc;
  *result = RegistryNewHandle(stored, desired);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  std::string path;
  REGSAM access = 0;
  LONG rc = RegistryResolve(key, &path, &access);
  if (rc != ERROR_SUCCESS) return rc;
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
    return ERROR_INVALID_PARAMETER;
  if ((access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  std::string name = valueName ? valueName : "";
  return RegistryView(path, [&](const RegistryTree& tree) -> LONG {
    const RegistryKey* k = RegistryFindKey(tree, path);
    if (!k) return ERROR_KEY_DELETED;
    const RegistryValue* v = RegistryFindValue(*k, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD size = static_cast<DWORD>(v->data.size());
    if (dataSize == nullptr) return ERROR_SUCCESS;
    DWORD room = *dataSize;
    *dataSize = size;
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;  // nothing is copied
    if (size) memcpy(data, v->data.data(), size);
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  std::string path;
  REGSAM access = 0;
  LONG rc = RegistryResolve(key, &path, &access);
  if (rc != ERROR_SUCCESS) return rc;
  if ((access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if ((data == nullptr && dataSize != 0) || !RegistryValueNameValid(valueName))
    return ERROR_INVALID_PARAMETER;
  std::string name = valueName ? valueName : "";
  std::vector<BYTE> bytes(data, data + dataSize);
  return RegistryUpdate(path, [&](RegistryTree& tree, bool* changed) -> LONG {
    RegistryKey* k = RegistryFindKey(tree, path);
    if (!k) return ERROR_KEY_DELETED;
    *changed = RegistrySetValue(tree, *k, name, type, bytes);  // nothing to save when equal
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::string path;
  REGSAM access = 0;
  LONG rc = RegistryResolve(key, &path, &access);
  if (rc != ERROR_SUCCESS) return rc;
  if ((access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  std::string name = valueName ? valueName : "";
  return RegistryUpdate(path, [&](RegistryTree& tree, bool* changed) -> LONG {
    RegistryKey* k = RegistryFindKey(tree, path);
    if (!k) return ERROR_KEY_DELETED;
    *changed = RegistryDeleteValue(tree, *k, name);
    return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// subKey must name a key below key: an empty name would delete the key itself, which the
// program never means, and is refused.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyExA(key, subKey, 0, 0); }

LONG RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM desired, DWORD) {
  if (subKey == nullptr || subKey[0] == 0) return ERROR_INVALID_PARAMETER;
  std::string path;
  REGSAM access = 0;
  LONG rc = RegistryJoin(key, subKey, &path, &access);
  if (rc != ERROR_SUCCESS) return rc;
  bool redirected = false;
  path = RegistryViewPath(key, path, desired, &redirected);
  return RegistryUpdate(path, [&](RegistryTree& tree, bool* changed) -> LONG {
    if (!RegistryFindKey(tree, path)) return ERROR_FILE_NOT_FOUND;
    if (RegistryHasSubkeys(tree, path)) return ERROR_ACCESS_DENIED;
    RegistryRemoveTree(tree, path);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classSize, FILETIME*) {
  std::string path;
  REGSAM access = 0;
  LONG rc = RegistryResolve(key, &path, &access);
  if (rc != ERROR_SUCCESS) return rc;
  if (name == nullptr || nameSize == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  if ((access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  std::string child;
  rc = RegistryView(path, [&](const RegistryTree& tree) -> LONG {
    if (!RegistryFindKey(tree, path)) return ERROR_KEY_DELETED;
    const std::vector<std::string>& children = RegistrySubkeys(tree, path);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    child = children[index];
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (*nameSize <= child.size()) return ERROR_MORE_DATA;
  memcpy(name, child.c_str(), child.size() + 1);
  *nameSize = static_cast<DWORD>(child.size());
  if (keyClass != nullptr && classSize != nullptr && *classSize > 0) keyClass[0] = 0;
  if (classSize != nullptr) *classSize = 0;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000003u) return ERROR_SUCCESS;
  auto* handle = reinterpret_cast<RegistryHandle*>(key);
  if (OpenHandles.erase(handle) == 0) return ERROR_INVALID_HANDLE;
  delete handle;
  // The program is done with the registry for now: a running Wine gets the changes.
  return OpenHandles.empty() ? RegistryLiveFlush() : ERROR_SUCCESS;
}

HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
  if (process != GetCurrentProcess() || wow64 == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = RegistryPrefixIsWin64() ? TRUE : FALSE;
  return TRUE;
}

// SETUP_WINVER="<major>.<minor>" (each 0..255); 5.1 when unset or not of that form.
DWORD GetVersion(void) {
  const char* text = getenv("SETUP_WINVER");
  if (text == nullptr || text[0] == 0) return kDefaultVersion;
  unsigned major = 0, minor = 0;
  char extra = 0;
  if (sscanf(text, "%u.%u%c", &major, &minor, &extra) != 2 || major > 255 || minor > 255) {
    static bool told = false;
    if (!told) fprintf(stderr, "setup: SETUP_WINVER=%s is not <major>.<minor>; using 5.1\n", text);
    told = true;
    return kDefaultVersion;
  }
  return major | (minor << 8);
}
