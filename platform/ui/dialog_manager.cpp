// The dialog manager: builds a modal dialog and its controls from a template, runs it
// through the active back end until EndDialog, and turns the user's acts (clicks, typing,
// keys, mnemonics) into the messages a dialog procedure receives. Control classes answer
// their own messages in controls.cpp, list_box.cpp and tree_view.cpp; window placement,
// painting and cursors are in windows.cpp.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <unordered_set>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/resource_data.h"

namespace {

// Runs modal dialogs on its own objects instead of system windows. DialogBoxParamA builds a
// Dialog, puts it on gDialogStack, sends WM_INITDIALOG and lets the host drive it, then destroys
// it and returns its result. Meanwhile the DialogAct functions turn user acts into focus changes,
// checks and WM_COMMAND messages, which reach the procedure through DialogSend. Handles are object
// addresses, looked up in gLiveWindows before use. The procedure may end the dialog during any
// message, so acts that continue after moving the focus test ended again.
std::unordered_set<const UiWindow*> gLiveWindows;  // every dialog and control alive
std::vector<Dialog*> gDialogStack;                 // running dialogs, innermost last

int DialogUnitsToPixels(int units, int base, int divisor) {
  // MulDiv rounding: units * base / divisor, halves away from zero.
  long long product = static_cast<long long>(units) * base;
  // With 7 units, base 6 and divisor 4, the product 42 gives (42 + 2) / 4 = 11 for an exact 10.5.
  // A negative product is negated first, because integer division cuts towards zero; -7 units give
  // -11.
  long long half = divisor / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divisor
                                       : -((-product + half) / divisor));
}

int gBaseX = kDialogBaseX;
int gBaseY = kDialogBaseY;

RECT TemplateRectToPixels(int x, int y, int cx, int cy) {
  RECT rect;
  rect.left = DialogUnitsToPixels(x, gBaseX, 4);
  rect.top = DialogUnitsToPixels(y, gBaseY, 8);
  // The width is converted by itself and then added, so equal template widths give equal pixel
  // widths wherever the control stands. With base 6, x = 1 and cx = 1 become 2 and 2, so right is
  // 4; converting the edge at 2 units would give 3.
  rect.right = rect.left + DialogUnitsToPixels(cx, gBaseX, 4);
  rect.bottom = rect.top + DialogUnitsToPixels(cy, gBaseY, 8);
  return rect;
}

ControlKind KindOf(const DialogItemTemplate& item) {
  const char* name = item.className;
  if (strcasecmp(name, "BUTTON") == 0) {
    switch (item.style & BS_TYPEMASK) {
      case BS_GROUPBOX: return ControlKind::GroupBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return ControlKind::CheckBox;
      // Plain and default push buttons end here, as does a button type not listed above.
      default: return ControlKind::PushButton;
    }
  }
  if (strcasecmp(name, "EDIT") == 0) return ControlKind::Edit;
  if (strcasecmp(name, "LISTBOX") == 0) return ControlKind::ListBox;
  if (strcasecmp(name, WC_TREEVIEWA) == 0) return ControlKind::TreeView;
  // A class name that is not known becomes a static text, which can take neither focus nor clicks.
  return ControlKind::Static;
}

const DialogHost* gHostOverride = nullptr;

const DialogHost* ActiveHost() {
  // An override wins over the back end. Without one, asking for the host also makes
  // UiActiveBackend settle on a back end if none was started.
  return gHostOverride != nullptr ? gHostOverride : UiActiveBackend().dialogs;
}

