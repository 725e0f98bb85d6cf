// Placeholders until the dialog manager lands: a dialog cannot be shown yet, so
// DialogBoxParamA reports failure (-1). The dialog manager's owner deletes this file.
#include "platform/win32.h"
#include "ui/ui.h"

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
BOOL EndDialog(HWND, INT_PTR) { return FALSE; }
BOOL InvalidateRect(HWND, const RECT*, BOOL) { return TRUE; }
INT_PTR SetupDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR FinishedDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL SetDlgItemTextA(HWND, int, LPCSTR) { return FALSE; }
