// Window calls over the dialog manager's dialogs and controls: finding controls, texts,
// enabled and shown flags, focus, radio-button checks, rectangles and placement, painting
// into the dialog's client surface, cursors, and the program's resources as its start-up
// code hands them over.
#include <cstring>

#include "platform/ui/dialog_internal.h"
#include "platform/ui/resource_data.h"

namespace {

// The cursor handles used here are just the id cast to a pointer, so this number is all the cursor
// state there is, shared by all dialogs.
int gCursorId = 32512;  // IDC_ARROW

// Tries the handle as a dialog first and then as a control; null means it is neither, which the
// text calls use as their validity check.
UiWindow* WindowOf(HWND window) {
  if (Dialog* dialog = DialogFromHandle(window)) return dialog;
  return ControlFromHandle(window);
}

// Limits the check calls to buttons that can be pushed or checked. A group box is left out even
// though ButtonMessage serves it as well.
DialogControl* ButtonOf(HWND dialog, int id) {
  DialogControl* control = DialogFindControl(DialogFromHandle(dialog), id);
  if (control == nullptr) return nullptr;
  bool button = control->kind == ControlKind::PushButton ||
                control->kind == ControlKind::RadioButton ||
                control->kind == ControlKind::CheckBox;
  return button ? control : nullptr;
}

POINT ClientOrigin(const Dialog* dialog) {
  // WS_CAPTION consists of two style bits, so both must be set; a dialog with only a border has
  // one of them and gets no caption height.
  int captionHeight = (dialog->style & WS_CAPTION) == WS_CAPTION ? kDialogCaption : 0;
  return {dialog->window.left + kDialogFrame, dialog->window.top + kDialogFrame + captionHeight};
}

}  // namespace

// ---- shared helpers ----

unsigned char UiFoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return c;
  }
}

