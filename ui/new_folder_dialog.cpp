// The New folder dialog (template 131): creates one folder inside the folder whose path the
// caller passes, in a buffer of kPathSize bytes, as the dialog's parameter (the folder
// browser passes ScratchPath). On IDOK the buffer holds the new (or already existing)
// folder's path; on IDCANCEL it holds the parent path. The folder is the user's
// own: it is recorded in no uninstall log.
#include <cstring>

#include "setup/setup.h"
#include "ui/ui.h"

namespace {

constexpr int kNameLimit = 255;

char* FolderPath = nullptr;  // the caller's buffer, from WM_INITDIALOG until the dialog ends

int NewFolderOpen(HWND dialog, LPARAM pathBuffer) {
  FolderPath = reinterpret_cast<char*>(pathBuffer);
  size_t n = strlen(FolderPath);
  if ((n == 0 || FolderPath[n - 1] != '\\') && n + 1 < kPathSize) {
    FolderPath[n] = '\\';
    FolderPath[n + 1] = 0;
  }
  SendDlgItemMessageA(dialog, kIdNewFolderName, EM_LIMITTEXT, kNameLimit, 0);
  SetDlgItemTextA(dialog, kIdNewFolderParent, FolderPath);
  CentreDialog(dialog, nullptr);
  return 1;
}

// Creates the folder named in the edit field; keeps the dialog open on a refused name.
int NewFolderCreate(HWND dialog) {
  size_t n = strlen(FolderPath);
  int room = static_cast<int>(kPathSize) - 1 - static_cast<int>(n);
  if (room > 0) GetDlgItemTextA(dialog, kIdNewFolderName, FolderPath + n, room);
  if (strchr(FolderPath + n, '\\') != nullptr) {
    MessageBoxA(nullptr, "Sorry, only a single folder can be created at a time.\nDo not use '\\'.",
                "Setup", MB_OK);
    FolderPath[n] = 0;
    return 1;
  }
  if (DirectoryExists(FolderPath)) {
    EndDialog(dialog, IDOK);
    return 1;
  }
  if (_mkdir(FolderPath) != 0) {
    MessageBoxA(nullptr, "Error creating folder.", "Setup", MB_OK);
    FolderPath[n] = 0;
    return 1;
  }
  SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, FolderPath, nullptr);
  EndDialog(dialog, IDOK);
  return 1;
}

}  // namespace

INT_PTR NewFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return NewFolderOpen(dialog, lParam);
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
