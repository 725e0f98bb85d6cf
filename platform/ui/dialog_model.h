// The dialog manager's model of a running dialog, as the UI back ends see it: the dialog,
// its controls (id, class, rectangle in pixels, text, state), the user's acts that a back
// end delivers, and the painted client surface. The gui back end (platform/ui/gui_*.cpp)
// and the script back end draw and drive dialogs only through this header.
//
// Stability: fields and functions here are kept; later additions are appended and
// announced in a "Changes" note at the end of this comment block.
//
// Threading: one thread. A back end calls the act functions only from inside
// DialogHost::run (or from a nested modal loop that run started); each act sends the
// dialog procedure its messages synchronously, which may open a nested dialog (its own
// DialogHost::run) or a message box before the act returns.
//
// Texts are ANSI strings in code page 1252 (host::AnsiToUtf8 converts for display).
//
// Changes: Dialog::paintSurface added (the GDI surface behind `surface`);
// DialogHostOverride for tests; DialogSetBaseUnits and DialogBaseUnits; DialogHost::busy,
// Dialog::busyBar, UiKeepAlive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/ui/dialog_template.h"

// Window metrics of this platform, in pixels. A dialog's client area sits kDialogFrame
// pixels inside its window rectangle on the left, right and bottom, and
// kDialogFrame + kDialogCaption pixels below its top edge.
constexpr int kDialogFrame = 3;
constexpr int kDialogCaption = 18;
// Base units of the dialog font (8-point MS Sans Serif at 96 dots per inch): a dialog
// unit is baseX / 4 pixels across and baseY / 8 pixels down (rounded as MulDiv rounds).
// These are the script back end's; the gui back end sets its own font's (DialogSetBaseUnits).
constexpr int kDialogBaseX = 6;
constexpr int kDialogBaseY = 13;
// Colours (0x00RRGGBB) the dialog surface and controls are drawn in.
constexpr uint32_t kDialogFaceColour = 0xC0C0C0;

struct Dialog;
struct GdiSurface;  // platform/gdi_surface.h

// What every HWND points at: a dialog or one of its controls.
struct UiWindow {
  bool isDialog;
  uint32_t magic;  // kUiWindowMagic while alive; handles are checked against it
};
constexpr uint32_t kUiWindowMagic = 0x44574E44;

enum class ControlKind {
  PushButton,   // BUTTON with BS_PUSHBUTTON / BS_DEFPUSHBUTTON
  RadioButton,  // BUTTON with BS_RADIOBUTTON / BS_AUTORADIOBUTTON
  CheckBox,     // BUTTON with BS_CHECKBOX / BS_AUTOCHECKBOX
  GroupBox,     // BUTTON with BS_GROUPBOX
  Static,
  Edit,
  ListBox,
  TreeView,
};

struct ListItem {
  std::string text;
  LPARAM data = 0;
  bool selected = false;
};

// A tree view item. HTREEITEM values are TreeNode pointers.
struct TreeNode {
  std::string text;
  int image = 0;
  int selectedImage = 0;
  int children = 0;           // the children count the program set: 0 means not expandable
  LPARAM data = 0;
  bool expanded = false;      // TVIS_EXPANDED
  bool expandedOnce = false;  // TVIS_EXPANDEDONCE: the expansion notifications were sent
  TreeNode* parent = nullptr;
  std::vector<std::unique_ptr<TreeNode>> kids;  // in display order
};

// An image list: count images of cx x cy pixels, side by side in one strip.
struct ImageListData {
  uint32_t magic;  // kImageListMagic while alive
  int cx = 0;
  int cy = 0;
  int count = 0;
  // 0x00RRGGBB, (cx * count) x cy, top row first; empty when the GDI could not read the
  // bitmaps back (then a back end draws no images).
  std::vector<uint32_t> pixels;
};
constexpr uint32_t kImageListMagic = 0x494D4C53;

struct DialogControl : UiWindow {
  Dialog* dialog = nullptr;
  int id = -1;
  ControlKind kind = ControlKind::Static;
  std::string className;   // as in the template
  DWORD style = 0;         // window and class styles as in the template
  RECT rect = {0, 0, 0, 0};  // pixels, client coordinates of the dialog
  std::string text;        // window text (the label of buttons and statics)
  bool enabled = true;
  bool shown = true;
  UINT check = BST_UNCHECKED;  // buttons
  bool isDefault = false;      // push buttons: drawn and pressed as the default (Enter)
  size_t textLimit = 30000;    // edit: EM_LIMITTEXT
  // list box
  std::vector<ListItem> items;
  int caret = 0;               // the focus rectangle's item
  // tree view
  std::vector<std::unique_ptr<TreeNode>> roots;
  TreeNode* selection = nullptr;  // TVGN_CARET
  HIMAGELIST images = nullptr;    // TVSIL_NORMAL (an ImageListData)
};

