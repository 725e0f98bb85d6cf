// Start-menu shortcuts: GetProgramsFolder finds the Start menu's Programs folder in the
// shell's folder list in the registry, and CreateShortcut saves a shell link to one of the
// product's programs in the maker's folder beneath it, tells the shell and records the link
// file in the product's uninstall log (and, in a Wine prefix, the link's host menu entry).
#include <cstdio>
#include <cstring>

#include "setup/setup.h"
#include "system/system.h"

namespace {

constexpr char kShellFoldersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kMakerFolder[] = "Quenby Software";

// Appends text to the path of length *length; false (path unchanged) when it would not fit.
bool ShortcutAppend(char path[kPathSize], size_t* length, const char* text) {
  const size_t add = strlen(text);
  if (*length + add >= static_cast<size_t>(kPathSize)) return false;
  memcpy(path + *length, text, add + 1);
  *length += add;
  return true;
}

// Saves the link through the Shell Link object. Failures are silent: no object means no
// log record (returns false); a failed save still counts as made (returns true).
bool ShortcutSaveLink(const char* linkPath, const char* programPath, const char* title) {
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<LPVOID*>(&link))))
    return false;
  link->SetPath(programPath);
  link->SetArguments("");
  link->SetWorkingDirectory(Install.productFolder);
  link->SetDescription(title);
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    // A path that does not fit 260 wide units is not converted and not saved.
    WCHAR wide[MAX_PATH] = {};
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0) file->Save(wide, TRUE);
    file->Release();
  }
  link->Release();
  return true;
}

}  // namespace

// out: the Programs folder, or "" when none is found. 0 when the registry gate is shut (a
// platform without a Start menu), else 1.
int GetProgramsFolder(char out[kPathSize]) {
  out[0] = '\0';
  if (!RegistryGateOpen()) return 0;
  const bool allUsers = (GetVersion() & 0xFF) > 4;
  HKEY key = nullptr;
  if (RegOpenKeyExA(allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kShellFoldersKey, 0,
                    KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    if (!ReadRegistryString(key, allUsers ? "Common Programs" : "Programs", out, kPathSize))
      out[0] = '\0';
    RegCloseKey(key);
  }
  return 1;
}

// A Start-menu shortcut named title to programPath, in Programs\Quenby Software. Reports only
// a missing Programs folder; the other failures are silent.
void CreateShortcut(const char* programPath, const char* title) {
  char path[kPathSize];
  GetProgramsFolder(path);
  if (path[0] == '\0') {
    snprintf(MessageBuffer, kMessageSize, kNoProgramsFolderMessage,
             Install.productName);
    ShowSetupMessage(MessageBuffer);
    return;
  }
  size_t length = strlen(path);
  if (path[length - 1] != '\\' && !ShortcutAppend(path, &length, "\\")) return;
  if (!ShortcutAppend(path, &length, kMakerFolder) || !CreateFolder(path)) return;
  length = strlen(path);  // CreateFolder keeps the path as it is; measured again for safety
  // A link path that does not fit is not made and not logged: a cut path could name a
  // file that setup did not create.
  if (!ShortcutAppend(path, &length, "\\") || !ShortcutAppend(path, &length, title) ||
      !ShortcutAppend(path, &length, ".lnk"))
    return;
  if (!ShortcutSaveLink(path, programPath, title)) return;
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHA, path, nullptr);
  WriteLogRecord('D', path);
  // In a Wine prefix the link also gets its host menu entry (with its icon and menu file),
  // logged right after the link so that removing the product removes them all.
  char records[kHostMenuRecordsSize];
  if (CreateHostMenuEntry(path, programPath, Install.productFolder, title, records, sizeof records))
    for (const char* record = records; *record != '\0'; record += strlen(record) + 1)
      WriteLogRecord(record[0], record + 1);
}
