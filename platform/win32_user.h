// User interface (user32, comctl32): message boxes, modal dialogs from templates, control
// messages, list boxes, buttons, edit fields, the tree view and image lists, cursors,
// window placement and painting. MessageBoxA goes to the chosen back end
// (platform/ui/backend.cpp); the dialog manager that implements the rest lives in platform/ui/.
// Names, argument meanings and constant values are those the platform documents.
#pragma once

#include "platform/win32_types.h"

// ---- message boxes ----
#define MB_OK           0x00000000u
#define MB_OKCANCEL     0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL  0x00000003u
#define MB_YESNO        0x00000004u
#define MB_RETRYCANCEL  0x00000005u
// The button sets are numbers in the low four bits, not separate flags: MB_RETRYCANCEL (5)
// contains the bits of MB_YESNO (4). Mask first, then compare; a type of 0x34 gives 4, MB_YESNO,
// beside the exclamation icon.
#define MB_TYPEMASK     0x0000000Fu
#define MB_ICONHAND     0x00000010u
#define MB_ICONQUESTION 0x00000020u
// The icons are numbered in the same way, in the next four bits: 0x30 also contains the bits of
// MB_ICONHAND and MB_ICONQUESTION, so a test with & alone confuses them.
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

// ---- messages ----
#define WM_NULL        0x0000
#define WM_DESTROY     0x0002
#define WM_SETFOCUS    0x0007
#define WM_KILLFOCUS   0x0008
#define WM_ENABLE      0x000A
#define WM_SETTEXT     0x000C
#define WM_GETTEXT     0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT       0x000F
#define WM_CLOSE       0x0010
#define WM_ERASEBKGND  0x0014
#define WM_SHOWWINDOW  0x0018
#define WM_SETCURSOR   0x0020
#define WM_NEXTDLGCTL  0x0028
#define WM_NOTIFY      0x004E
#define WM_GETDLGCODE  0x0087
#define WM_KEYDOWN     0x0100
#define WM_KEYUP       0x0101
#define WM_CHAR        0x0102
#define WM_SYSCHAR     0x0106
#define WM_INITDIALOG  0x0110
#define WM_COMMAND     0x0111
#define WM_SYSCOMMAND  0x0112
#define WM_USER        0x0400

// The cast to DWORD drops the sign before widening. MAKELONG(0, 0xFFFF) is negative, and without
// the cast a 64-bit WPARAM would get its upper half filled with ones instead of holding
// 0xFFFF0000.
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))

// Dialog manager messages
#define DM_GETDEFID    (WM_USER + 0)
#define DM_SETDEFID    (WM_USER + 1)
// Marks the high word of a DM_GETDEFID result when the dialog has a default button, whose id is in
// the low word: id 1 comes back as 0x534B0001. Check the high word before using the id.
#define DC_HASDEFID    0x534B

// Virtual keys
#define VK_BACK   0x08
#define VK_TAB    0x09
#define VK_RETURN 0x0D
#define VK_SHIFT  0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE  0x20
#define VK_LEFT   0x25
#define VK_UP     0x26
#define VK_RIGHT  0x27
#define VK_DOWN   0x28

// ---- window and dialog styles ----
#define WS_OVERLAPPED   0x00000000u
#define WS_POPUP        0x80000000u
#define WS_CHILD        0x40000000u
#define WS_MINIMIZE     0x20000000u
#define WS_VISIBLE      0x10000000u
#define WS_DISABLED     0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE     0x01000000u
// Equal to WS_BORDER | WS_DLGFRAME, so a window with just a border passes a simple & test. Compare
// the masked value with WS_CAPTION itself.
#define WS_CAPTION      0x00C00000u
#define WS_BORDER       0x00800000u
#define WS_DLGFRAME     0x00400000u
#define WS_VSCROLL      0x00200000u
#define WS_HSCROLL      0x00100000u
#define WS_SYSMENU      0x00080000u
#define WS_THICKFRAME   0x00040000u
// Starts a group that runs in creation order up to the next control with this style. Arrow keys
// and automatic radio buttons work within a group, so reordering controls can change which ones
// belong together.
#define WS_GROUP        0x00020000u
#define WS_TABSTOP      0x00010000u

#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_CLIENTEDGE    0x00000200u

#define DS_ABSALIGN     0x0001u
#define DS_SYSMODAL     0x0002u
#define DS_3DLOOK       0x0004u
#define DS_SETFONT      0x0040u
#define DS_MODALFRAME   0x0080u
#define DS_SETFOREGROUND 0x0200u
#define DS_CENTER       0x0800u