// Negative, zero or positive, as with strcmp. The first differing folded byte decides, and if
// there is none the shorter text comes first: "Abc" against "abcd" gives -1. The tree's sorted
// insertion and path search both rely on this order.
int UiCompareNoCase(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // The cast to unsigned char keeps accented letters above 0x7F from turning negative and
    // sorting before plain letters.
    int x = UiFoldByte(static_cast<unsigned char>(a[i]));
    int y = UiFoldByte(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool UiStartsWithNoCase(const std::string& text, const std::string& prefix) {
  // The size test guarantees that the cut text is as long as the prefix, so only the bytes can
  // differ. An empty prefix matches any text.
  return text.size() >= prefix.size() && UiCompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Copies at most size - 1 bytes, always terminates, and returns the length without the terminator.
// "Options" with size 5 stores "Opti" and returns 4. A null buffer or a size below 1 writes
// nothing and returns 0.
int UiCopyText(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  int n = static_cast<int>(text.size()) < size - 1 ? static_cast<int>(text.size()) : size - 1;
  memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

// Control rectangles are kept relative to the dialog's client area, so the client origin on the
// screen is added to all four sides.
RECT ControlScreenRect(const DialogControl* control) {
  POINT origin = ClientOrigin(control->dialog);
  return {control->rect.left + origin.x, control->rect.top + origin.y,
          control->rect.right + origin.x, control->rect.bottom + origin.y};
}

int DialogCursorId() { return gCursorId; }

// ---- messages ----

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Dialog* dialog = DialogFromHandle(window)) {
    switch (message) {
      case WM_SETTEXT:
        // A null text is taken as an empty caption, because building a std::string from null is
        // not allowed.
        dialog->caption = lParam ? reinterpret_cast<const char*>(lParam) : "";
        DialogChanged(dialog, nullptr);
        return TRUE;
      case WM_GETTEXT:
        return UiCopyText(dialog->caption, reinterpret_cast<char*>(lParam),
                          static_cast<int>(wParam));
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(dialog->caption.size());
      default:
        return DialogSend(dialog, message, wParam, lParam);
    }
  }
  DialogControl* control = ControlFromHandle(window);
  if (control == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (control->kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox: return ButtonMessage(control, message, wParam, lParam);
    case ControlKind::Edit: return EditMessage(control, message, wParam, lParam);
    case ControlKind::ListBox: return ListBoxMessage(control, message, wParam, lParam);
    case ControlKind::TreeView: return TreeViewMessage(control, message, wParam, lParam);
    case ControlKind::Static: return StaticMessage(control, message, wParam, lParam);
  }
  return 0;
}

// An id that is not found gives 0, the same value that many messages return as a normal result.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogControl* control = DialogFindControl(DialogFromHandle(dialog), id);
  if (control == nullptr) return 0;
  return SendMessageA(ControlHandle(control), message, wParam, lParam);
}

HWND GetDlgItem(HWND dialog, int id) {
  DialogControl* control = DialogFindControl(DialogFromHandle(dialog), id);
  return control ? ControlHandle(control) : nullptr;
}

int GetDlgCtrlID(HWND window) {
  DialogControl* control = ControlFromHandle(window);
  return control ? control->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  // Success is whatever the control's own handler answers to WM_SETTEXT, reduced to TRUE or FALSE.
  return SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // The buffer is made an empty string when the control is missing, so a caller that ignores the
    // result does not read stale bytes.
    if (buffer != nullptr && bufferSize > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(SendMessageA(control, WM_GETTEXT, static_cast<WPARAM>(bufferSize),
                                        reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (WindowOf(window) == nullptr) return FALSE;
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextA(HWND window, LPSTR buffer, int bufferSize) {
  if (WindowOf(window) == nullptr) {
    if (buffer != nullptr && bufferSize > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(bufferSize),
                                       reinterpret_cast<LPARAM>(buffer)));
}

// ---- enabled, shown, focus ----

BOOL EnableWindow(HWND window, BOOL enable) {
  DialogControl* control = ControlFromHandle(window);
  if (control == nullptr) return FALSE;
  BOOL wasDisabled = control->enabled ? FALSE : TRUE;
  control->enabled = enable != FALSE;
  // A disabled control must not keep the focus. With none set, GetFocus reports the dialog itself
  // if that dialog is active.
  if (!control->enabled && control->dialog->focus == control) control->dialog->focus = nullptr;
  DialogChanged(control->dialog, control);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  // Dialogs have no enabled flag here, so an open one always counts as enabled.
  if (DialogFromHandle(window) != nullptr) return TRUE;
  DialogControl* control = ControlFromHandle(window);
  return control != nullptr && control->enabled;
}

BOOL IsWindowVisible(HWND window) {
  if (DialogFromHandle(window) != nullptr) return TRUE;
  DialogControl* control = ControlFromHandle(window);
  return control != nullptr && control->shown;
}

BOOL ShowWindow(HWND window, int command) {
  DialogControl* control = ControlFromHandle(window);
  // A dialog is neither hidden nor shown by this call; the result only says whether the handle
  // names one.
  if (control == nullptr) return DialogFromHandle(window) != nullptr;
  BOOL wasShown = control->shown ? TRUE : FALSE;
  // Every command other than SW_HIDE just shows the control, as there are no minimised or
  // maximised states for it.
  control->shown = command != SW_HIDE;
  if (!control->shown && control->dialog->focus == control) control->dialog->focus = nullptr;
  DialogChanged(control->dialog, control);
  return wasShown;
}

// Returns the earlier focus even when the request is ignored because the target is disabled,
// hidden or not a control. It is read first, since the move would overwrite it.
HWND SetFocus(HWND window) {
  HWND previous = GetFocus();
  DialogControl* control = ControlFromHandle(window);
  if (control != nullptr && control->enabled && control->shown) {
    DialogSetFocusTo(control->dialog, control);
  }
  return previous;
}

// Looks only at the active dialog; a focus remembered by another open dialog is not reported.
HWND GetFocus(void) {
  Dialog* dialog = DialogActive();
  if (dialog == nullptr) return nullptr;
  return dialog->focus ? ControlHandle(dialog->focus) : DialogHandle(dialog);
}

// ---- buttons ----

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  Dialog* owner = DialogFromHandle(dialog);
  if (owner == nullptr) return FALSE;
  // Both ends of the range are included and ids without a button are skipped. For 100 to 103 with
  // checkId 102, button 102 is checked and the other three are cleared. A checkId outside the
  // range clears them all.
  for (int id = firstId; id <= lastId; ++id) {
    if (DialogControl* button = ButtonOf(dialog, id)) {
      ButtonMessage(button, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  DialogControl* button = ButtonOf(dialog, id);
  if (button == nullptr) return FALSE;
  ButtonMessage(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  DialogControl* button = ButtonOf(dialog, id);
  // A missing button cannot be told from an unchecked one by this result.
  return button ? button->check : BST_UNCHECKED;
}

// ---- rectangles and placement ----

BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  if (Dialog* dialog = DialogFromHandle(window)) {
    *rect = dialog->window;
    return TRUE;
  }
  DialogControl* control = ControlFromHandle(window);
  if (control == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *rect = ControlScreenRect(control);
  return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  if (Dialog* dialog = DialogFromHandle(window)) {
    *rect = {0, 0, dialog->clientWidth, dialog->clientHeight};
    return TRUE;
  }
  DialogControl* control = ControlFromHandle(window);
  if (control == nullptr) return FALSE;
  *rect = {0, 0, control->rect.right - control->rect.left, control->rect.bottom - control->rect.top};
  return TRUE;
}

// Positions are screen coordinates for a dialog and client coordinates for a control. The
// insert-after window is ignored, so the stacking order does not change.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (Dialog* dialog = DialogFromHandle(window)) {
    RECT& r = dialog->window;
    int width = (flags & SWP_NOSIZE) ? r.right - r.left : cx;
    int height = (flags & SWP_NOSIZE) ? r.bottom - r.top : cy;
    if (!(flags & SWP_NOMOVE)) {
      r.left = x;
      r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      dialog->clientWidth += width - (r.right - r.left);
      dialog->clientHeight += height - (r.bottom - r.top);
    }
    r.right = r.left + width;
    r.bottom = r.top + height;
    DialogChanged(dialog, nullptr);
    return TRUE;
  }
  DialogControl* control = ControlFromHandle(window);
  if (control == nullptr) return FALSE;
  RECT& r = control->rect;
  // The size is read before left moves, because right - left would be wrong afterwards. A control
  // spanning 10 to 60 that moves to x 100 with SWP_NOSIZE keeps its width of 50 and ends at 150.
  int width = (flags & SWP_NOSIZE) ? r.right - r.left : cx;
  int height = (flags & SWP_NOSIZE) ? r.bottom - r.top : cy;
  if (!(flags & SWP_NOMOVE)) {
    r.left = x;
    r.top = y;
  }
  r.right = r.left + width;
  r.bottom = r.top + height;
  // With both flags given, the hide flag is applied last and wins.
  if (flags & SWP_SHOWWINDOW) control->shown = true;
  if (flags & SWP_HIDEWINDOW) control->shown = false;
  DialogChanged(control->dialog, control);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  // Neither SWP_NOMOVE nor SWP_NOSIZE is passed, so position and size both take effect; the
  // repaint argument is ignored.
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

// Converts dialog units to pixels in place: a horizontal unit is a quarter of the base width and a
// vertical one an eighth of the base height.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (DialogFromHandle(dialog) == nullptr || rect == nullptr) return FALSE;
  auto map = [](LONG v, int base, int divisor) {
    long long p = static_cast<long long>(v) * base;
    // Rounds to the nearest pixel with halves going away from zero, so negative values mirror
    // positive ones. With base 6 and divisor 4, 7 gives 42, then 44 / 4 = 11, and -7 gives -11.
    // The product is 64-bit so that it cannot overflow a LONG.
    return static_cast<LONG>(p >= 0 ? (p + divisor / 2) / divisor : -((-p + divisor / 2) / divisor));
  };
  int baseX = 0, baseY = 0;
  DialogBaseUnits(&baseX, &baseY);
  rect->left = map(rect->left, baseX, 4);
  rect->right = map(rect->right, baseX, 4);
  rect->top = map(rect->top, baseY, 8);
  rect->bottom = map(rect->bottom, baseY, 8);
  return TRUE;
}

// ---- painting ----

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  Dialog* dialog = DialogFromHandle(window);
  if (dialog == nullptr || paint == nullptr) return nullptr;
  size_t pixels = static_cast<size_t>(dialog->clientWidth) * dialog->clientHeight;
  dialog->surface.assign(pixels, kDialogFaceColour);
  *paint = PAINTSTRUCT{};
  paint->hdc = DialogSurfaceBegin(dialog);
  paint->fErase = TRUE;
  paint->rcPaint = {0, 0, dialog->clientWidth, dialog->clientHeight};
  // The request counts as served once painting begins, so an invalidation made while drawing sets
  // the flag again.
  dialog->needsPaint = false;
  return paint->hdc;
}

// Needs the same PAINTSTRUCT that BeginPaint filled, since its hdc is what gets closed.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  Dialog* dialog = DialogFromHandle(window);
  if (dialog == nullptr || paint == nullptr) return FALSE;
  DialogSurfaceEnd(dialog, paint->hdc);
  return TRUE;
}

void DialogPaint(Dialog* dialog) {
  DialogSend(dialog, WM_PAINT, 0, 0);
  // BeginPaint sizes and fills the surface, so an empty one shows that it was not called. A
  // surface left from an earlier paint is kept as it is.
  if (dialog->surface.empty()) {  // the procedure did not paint: the background alone
    dialog->surface.assign(static_cast<size_t>(dialog->clientWidth) * dialog->clientHeight,
                           kDialogFaceColour);
  }
  // Cleared here as well, for procedures that do not call BeginPaint; otherwise each UpdateWindow
  // would paint again.
  dialog->needsPaint = false;
  DialogChanged(dialog, nullptr);
}

// Only marks the dialog for painting. The rectangle is ignored and the whole dialog is repainted;
// a control's handle marks the dialog it belongs to.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  if (window == nullptr) {  // the whole screen: every dialog repaints
    for (Dialog* dialog : DialogOpenList()) {
      dialog->needsPaint = true;
      DialogChanged(dialog, nullptr);
    }
    return TRUE;
  }
  Dialog* dialog = DialogFromHandle(window);
  if (dialog == nullptr) {
    DialogControl* control = ControlFromHandle(window);
    if (control == nullptr) return FALSE;
    dialog = control->dialog;
  }
  dialog->needsPaint = true;
  DialogChanged(dialog, nullptr);
  return TRUE;
}

// Paints at once, but only if something was invalidated since the last paint.
BOOL UpdateWindow(HWND window) {
  Dialog* dialog = DialogFromHandle(window);
  if (dialog == nullptr) return FALSE;
  if (dialog->needsPaint) DialogPaint(dialog);
  return TRUE;
}

// ---- cursors and icons ----

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr || !IS_INTRESOURCE(name)) return nullptr;  // only system cursors
  int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  switch (id) {
    case 32512: case 32513: case 32514: case 32515: case 32650:
      return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id));
    default:
      return nullptr;
  }
}