std::unique_ptr<Dialog> DialogBuild(const DialogTemplate& source, DLGPROC proc) {
  auto dialog = std::make_unique<Dialog>();
  dialog->isDialog = true;
  dialog->magic = kUiWindowMagic;
  dialog->templateId = source.id;
  dialog->caption = source.caption ? source.caption : "";
  dialog->style = source.style;
  dialog->proc = proc;
  RECT client = TemplateRectToPixels(source.x, source.y, source.cx, source.cy);
  dialog->clientWidth = client.right - client.left;
  dialog->clientHeight = client.bottom - client.top;
  // WS_CAPTION consists of two bits, one of which is WS_BORDER, so both must be present; a window
  // with just a border gets no caption height.
  int captionHeight = (source.style & WS_CAPTION) == WS_CAPTION ? kDialogCaption : 0;
  dialog->window = {client.left, client.top, client.left + dialog->clientWidth + 2 * kDialogFrame,
                    client.top + dialog->clientHeight + 2 * kDialogFrame + captionHeight};
  for (int i = 0; i < source.itemCount; ++i) {
    const DialogItemTemplate& item = source.items[i];
    auto control = std::make_unique<DialogControl>();
    control->isDialog = false;
    control->magic = kUiWindowMagic;
    control->dialog = dialog.get();
    control->id = item.id;
    control->kind = KindOf(item);
    control->className = item.className;
    control->style = item.style;
    control->rect = TemplateRectToPixels(item.x, item.y, item.cx, item.cy);
    control->text = item.text ? item.text : "";
    control->enabled = (item.style & WS_DISABLED) == 0;
    control->shown = (item.style & WS_VISIBLE) != 0;
    control->isDefault = control->kind == ControlKind::PushButton &&
                         (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    // The address entered here is the control's handle. It stays valid when the pointer moves into
    // the vector, because only the unique_ptr moves and not the control.
    gLiveWindows.insert(control.get());
    dialog->controls.push_back(std::move(control));
  }
  gLiveWindows.insert(dialog.get());
  return dialog;
}

// Takes ownership, so the dialog and its controls are freed on return. The surface and what the
// controls own are released while the objects still exist, and every address leaves gLiveWindows,
// so an old handle is no longer found.
void DialogDestroy(std::unique_ptr<Dialog> dialog) {
  DialogSurfaceRelease(dialog.get());
  for (auto& control : dialog->controls) {
    ControlRelease(control.get());
    control->magic = 0;
    gLiveWindows.erase(control.get());
  }
  dialog->magic = 0;
  gLiveWindows.erase(dialog.get());
}

bool Usable(const DialogControl* control) {
  return control != nullptr && control->enabled && control->shown;
}

bool TakesTab(const DialogControl* control) {
  return Usable(control) && (control->style & WS_TABSTOP) != 0;
}

int IndexOf(Dialog* dialog, const DialogControl* control) {
  for (size_t i = 0; i < dialog->controls.size(); ++i) {
    if (dialog->controls[i].get() == control) return static_cast<int>(i);
  }
  return -1;
}

// The next control after from (or from the start) that passes the test, wrapping.
DialogControl* NextControl(Dialog* dialog, const DialogControl* from, bool backwards,
                           bool (*test)(const DialogControl*)) {
  int count = static_cast<int>(dialog->controls.size());
  if (count == 0) return nullptr;
  int start = IndexOf(dialog, from);
  // With no starting control, the start is chosen so that the first step lands on an end of the
  // list. With 5 controls, forwards starts at 4 and first tries 0, while backwards starts at 0 and
  // first tries 4.
  if (start < 0) start = backwards ? 0 : count - 1;
  for (int step = 1; step <= count; ++step) {
    // Adding 2 * count keeps the sum from going negative, since start - step can be as low as
    // -count. The last step comes back to the start, so a lone tab stop finds itself.
    int index = backwards ? (start - step + 2 * count) % count : (start + step) % count;
    DialogControl* control = dialog->controls[index].get();
    if (test(control)) return control;
  }
  return nullptr;
}

// The radio buttons of control's group: from the group's first control (WS_GROUP) up to
// the next control that starts a group or is not a radio button.
std::vector<DialogControl*> RadioGroup(DialogControl* control) {
  Dialog* dialog = control->dialog;
  int index = IndexOf(dialog, control);
  int first = index;
  // WS_GROUP is tested on the current control before stepping back, so the walk stops on the one
  // that starts the group. For three radio buttons of which the first and third carry WS_GROUP,
  // the second yields the first two.
  while (first > 0 && (dialog->controls[first]->style & WS_GROUP) == 0 &&
         dialog->controls[first - 1]->kind == ControlKind::RadioButton) {
    --first;
  }
  std::vector<DialogControl*> group;
  for (int i = first; i < static_cast<int>(dialog->controls.size()); ++i) {
    DialogControl* member = dialog->controls[i].get();
    if (member->kind != ControlKind::RadioButton) break;
    if (i > first && (member->style & WS_GROUP) != 0) break;
    group.push_back(member);
  }
  return group;
}

bool IsAutoRadio(const DialogControl* control) {
  return control->kind == ControlKind::RadioButton &&
         (control->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// An automatic radio button takes the check from the rest of its group.
void RadioTakeCheck(DialogControl* control) {
  for (DialogControl* member : RadioGroup(control)) {
    UINT want = member == control ? BST_CHECKED : BST_UNCHECKED;
    // Only members whose check really changes are reported to the back end.
    if (member->check != want) {
      member->check = want;
      DialogChanged(member->dialog, member);
    }
  }
}

// A radio button receives the focus and the check, as a click or an arrow key gives them.
void RadioChoose(DialogControl* control) {
  Dialog* dialog = control->dialog;
  DialogSetFocusTo(dialog, control);
  // Moving the focus can run the dialog procedure, which may have ended the dialog or disabled
  // this control, so both are tested again.
  if (dialog->ended || !Usable(control)) return;
  // The check moves before BN_CLICKED goes out, so the procedure already reads the new choice. A
  // radio button that is not automatic keeps its check until the program sets it.
  if (IsAutoRadio(control)) RadioTakeCheck(control);
  DialogNotifyCommand(control, BN_CLICKED);
}

void PushButtonPress(DialogControl* control) {
  DialogSetFocusTo(control->dialog, control);
  if (control->dialog->ended || !Usable(control)) return;
  if (control->kind == ControlKind::CheckBox &&
      ((control->style & BS_TYPEMASK) == BS_AUTOCHECKBOX)) {
    // An unchecked or indeterminate box becomes checked, and a checked one is cleared, before the
    // procedure hears of the click.
    control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    DialogChanged(control->dialog, control);
  }
  DialogNotifyCommand(control, BN_CLICKED);
}

int DefaultButtonId(Dialog* dialog) {
  LRESULT answer = DialogSend(dialog, DM_GETDEFID, 0, 0);
  // The procedure's answer counts only with DC_HASDEFID in its high word; the low word is then the
  // id. Otherwise the first push button marked as default is used, and lastly IDOK, whether or not
  // a control has that id.
  if (HIWORD(answer) == DC_HASDEFID) return LOWORD(answer);
  for (auto& control : dialog->controls) {
    if (control->kind == ControlKind::PushButton && control->isDefault) return control->id;
  }
  return IDOK;
}

// The mnemonic letter of a text ("&Browse" -> 'b'), or 0.
char MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // A doubled ampersand stands for a literal one, so both are skipped: "A&&B &Copy" gives 'c'.
    // The loop ends before the last character, so a trailing ampersand is ignored.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(UiFoldByte(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

}  // namespace

void DialogHostOverride(const DialogHost* host) { gHostOverride = host; }

void UiKeepAlive(void) {
  static std::chrono::steady_clock::time_point last;
  Dialog* dialog = DialogActive();
  if (dialog == nullptr) return;
  const DialogHost* host = ActiveHost();
  if (host == nullptr || host->busy == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  // Long work may call this very often, so the host is called at most once in 50 ms. After a call
  // that got through, one 20 ms later is dropped and one 60 ms later passes. last moves only when
  // the host is called.
  if (now - last < std::chrono::milliseconds(50)) return;
  last = now;
  host->busy(dialog);
}

void DialogBusy(HWND window, int barPlace, unsigned long long done, unsigned long long total) {
  Dialog* dialog = DialogFromHandle(window);
  if (dialog == nullptr) return;
  dialog->busyBar.place = barPlace;
  // Progress beyond the total is cut to it: 120 of 100 is stored as 100.
  dialog->busyBar.done = done < total ? done : total;
  dialog->busyBar.total = total;
  UiKeepAlive();
}

void DialogSetBaseUnits(int baseX, int baseY) {
  // Both values must be positive, or neither is taken. Rectangles are converted when a dialog is
  // built, so one that is already open keeps its size.
  if (baseX > 0 && baseY > 0) {
    gBaseX = baseX;
    gBaseY = baseY;
  }
}

void DialogBaseUnits(int* baseX, int* baseY) {
  *baseX = gBaseX;
  *baseY = gBaseY;
}

// ---- handles ----

Dialog* DialogFromHandle(HWND window) {
  auto* object = reinterpret_cast<UiWindow*>(window);
  // The set is searched by address before isDialog is read, so a handle that is null or belongs to
  // a destroyed window is turned down without touching its memory.
  if (object == nullptr || gLiveWindows.count(object) == 0 || !object->isDialog) return nullptr;
  return static_cast<Dialog*>(object);
}

DialogControl* ControlFromHandle(HWND window) {
  auto* object = reinterpret_cast<UiWindow*>(window);
  if (object == nullptr || gLiveWindows.count(object) == 0 || object->isDialog) return nullptr;
  return static_cast<DialogControl*>(object);
}

HWND DialogHandle(Dialog* dialog) {
  // The cast to UiWindow comes first, because gLiveWindows holds UiWindow addresses and the lookup
  // compares exactly those.
  return reinterpret_cast<HWND>(static_cast<UiWindow*>(dialog));
}

HWND ControlHandle(DialogControl* control) {
  return reinterpret_cast<HWND>(static_cast<UiWindow*>(control));
}

DialogControl* DialogFindControl(Dialog* dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (auto& control : dialog->controls) {
    // When several controls share an id, the first in template order is found.
    if (control->id == id) return control.get();
  }
  return nullptr;
}

Dialog* DialogActive() { return gDialogStack.empty() ? nullptr : gDialogStack.back(); }

// Returned by value, so dialogs that open or end while a caller walks the list do not disturb the
// walk.
std::vector<Dialog*> DialogOpenList() { return gDialogStack; }

// ---- messages to the dialog procedure ----

LRESULT DialogSend(Dialog* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Does not look at ended: a dialog that has ended still gets messages until it is destroyed, and
  // callers that must stop earlier test the flag themselves.
  if (dialog == nullptr || dialog->proc == nullptr) return 0;
  return dialog->proc(DialogHandle(dialog), message, wParam, lParam);
}

void DialogNotifyCommand(DialogControl* control, int code) {
  DialogSend(control->dialog, WM_COMMAND, MAKEWPARAM(control->id, code),
             reinterpret_cast<LPARAM>(ControlHandle(control)));
}

void DialogChanged(Dialog* dialog, DialogControl* control) {
  const DialogHost* host = ActiveHost();
  if (host != nullptr && host->changed != nullptr && dialog != nullptr) {
    host->changed(dialog, control);
  }
}

void DialogSetFocusTo(Dialog* dialog, DialogControl* control) {
  DialogControl* old = dialog->focus;
  if (old == control) return;
  // The new focus is stored before the old control is told, so a procedure that asks during that
  // message sees the final state.
  dialog->focus = control;
  if (old != nullptr) {
    if ((old->kind == ControlKind::PushButton || old->kind == ControlKind::RadioButton ||
         old->kind == ControlKind::CheckBox) && (old->style & BS_NOTIFY) != 0) {
      DialogNotifyCommand(old, BN_KILLFOCUS);
    } else if (old->kind == ControlKind::Edit) {
      DialogNotifyCommand(old, EN_KILLFOCUS);
    } else if (old->kind == ControlKind::ListBox && (old->style & LBS_NOTIFY) != 0) {
      DialogNotifyCommand(old, LBN_KILLFOCUS);
    }
  }
  // The procedure may have moved the focus again while handling the loss; then this control no
  // longer has it and is sent no notification.
  if (control != nullptr && dialog->focus == control) {
    if ((control->kind == ControlKind::PushButton || control->kind == ControlKind::RadioButton ||
         control->kind == ControlKind::CheckBox) && (control->style & BS_NOTIFY) != 0) {
      DialogNotifyCommand(control, BN_SETFOCUS);
    } else if (control->kind == ControlKind::Edit) {
      DialogNotifyCommand(control, EN_SETFOCUS);
    } else if (control->kind == ControlKind::ListBox && (control->style & LBS_NOTIFY) != 0) {
      DialogNotifyCommand(control, LBN_SETFOCUS);
    }
  }
  DialogChanged(dialog, nullptr);
}

// ---- DialogBoxParamA and EndDialog ----

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC dialogProc,
                        LPARAM initParam) {
  // Only templates named by number can be looked up; a string name is refused, as is a missing
  // procedure. Every failure here returns -1 before anything is built.
  if (!IS_INTRESOURCE(templateName) || dialogProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const DialogTemplate* source =
      FindDialogResource(static_cast<int>(reinterpret_cast<uintptr_t>(templateName)));
  const DialogHost* host = ActiveHost();
  if (source == nullptr || host == nullptr) {
    SetLastError(source == nullptr ? 1814L /* ERROR_RESOURCE_NAME_NOT_FOUND */
                                   : ERROR_INVALID_FUNCTION);
    return -1;
  }
  std::unique_ptr<Dialog> owned = DialogBuild(*source, dialogProc);
  Dialog* dialog = owned.get();
  // The parent is the innermost running dialog, not the window passed in. It is read before the
  // push, or the dialog would become its own parent.
  dialog->parent = DialogActive();
  gDialogStack.push_back(dialog);

  DialogControl* firstTab = NextControl(dialog, nullptr, false, TakesTab);
  LRESULT wantsFocus = DialogSend(dialog, WM_INITDIALOG,
                                  reinterpret_cast<WPARAM>(firstTab ? ControlHandle(firstTab)
                                                                    : nullptr),
                                  initParam);
  if (!dialog->ended) {
    // A non-zero answer to WM_INITDIALOG asks for the default focus, which is given only if the
    // procedure has set none. The tab stop is searched anew, because the procedure may have
    // enabled, disabled or hidden controls since firstTab was found.
    if (wantsFocus != 0 && dialog->focus == nullptr) {
      DialogSetFocusTo(dialog, NextControl(dialog, nullptr, false, TakesTab));
    }
    // A dialog ended during WM_INITDIALOG or by the focus notifications is never shown, so the
    // host gets neither opened nor closed.
    if (!dialog->ended) {
      host->opened(dialog);
      host->run(dialog);
      // If the host stops without EndDialog having been called, the dialog ends here with -1.
      if (!dialog->ended) DialogForceEnd(dialog);
      host->closed(dialog);
    }
  }
  INT_PTR result = dialog->result;
  // The pointer leaves the stack before the dialog is destroyed, so DialogActive cannot return
  // freed memory. The result was copied out above for the same reason.
  gDialogStack.erase(std::find(gDialogStack.begin(), gDialogStack.end(), dialog));
  DialogDestroy(std::move(owned));
  return result;
}

BOOL EndDialog(HWND window, INT_PTR result) {
  Dialog* dialog = DialogFromHandle(window);
  if (dialog == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only marks the dialog: the objects live on until DialogBoxParamA destroys them, so a procedure
  // can still use its handles after this call. If it is called twice, the later result counts.
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

void DialogForceEnd(Dialog* dialog) {
  dialog->ended = true;
  dialog->result = -1;
}

// ---- the user's acts ----

bool DialogActFocus(Dialog* dialog, int id) {
  DialogControl* control = DialogFindControl(dialog, id);
  if (!Usable(control) || control->kind == ControlKind::Static ||
      control->kind == ControlKind::GroupBox) {
    return false;
  }
  if (control->kind == ControlKind::RadioButton) {
    // Giving a radio button the focus also chooses it and sends BN_CLICKED, so this act can change
    // the dialog's state.
    RadioChoose(control);
  } else {
    DialogSetFocusTo(dialog, control);
  }
  return true;
}

bool DialogActClick(Dialog* dialog, int id) {
  DialogControl* control = DialogFindControl(dialog, id);
  if (!Usable(control)) return false;
  switch (control->kind) {
    case ControlKind::RadioButton: RadioChoose(control); return true;
    case ControlKind::PushButton:
    case ControlKind::CheckBox: PushButtonPress(control); return true;
    default: return false;
  }
}

bool DialogActChoose(Dialog* dialog, int id) {
  DialogControl* control = DialogFindControl(dialog, id);
  if (!Usable(control) || control->kind != ControlKind::RadioButton) return false;
  RadioChoose(control);
  return true;
}

bool DialogActType(Dialog* dialog, int id, const char* text) {
  DialogControl* control = DialogFindControl(dialog, id);
  if (!Usable(control) || control->kind != ControlKind::Edit) return false;
  DialogSetFocusTo(dialog, control);
  if (dialog->ended) return true;
  std::string typed = text ? text : "";
  if (typed.size() > control->textLimit) typed.resize(control->textLimit);  // as typing stops
  // The typed text replaces the whole field, and it is stored before the two notifications so that
  // the procedure reads the new text.
  control->text = typed;
  DialogChanged(dialog, control);
  DialogNotifyCommand(control, EN_UPDATE);
  DialogNotifyCommand(control, EN_CHANGE);
  return true;
}

bool DialogActListSelect(Dialog* dialog, int id, int index, bool selected) {
  DialogControl* control = DialogFindControl(dialog, id);
  if (!Usable(control) || control->kind != ControlKind::ListBox) return false;
  if (index < 0 || index >= static_cast<int>(control->items.size())) return false;
  DialogSetFocusTo(dialog, control);
  if (dialog->ended) return true;
  bool multiple = (control->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  // A single-selection list drops its old selection first; with multiple or extended selection
  // only the given row changes. The notification goes out even when the row was already in the
  // wanted state.
  if (!multiple) {
    for (ListItem& item : control->items) item.selected = false;
  }
  control->items[index].selected = selected;
  control->caret = index;
  DialogChanged(dialog, control);
  if ((control->style & LBS_NOTIFY) != 0) DialogNotifyCommand(control, LBN_SELCHANGE);
  return true;
}

bool DialogActTreeExpand(Dialog* dialog, int id, TreeNode* item, bool expand) {
  DialogControl* control = DialogFindControl(dialog, id);
  if (!Usable(control) || control->kind != ControlKind::TreeView || !TreeNodeAlive(item)) {
    return false;
  }
  DialogSetFocusTo(dialog, control);
  // True here means that the act was carried out as far as it could be: the focus change ended the
  // dialog, so the tree is left alone.
  if (dialog->ended) return true;
  return TreeExpand(control, item, expand ? TVE_EXPAND : TVE_COLLAPSE, true);
}

bool DialogActTreeSelect(Dialog* dialog, int id, TreeNode* item) {
  DialogControl* control = DialogFindControl(dialog, id);
  if (!Usable(control) || control->kind != ControlKind::TreeView || !TreeNodeAlive(item)) {
    return false;
  }
  DialogSetFocusTo(dialog, control);
  if (dialog->ended) return true;
  return TreeSelect(control, item, TVC_BYMOUSE);
}

namespace {

// Escape is a click on IDCANCEL, sent even when the dialog has no such button.
bool KeyEscape(Dialog* dialog) {
  DialogControl* cancel = DialogFindControl(dialog, IDCANCEL);
  DialogSend(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
             reinterpret_cast<LPARAM>(cancel ? ControlHandle(cancel) : nullptr));
  return true;
}

// Enter clicks the focused push button, else the default button. A default id with no
// control behind it still reaches the procedure; a disabled or hidden target does nothing.
bool KeyReturn(Dialog* dialog) {
  DialogControl* focus = dialog->focus;
  DialogControl* target = focus != nullptr && focus->kind == ControlKind::PushButton
                              ? focus
                              : DialogFindControl(dialog, DefaultButtonId(dialog));
  if (target == nullptr) {
    // lParam is 0 because no control sends this command; the procedure sees the id alone.
    DialogSend(dialog, WM_COMMAND, MAKEWPARAM(DefaultButtonId(dialog), BN_CLICKED), 0);
    return true;
  }
  if (!Usable(target)) return false;
  // The click is sent without moving the focus, unlike Space, which goes through PushButtonPress.
  DialogNotifyCommand(target, BN_CLICKED);
  return true;
}

// Tab (backwards with shift) moves the focus to the next tab stop, wrapping round.
bool KeyTab(Dialog* dialog, bool shift) {
  DialogControl* next = NextControl(dialog, dialog->focus, shift, TakesTab);
  if (next == nullptr) return false;
  DialogSetFocusTo(dialog, next);
  return true;
}

// Space presses the focused button: chooses a radio button, clicks a push button or
// toggles a check box. False when the focus is on no button.
bool KeySpace(Dialog* dialog) {
  DialogControl* focus = dialog->focus;
  if (focus == nullptr) return false;
  if (focus->kind == ControlKind::RadioButton) {
    RadioChoose(focus);
  } else if (focus->kind == ControlKind::PushButton || focus->kind == ControlKind::CheckBox) {
    PushButtonPress(focus);
  } else {
    return false;
  }
  return true;
}

// An arrow on a radio button chooses the next usable one of its group (up and left go
// backwards), wrapping round; false when the focus is no radio button or none other is usable.
bool KeyArrow(Dialog* dialog, int virtualKey) {
  DialogControl* focus = dialog->focus;
  if (focus == nullptr || focus->kind != ControlKind::RadioButton) return false;
  std::vector<DialogControl*> group = RadioGroup(focus);
  int count = static_cast<int>(group.size());
  int at = static_cast<int>(std::find(group.begin(), group.end(), focus) - group.begin());
  // Adding count - 1 is one step back in a ring. In a group of 3 with the focus on 0, Up tries (0
  // + 2) % 3 = 2 and then (0 + 4) % 3 = 1.
  int step = (virtualKey == VK_UP || virtualKey == VK_LEFT) ? count - 1 : 1;
  for (int tries = 1; tries < count; ++tries) {
    DialogControl* next = group[(at + step * tries) % count];
    if (Usable(next)) {
      RadioChoose(next);
      return true;
    }
  }
  return false;
}

}  // namespace

bool DialogActKey(Dialog* dialog, int virtualKey, bool shift) {
  switch (virtualKey) {
    case VK_ESCAPE: return KeyEscape(dialog);
    case VK_RETURN: return KeyReturn(dialog);
    case VK_TAB: return KeyTab(dialog, shift);
    case VK_SPACE: return KeySpace(dialog);
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: return KeyArrow(dialog, virtualKey);
    default: return false;
  }
}

bool DialogActMnemonic(Dialog* dialog, char letter) {
  char want = static_cast<char>(UiFoldByte(static_cast<unsigned char>(letter)));
  int count = static_cast<int>(dialog->controls.size());
  int start = IndexOf(dialog, dialog->focus);
  for (int step = 1; step <= count; ++step) {
    // The search starts after the focused control and reaches it last, so pressing a shared letter
    // repeatedly moves on through its owners. Without a focus start is -1, and the first step
    // lands on control 0.
    DialogControl* control = dialog->controls[(start + step + count) % count].get();
    if (!control->shown || MnemonicOf(control->text) != want) continue;
    if (control->kind == ControlKind::Static || control->kind == ControlKind::GroupBox) {
      // A label or group box cannot act itself, so its letter goes to the next usable control
      // after it that is neither of the two.
      DialogControl* next = NextControl(dialog, control, false, [](const DialogControl* c) {
        return Usable(c) && c->kind != ControlKind::Static && c->kind != ControlKind::GroupBox;
      });
      if (next == nullptr) return false;
      if (next->kind == ControlKind::RadioButton) {
        RadioChoose(next);
      } else {
        DialogSetFocusTo(dialog, next);
      }
      return true;
    }
    // A disabled control is passed over, so another one with the same letter can still answer.
    if (!control->enabled) continue;
    switch (control->kind) {
      case ControlKind::RadioButton: RadioChoose(control); return true;
      // A push button is clicked and the focus stays where it was, whereas a check box goes
      // through PushButtonPress and takes the focus.
      case ControlKind::PushButton: DialogNotifyCommand(control, BN_CLICKED); return true;
      case ControlKind::CheckBox: PushButtonPress(control); return true;
      default: DialogSetFocusTo(dialog, control); return true;
    }
  }
  return false;
}

bool DialogActClose(Dialog* dialog) {
  if ((dialog->style & WS_SYSMENU) == 0) return false;  // no close box
  DialogControl* cancel = DialogFindControl(dialog, IDCANCEL);
  // A disabled cancel button also blocks the close box. Where no such button exists, the command
  // is still sent, with lParam 0.
  if (cancel != nullptr && !cancel->enabled) return false;
  DialogSend(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
             reinterpret_cast<LPARAM>(cancel ? ControlHandle(cancel) : nullptr));
  return true;
}