// ---- buttons ----
#define BS_PUSHBUTTON      0x0000u
// Control styles use the low 16 bits, and each window class reads them its own way: 0x0002 is
// BS_CHECKBOX on a button, SS_RIGHT on a static, ES_RIGHT on an edit field and LBS_SORT on a list
// box.
#define BS_DEFPUSHBUTTON   0x0001u
#define BS_CHECKBOX        0x0002u
#define BS_AUTOCHECKBOX    0x0003u
#define BS_RADIOBUTTON     0x0004u
#define BS_3STATE          0x0005u
#define BS_AUTO3STATE      0x0006u
#define BS_GROUPBOX        0x0007u
#define BS_USERBUTTON      0x0008u
#define BS_AUTORADIOBUTTON 0x0009u
#define BS_OWNERDRAW       0x000Bu
// The button type is a number, so mask before comparing: BS_AUTORADIOBUTTON | BS_NOTIFY is 0x4009,
// and & 0x000F leaves 9. BS_AUTOCHECKBOX (3) would otherwise also look like BS_CHECKBOX (2).
#define BS_TYPEMASK        0x000Fu
#define BS_LEFTTEXT        0x0020u
#define BS_NOTIFY          0x4000u

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK    0x00F5

#define BST_UNCHECKED     0x0000
#define BST_CHECKED       0x0001
#define BST_INDETERMINATE 0x0002
// From here on the values are flags that BM_GETSTATE combines with the check state in the low two
// bits. A checked button with the focus reports 0x0009, so mask with 3 before comparing with
// BST_CHECKED.
#define BST_PUSHED        0x0004
#define BST_FOCUS         0x0008

// Notification codes travel in the high word of WM_COMMAND's wParam with the control id in the low
// word: BN_SETFOCUS from control 1 is 0x00060001. As BN_CLICKED is 0, a click's wParam equals the
// bare id, but a handler must still check the high word to tell it from other notifications.
#define BN_CLICKED       0
#define BN_PAINT         1
#define BN_HILITE        2
#define BN_UNHILITE      3
#define BN_DISABLE       4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS      6
#define BN_KILLFOCUS     7

// ---- static controls ----
#define SS_LEFT     0x0000u
#define SS_CENTER   0x0001u
#define SS_RIGHT    0x0002u
#define SS_ICON     0x0003u
#define SS_NOPREFIX 0x0080u

// ---- edit fields ----
#define ES_LEFT        0x0000u
#define ES_CENTER      0x0001u
#define ES_RIGHT       0x0002u
#define ES_MULTILINE   0x0004u
#define ES_UPPERCASE   0x0008u
#define ES_LOWERCASE   0x0010u
#define ES_PASSWORD    0x0020u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_NOHIDESEL   0x0100u
#define ES_READONLY    0x0800u

#define EM_GETSEL       0x00B0
#define EM_SETSEL       0x00B1
#define EM_LIMITTEXT    0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETLIMITTEXT 0x00D5

#define EN_SETFOCUS  0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE    0x0300
#define EN_UPDATE    0x0400
#define EN_MAXTEXT   0x0501

// ---- list boxes ----
#define LBS_NOTIFY           0x0001u
#define LBS_SORT             0x0002u
#define LBS_NOREDRAW         0x0004u
#define LBS_MULTIPLESEL      0x0008u
#define LBS_HASSTRINGS       0x0040u
#define LBS_USETABSTOPS      0x0080u
#define LBS_NOINTEGRALHEIGHT 0x0100u
#define LBS_MULTICOLUMN      0x0200u
#define LBS_WANTKEYBOARDINPUT 0x0400u
#define LBS_EXTENDEDSEL      0x0800u
#define LBS_DISABLENOSCROLL  0x1000u

#define LB_ADDSTRING      0x0180
#define LB_INSERTSTRING   0x0181
#define LB_DELETESTRING   0x0182
#define LB_RESETCONTENT   0x0184
#define LB_SETSEL         0x0185
#define LB_SETCURSEL      0x0186
#define LB_GETSEL         0x0187
#define LB_GETCURSEL      0x0188
#define LB_GETTEXT        0x0189
#define LB_GETTEXTLEN     0x018A
#define LB_GETCOUNT       0x018B
#define LB_SELECTSTRING   0x018C
#define LB_GETTOPINDEX    0x018E
#define LB_FINDSTRING     0x018F
#define LB_GETSELCOUNT    0x0190
#define LB_GETSELITEMS    0x0191
#define LB_SETTOPINDEX    0x0197
#define LB_GETITEMDATA    0x0199
#define LB_SETITEMDATA    0x019A
#define LB_SETCARETINDEX  0x019E
#define LB_GETCARETINDEX  0x019F
#define LB_FINDSTRINGEXACT 0x01A2

