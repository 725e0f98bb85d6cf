// Inside the dialog manager: what its files (dialog_manager.cpp, windows.cpp, controls.cpp,
// list_box.cpp, tree_view.cpp) share and the back ends need not see.
#pragma once

#include <string>

#include "platform/ui/dialog_model.h"

// Case folding of one code page 1252 byte, as the list box and tree view compare texts.
unsigned char UiFoldByte(unsigned char c);
// Compares two texts ignoring case (code page 1252); <0, 0, >0.
int UiCompareNoCase(const std::string& a, const std::string& b);
bool UiStartsWithNoCase(const std::string& text, const std::string& prefix);
// Copies text into buffer (size bytes, cut to fit, NUL-terminated); returns bytes copied.
int UiCopyText(const std::string& text, char* buffer, int size);

// Sends the dialog procedure a message (nothing when it has ended its life).
LRESULT DialogSend(Dialog* dialog, UINT message, WPARAM wParam, LPARAM lParam);
// WM_COMMAND from control with the notification code.
void DialogNotifyCommand(DialogControl* control, int code);
// Tells the back end that the program changed the dialog or one control.
void DialogChanged(Dialog* dialog, DialogControl* control);
// Moves the focus (nullptr: no control has it), with the controls' focus notifications.
void DialogSetFocusTo(Dialog* dialog, DialogControl* control);
// The control's window rectangle in screen pixels.
RECT ControlScreenRect(const DialogControl* control);
// Destroys everything a control owns beyond its fields (tree items).
void ControlRelease(DialogControl* control);

// Message handlers of the control classes.
LRESULT ButtonMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TreeViewMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam);
// Text messages every control answers (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH); false
// when the message is another one.
bool ControlTextMessage(DialogControl* control, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT* result);

// Tree view operations shared by the messages and the user's acts.
bool TreeNodeAlive(const TreeNode* node);
bool TreeExpand(DialogControl* tree, TreeNode* node, UINT action, bool byUser);
bool TreeSelect(DialogControl* tree, TreeNode* node, UINT cause);

// Running dialogs, outermost first.
std::vector<Dialog*> DialogOpenList();

// The software GDI's device context over dialog->surface, for one paint
// (paint_surface.cpp).
HDC DialogSurfaceBegin(Dialog* dialog);
void DialogSurfaceEnd(Dialog* dialog, HDC dc);
// A bitmap's pixels as 0x00RRGGBB, top row first; false when the GDI cannot read it.
bool BitmapReadPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels);
void DialogSurfaceRelease(Dialog* dialog);
