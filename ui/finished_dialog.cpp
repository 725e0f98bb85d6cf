// The Finished dialog (template 127), which tells the user that setup has completed and
// whom to contact, and CentreDialog, which every dialog of the program uses to place itself.
#include "setup/setup.h"
#include "ui/ui.h"

void CentreDialog(HWND dialog, HWND reference) {
  RECT area = {0, 0, Display.width, Display.height};
  if (reference != nullptr) GetWindowRect(reference, &area);
  int32_t cx = (area.left + area.right) / 2;
  int32_t cy = (area.top + area.bottom) / 2;
  RECT own;
  if (!GetWindowRect(dialog, &own)) return;
  int32_t w = own.right - own.left;
  int32_t h = own.bottom - own.top;
  // The left and top tests come first; the clamping always uses the screen's size.
  int32_t x = cx - w / 2;
  if (x < 0) {
    x = 0;
  } else if (x + w >= Display.width) {
    x = Display.width - w;
  }
  int32_t y = cy - h / 2;
  if (y < 0) {
    y = 0;
  } else if (y + h >= Display.height) {
    y = Display.height - h;
  }
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR FinishedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CentreDialog(dialog, nullptr);
      return 1;  // the dialog manager gives the focus to OK
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 1);  // OK, Enter, Escape and the close box all end it with 1
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}