#define LB_OKAY     0
// Index 0 is a valid item, so test list box results for being negative, not for zero. That also
// catches LB_ERRSPACE. After LB_GETITEMDATA, an item whose stored value is -1 looks the same as an
// error.
#define LB_ERR      (-1)
#define LB_ERRSPACE (-2)

#define LBN_ERRSPACE  (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK    2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS  4
#define LBN_KILLFOCUS 5

// ---- tree view and image lists (comctl32) ----
#define WC_TREEVIEWA "SysTreeView32"

struct _TREEITEM;  typedef _TREEITEM* HTREEITEM;
struct _IMAGELIST; typedef _IMAGELIST* HIMAGELIST;

#define TVS_HASBUTTONS    0x0001u
#define TVS_HASLINES      0x0002u
#define TVS_LINESATROOT   0x0004u
#define TVS_EDITLABELS    0x0008u
#define TVS_DISABLEDRAGDROP 0x0010u
#define TVS_SHOWSELALWAYS 0x0020u

#define TV_FIRST 0x1100
#define TVM_INSERTITEMA  (TV_FIRST + 0)
#define TVM_DELETEITEM   (TV_FIRST + 1)
#define TVM_EXPAND       (TV_FIRST + 2)
#define TVM_GETCOUNT     (TV_FIRST + 5)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM  (TV_FIRST + 10)
#define TVM_SELECTITEM   (TV_FIRST + 11)
#define TVM_GETITEMA     (TV_FIRST + 12)
#define TVM_SETITEMA     (TV_FIRST + 13)

// These four are marker values near the top of the address space, not pointers to items, and must
// not be dereferenced. The cast to intptr_t sign-extends them, so they keep that place with 64-bit
// pointers.
#define TVI_ROOT  ((HTREEITEM)(intptr_t)-0x10000)
#define TVI_FIRST ((HTREEITEM)(intptr_t)-0x0FFFF)
#define TVI_LAST  ((HTREEITEM)(intptr_t)-0x0FFFE)
#define TVI_SORT  ((HTREEITEM)(intptr_t)-0x0FFFD)

// The TVIF bits go into TVITEMA::mask and say which members take part in a call; members without
// their bit are neither read nor filled in.
#define TVIF_TEXT          0x0001u
#define TVIF_IMAGE         0x0002u
#define TVIF_PARAM         0x0004u
#define TVIF_STATE         0x0008u
#define TVIF_HANDLE        0x0010u
#define TVIF_SELECTEDIMAGE 0x0020u
#define TVIF_CHILDREN      0x0040u

#define TVIS_SELECTED       0x0002u
#define TVIS_EXPANDED       0x0020u
#define TVIS_EXPANDEDONCE   0x0040u

#define TVE_COLLAPSE      0x0001u
#define TVE_EXPAND        0x0002u
#define TVE_TOGGLE        0x0003u
// TVE_TOGGLE is both action bits together, so mask and compare. TVE_COLLAPSE | TVE_COLLAPSERESET
// is 0x8001, which masks to 1, a collapse; the reset bit is a modifier tested separately.
#define TVE_ACTIONMASK    0x0003u
#define TVE_COLLAPSERESET 0x8000u

#define TVGN_ROOT            0x0000
#define TVGN_NEXT            0x0001
#define TVGN_PREVIOUS        0x0002
#define TVGN_PARENT          0x0003
#define TVGN_CHILD           0x0004
#define TVGN_FIRSTVISIBLE    0x0005
#define TVGN_NEXTVISIBLE     0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE      0x0008
#define TVGN_CARET           0x0009

#define TVSIL_NORMAL 0
#define TVSIL_STATE  2

#define TVC_UNKNOWN    0x0000
#define TVC_BYMOUSE    0x0001
#define TVC_BYKEYBOARD 0x0002

#define I_CHILDRENCALLBACK (-1)

// Wraps round on purpose in unsigned arithmetic to 0xFFFFFE70, matching the UINT type of
// NMHDR::code. TVN_SELCHANGEDA is therefore 0xFFFFFE6E, and comparing it with a code involves no
// signed value.
#define TVN_FIRST (0u - 400u)
#define TVN_SELCHANGINGA    (TVN_FIRST - 1)
#define TVN_SELCHANGEDA     (TVN_FIRST - 2)
#define TVN_ITEMEXPANDINGA  (TVN_FIRST - 5)
#define TVN_ITEMEXPANDEDA   (TVN_FIRST - 6)

struct POINT {
  LONG x;
  LONG y;
};

// Used both to set and to query an item, so set mask before each call. For a text query, pszText
// must point to the caller's buffer and cchTextMax give its size; when setting text, pszText is a
// NUL-ended string. Only the state bits named in stateMask are changed.
struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
typedef TVITEMA* LPTVITEMA;

