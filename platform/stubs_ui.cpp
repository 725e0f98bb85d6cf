// Placeholders until the dialog manager and the software GDI land: a dialog cannot be
// shown yet, so DialogBoxParamA reports failure (-1) and the screen is 1024x768x32.
#include "platform/win32.h"
#include "ui/ui.h"

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
BOOL EndDialog(HWND, INT_PTR) { return FALSE; }
BOOL InvalidateRect(HWND, const RECT*, BOOL) { return TRUE; }
HDC GetDC(HWND) { return reinterpret_cast<HDC>(1); }
int ReleaseDC(HWND, HDC) { return 1; }
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case HORZRES: return 1024;
    case VERTRES: return 768;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    default: return 0;
  }
}
INT_PTR SetupDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR FinishedDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void BuildProgramPalette(void) {}
