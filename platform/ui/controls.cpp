// The simple control classes: buttons (push, radio, check, group box), edit fields and
// static texts, answering the messages the program sends them.
#include "platform/ui/dialog_internal.h"

// Answers the messages sent to buttons, edit fields and static texts by reading or changing their
// DialogControl. Each class handler offers the message to ControlTextMessage, which returns true
// once it has put an answer in *result. New text, checks and button styles are reported through
// DialogChanged, and an edit field also notifies the dialog procedure. Unknown messages get 0.
bool ControlTextMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT* result) {
  switch (message) {
    case WM_SETTEXT:
      control->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      DialogChanged(control->dialog, control);
      *result = TRUE;
      return true;
    case WM_GETTEXT:
      *result = UiCopyText(control->text, reinterpret_cast<char*>(lParam),
                           static_cast<int>(wParam));
      return true;
    case WM_GETTEXTLENGTH:
      *result = static_cast<LRESULT>(control->text.size());
      return true;
    default:
      return false;
  }
}

LRESULT ButtonMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ControlTextMessage(control, message, wParam, lParam, &result)) return result;
  switch (message) {
    case BM_GETCHECK:
      return control->check;
    case BM_SETCHECK:
      if (control->kind == ControlKind::RadioButton || control->kind == ControlKind::CheckBox) {
        // Sets this control alone: unlike a click, it does not clear the other radio buttons of
        // the group and sends no BN_CLICKED.
        control->check = static_cast<UINT>(wParam) & (BST_CHECKED | BST_INDETERMINATE);
        DialogChanged(control->dialog, control);
      }
      return 0;
    case BM_GETSTATE:
      return control->check | (control->dialog->focus == control ? BST_FOCUS : 0);
    case BM_SETSTYLE:
      if (control->kind == ControlKind::PushButton) {
        // Only the type bits are replaced, so flags such as WS_TABSTOP survive. isDefault must
        // follow, because DefaultButtonId searches by it.
        control->style = (control->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
        control->isDefault = (wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        DialogChanged(control->dialog, control);
      }
      return 0;
    case BM_CLICK:
      DialogActClick(control->dialog, control->id);
      return 0;
    default:
      return 0;
  }
}

LRESULT EditMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (message == WM_SETTEXT) {
    // Text set by the program is not cut to textLimit. It is stored before the notifications go
    // out, so a procedure that reads the field on EN_CHANGE gets the new text.
    ControlTextMessage(control, message, wParam, lParam, &result);
    DialogNotifyCommand(control, EN_UPDATE);
    DialogNotifyCommand(control, EN_CHANGE);
    return result;
  }
  if (ControlTextMessage(control, message, wParam, lParam, &result)) return result;
  switch (message) {
    case EM_LIMITTEXT:
      // 0 asks for the largest limit a single-line field has.
      control->textLimit = wParam == 0 ? 0x7FFFFFFEu : static_cast<size_t>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(control->textLimit);
    case EM_SETSEL:
      return 0;
    case EM_GETSEL:
      return 0;
    default:
      return 0;
  }
}

LRESULT StaticMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  ControlTextMessage(control, message, wParam, lParam, &result);
  return result;
}