// hInsertAfter takes either an existing sibling under hParent or one of TVI_FIRST, TVI_LAST and
// TVI_SORT.
struct TVINSERTSTRUCTA {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMA item;
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// WM_NOTIFY carries a pointer to an NMHDR in lParam. Casting it to this larger struct works
// because hdr is the first member, and is valid only once hdr.code has shown a tree view
// notification that uses it.
struct NMTREEVIEWA {
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
};
typedef NMTREEVIEWA* LPNMTREEVIEWA;

#define ILC_MASK     0x0001u
#define ILC_COLOR    0x0000u
#define ILC_COLORDDB 0x00FEu
#define ILC_COLOR4   0x0004u
#define ILC_COLOR8   0x0008u
#define ILC_COLOR16  0x0010u
// Colour depths are numbers in a shared field, not flags: 0x18 equals ILC_COLOR16 | ILC_COLOR8.
// ILC_MASK is a separate bit and may be added to any of them.
#define ILC_COLOR24  0x0018u
#define ILC_COLOR32  0x0020u

void InitCommonControls(void);
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// Adds the images of a strip bitmap (width / cx images); the list keeps its own copy, the
// caller still owns the bitmap. Returns the index of the first new image, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_Destroy(HIMAGELIST list);

// ---- dialogs and windows ----
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// right and bottom lie just outside the area, so the width is right - left with no 1 added: left
// 10 and right 30 cover 20 columns.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// Modal: the call returns only after the dialog has ended, with the result given to EndDialog, or
// -1 if the dialog could not be created. initParam reaches the dialog procedure as lParam of
// WM_INITDIALOG.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                        DLGPROC dialogProc, LPARAM initParam);
// Marks the dialog to close; the dialog procedure carries on after this call, so a handler should
// normally return straight away.
BOOL EndDialog(HWND dialog, INT_PTR result);
// This platform's own (no Win32 counterpart): the dialog is busy inside one of its command
// handlers. Its window keeps answering the window manager and repainting (the gui back end
// does so at most every 50 ms, so calling often is cheap) while no click, key or close
// request reaches it. With total > 0 the gui back end shows done of total as a progress
// bar in the rectangle of control barPlace; total 0 shows none. The script back end does
// nothing and writes nothing to its transcript.
void DialogBusy(HWND dialog, int barPlace, unsigned long long done, unsigned long long total);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// bufferSize includes the ending NUL, so a buffer of 260 holds at most 259 characters and longer
// text is cut short.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int bufferSize);
BOOL EnableWindow(HWND window, BOOL enable);   // returns whether it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);

#define SW_HIDE       0
#define SW_SHOWNORMAL 1
#define SW_SHOW       5
#define SW_SHOWNA     8
BOOL ShowWindow(HWND window, int command);     // returns whether it was visible before

HWND SetFocus(HWND window);                    // returns the window that had the focus
HWND GetFocus(void);
// Checks checkId and clears the other buttons with ids from firstId to lastId, so the ids of one
// radio group must be consecutive, with no unrelated button between them.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

#define HWND_TOP ((HWND)0)
#define SWP_NOSIZE     0x0001u
#define SWP_NOMOVE     0x0002u
#define SWP_NOZORDER   0x0004u
#define SWP_NOREDRAW   0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
BOOL GetWindowRect(HWND window, LPRECT rect);  // screen coordinates
BOOL GetClientRect(HWND window, LPRECT rect);  // (0, 0) to the client size
// HWND_TOP is null, so a null insertAfter raises the window unless flags has SWP_NOZORDER.
// SWP_NOMOVE makes x and y ignored, and SWP_NOSIZE does the same for cx and cy.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Converts the rectangle in place from dialog units to pixels. The factor depends on the dialog's
// font, so a result for one dialog should not be reused for another.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// Pair each BeginPaint with an EndPaint that gets the same structure, and do not use the device
// context after that.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);  // no window: the screen
BOOL UpdateWindow(HWND window);

// ---- resources: cursors, bitmaps, icons ----
#define IDC_ARROW       MAKEINTRESOURCEA(32512)
#define IDC_IBEAM       MAKEINTRESOURCEA(32513)
#define IDC_WAIT        MAKEINTRESOURCEA(32514)
#define IDC_CROSS       MAKEINTRESOURCEA(32515)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
// Tells a numeric resource id from a pointer to a name: 32514 shifted right by 16 is 0, while a
// real string address is larger. A null pointer also passes, so check for it separately if it
// matters.
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);  // system cursors: no instance
HCURSOR SetCursor(HCURSOR cursor);                     // returns the previous cursor
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