struct Dialog : UiWindow {
  int templateId = 0;
  std::string caption;
  DWORD style = 0;
  RECT window = {0, 0, 0, 0};   // window rectangle, screen pixels
  int clientWidth = 0;
  int clientHeight = 0;
  std::vector<std::unique_ptr<DialogControl>> controls;  // template order = tab order
  DialogControl* focus = nullptr;
  Dialog* parent = nullptr;     // the dialog running when this one opened, or nullptr
  DLGPROC proc = nullptr;
  bool ended = false;           // EndDialog was called; the modal loop returns result
  INT_PTR result = 0;
  // The client area as the last WM_PAINT left it: 0x00RRGGBB, clientWidth x clientHeight,
  // top row first. Each paint starts from kDialogFaceColour.
  std::vector<uint32_t> surface;
  bool needsPaint = true;       // InvalidateRect was called since the last paint
  void* backendData = nullptr;  // the back end's own per-dialog record
  // The software GDI's surface that WM_PAINT drew on (client size; the same pixels as
  // `surface`), or nullptr before the first paint. Owned by the dialog.
  GdiSurface* paintSurface = nullptr;
  // The progress bar of a busy dialog (DialogBusy): where, and done of total (0: none).
  struct {
    int place = 0;  // the control whose rectangle it takes
    unsigned long long done = 0;
    unsigned long long total = 0;
  } busyBar;
};

// What a back end does for dialogs (the `dialogs` member of its UiBackend).
struct DialogHost {
  // The dialog was built and WM_INITDIALOG has run; show it.
  void (*opened)(Dialog* dialog);
  // Deliver the user's acts (through the functions below) until dialog->ended.
  // A back end that cannot go on (the answer file has ended) calls DialogActKey with
  // VK_ESCAPE, and if that does not end the dialog, DialogForceEnd.
  void (*run)(Dialog* dialog);
  // The dialog has ended; hide it. The Dialog is destroyed after this returns.
  void (*closed)(Dialog* dialog);
  // The program changed the dialog (control is nullptr) or one control: text, enabled,
  // shown, check, list or tree contents, selection, focus, position, cursor, or the
  // surface after a paint. May be nullptr.
  void (*changed)(Dialog* dialog, DialogControl* control);
  // The program is busy inside a handler of dialog (UiKeepAlive decides when to call, at
  // most every 50 ms): handle window-system events and repaint, busyBar included, without
  // delivering any input. May be nullptr (nothing to do).
  void (*busy)(Dialog* dialog);
};

// Lets the back end keep the innermost dialog alive (DialogHost::busy) when 50 ms have
// passed since it last did; otherwise returns at once. For the platform's own long loops
// (a file copy) and DialogBusy.
void UiKeepAlive(void);

// The dialog font's base units that templates are laid out with from now on: the average
// width of its letters (A-Z and a-z, rounded) and its line height, in pixels. A back end
// that draws with a font of its own sets them when it starts, so that every template's
// texts fit their rectangles as they do in the dialog font on Windows.
void DialogSetBaseUnits(int baseX, int baseY);
void DialogBaseUnits(int* baseX, int* baseY);

// Tests: dialogs run on this host instead of the back end's (nullptr: the back end's).
void DialogHostOverride(const DialogHost* host);

// ---- looking things up ----
Dialog* DialogFromHandle(HWND window);           // nullptr unless a live dialog
DialogControl* ControlFromHandle(HWND window);   // nullptr unless a live control
HWND DialogHandle(Dialog* dialog);
HWND ControlHandle(DialogControl* control);
DialogControl* DialogFindControl(Dialog* dialog, int id);
Dialog* DialogActive();                          // the innermost running dialog, or nullptr
ImageListData* ImageListFromHandle(HIMAGELIST list);
// Path of tree items ("C:\Games" -> the item Games under the root C:\): components split
// at backslashes and slashes, compared ignoring case; nullptr when an item is missing.
// Only items already in the tree are found (nothing is expanded on the way).
TreeNode* TreeFindPath(DialogControl* tree, const char* path);
// The cursor the program last set (IDC_ARROW, IDC_WAIT, ...) as its resource number.
int DialogCursorId();

// ---- the user's acts ----
// Each act does what the user's action does on Windows, with the same messages to the
// dialog procedure. Acts on a missing, disabled or hidden control do nothing and return
// false.
bool DialogActFocus(Dialog* dialog, int id);     // click into a control / tab to it
bool DialogActClick(Dialog* dialog, int id);     // push button: BN_CLICKED; radio: as Choose
bool DialogActChoose(Dialog* dialog, int id);    // radio: focus (BN_SETFOCUS), check, BN_CLICKED
bool DialogActType(Dialog* dialog, int id, const char* text);  // edit: replace (EN_CHANGE)
bool DialogActListSelect(Dialog* dialog, int id, int index, bool selected);  // LBN_SELCHANGE
bool DialogActTreeExpand(Dialog* dialog, int id, TreeNode* item, bool expand);
bool DialogActTreeSelect(Dialog* dialog, int id, TreeNode* item);
// Keys: VK_RETURN (default button), VK_ESCAPE (IDCANCEL), VK_TAB (next tab stop; shift for
// the previous), VK_UP/VK_DOWN/VK_LEFT/VK_RIGHT (within a radio group), VK_SPACE (press the
// focused button).
bool DialogActKey(Dialog* dialog, int virtualKey, bool shift = false);
// Alt+letter, or a letter when the focus is not in an edit field: the control whose text
// has "&letter" (a static's mnemonic goes to the next control).
bool DialogActMnemonic(Dialog* dialog, char letter);
bool DialogActClose(Dialog* dialog);             // the close box: WM_COMMAND IDCANCEL
// Sends WM_PAINT; afterwards dialog->surface holds the painted client area.
void DialogPaint(Dialog* dialog);
// Ends a dialog that its procedure would not end (back end shutting down): result -1.
void DialogForceEnd(Dialog* dialog);