// A null cursor is stored as id 0, which DialogCursorId then reports. The active dialog is marked
// as changed so that the new cursor can take effect.
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(gCursorId));
  gCursorId = static_cast<int>(reinterpret_cast<uintptr_t>(cursor));
  if (Dialog* dialog = DialogActive()) DialogChanged(dialog, nullptr);
  return previous;
}

// ---- the program's resources ----

namespace {
// Borrowed, not owned: the structure has to stay alive for as long as lookups are made. Until it
// is set, every lookup below answers null.
const ProgramResources* gResources = nullptr;
}  // namespace

void SetProgramResources(const ProgramResources* resources) { gResources = resources; }

// The callback is optional, so a program without dialogs can leave it null; the bitmap and icon
// lookups follow the same rule.
const DialogTemplate* FindDialogResource(int id) {
  return gResources != nullptr && gResources->findDialog != nullptr ? gResources->findDialog(id) : nullptr;
}

const unsigned char* FindBitmapResource(int id, size_t* size) {
  return gResources != nullptr && gResources->findBitmap != nullptr ? gResources->findBitmap(id, size)
                                                                    : nullptr;
}

const unsigned char* FindIconResource(int id, size_t* size) {
  return gResources != nullptr && gResources->findIcon != nullptr ? gResources->findIcon(id, size) : nullptr;
}

// Goes through FindIconResource so that a missing icon callback is covered there.
const unsigned char* FindProgramIconResource(size_t* size) {
  return gResources != nullptr ? FindIconResource(gResources->programIcon, size) : nullptr;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  // Only checks that the icon exists and returns its id as the handle. The size pointer is null
  // here, so a program's findIcon has to accept that.
  return FindIconResource(id, nullptr) != nullptr ? reinterpret_cast<HICON>(static_cast<uintptr_t>(id))
                                                  : nullptr;
}

// Nothing needs registering, because SendMessageA picks the handler from the control's kind.
void InitCommonControls(void) {}
