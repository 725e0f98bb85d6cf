// The New folder dialog (template 131): creates one folder inside the folder that the
// folder browser put into ScratchPath. On IDOK, ScratchPath holds the new (or already
// existing) folder's path; on IDCANCEL it holds the parent path. The folder is the user's
// own: it is recorded in no uninstall log.
#include <cstring>

#include "setup/setup.h"
#include "ui/ui.h"

namespace {

constexpr int kIdName = 1057;    // the new folder's name
constexpr int kIdParent = 1058;  // the parent folder's path
constexpr int kNameLimit = 255;

int NewFolderOpen(HWND dialog) {
  size_t n = strlen(ScratchPath);
  if ((n == 0 || ScratchPath[n - 1] != '\\') && n + 1 < sizeof ScratchPath) {
    ScratchPath[n] = '\\';
    ScratchPath[n + 1] = 0;
  }
  SendDlgItemMessageA(dialog, kIdName, EM_LIMITTEXT, kNameLimit, 0);
  SetDlgItemTextA(dialog, kIdParent, ScratchPath);
  CentreDialog(dialog, nullptr);
  return 1;
}

// Creates the folder named in the edit field; keeps the dialog open on a refused name.
int NewFolderCreate(HWND dialog) {
  size_t n = strlen(ScratchPath);
  int room = static_cast<int>(sizeof ScratchPath) - 1 - static_cast<int>(n);
  if (room > 0) GetDlgItemTextA(dialog, kIdName, ScratchPath + n, room);
  if (strchr(ScratchPath + n, '\\') != nullptr) {
    MessageBoxA(nullptr, "Sorry, only a single folder can be created at a time.\nDo not use '\\'.",
                "Setup", MB_OK);
    ScratchPath[n] = 0;
    return 1;
  }
  if (DirectoryExists(ScratchPath)) {
    EndDialog(dialog, IDOK);
    return 1;
  }
  if (_mkdir(ScratchPath) != 0) {
    MessageBoxA(nullptr, "Error creating folder.", "Setup", MB_OK);
    ScratchPath[n] = 0;
    return 1;
  }
  SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, ScratchPath, nullptr);
  EndDialog(dialog, IDOK);
  return 1;
}

}  // namespace

INT_PTR NewFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return NewFolderOpen(dialog);
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) return NewFolderCreate(dialog);
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}
