// User interface (user32, comctl32): message boxes, modal dialogs from templates, control
// messages, cursors. MessageBoxA goes to the chosen back end (platform/ui/backend.cpp); the
// dialog manager lives in platform/ui/.
#pragma once

#include "platform/win32_types.h"

// MessageBoxA
#define MB_OK           0x00000000u
#define MB_OKCANCEL     0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL  0x00000003u
#define MB_YESNO        0x00000004u
#define MB_RETRYCANCEL  0x00000005u
#define MB_TYPEMASK     0x0000000Fu
#define MB_ICONHAND     0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR    MB_ICONHAND
#define MB_ICONWARNING  MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK

#define IDOK     1
#define IDCANCEL 2
#define IDABORT  3
#define IDRETRY  4
#define IDIGNORE 5
#define IDYES    6
#define IDNO     7

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Messages
#define WM_NULL        0x0000
#define WM_DESTROY     0x0002
#define WM_SETFOCUS    0x0007
#define WM_KILLFOCUS   0x0008
#define WM_SETTEXT     0x000C
#define WM_GETTEXT     0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT       0x000F
#define WM_CLOSE       0x0010
#define WM_ERASEBKGND  0x0014
#define WM_SETCURSOR   0x0020
#define WM_NOTIFY      0x004E
#define WM_INITDIALOG  0x0110
#define WM_COMMAND     0x0111
#define WM_USER        0x0400

typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                        DLGPROC dialogProc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
