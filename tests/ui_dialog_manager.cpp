// The dialog manager on its own, under a recording dialog procedure: dialog units, focus
// and tab order, the default button, Escape, mnemonics, radio groups, list boxes, the tree
// view's notifications, nested modal dialogs and EndDialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_model.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

// Opens real dialog templates under a procedure that mostly just records, so what is tested is the
// dialog manager and not the setup program's own handlers. SetUp installs kTestHost, which takes
// the place of the user by calling the function that Open stored in gRun. That function works the
// controls and has to end the dialog, directly or through Cancel. Meanwhile RecordingProc appends
// to gSeen, which tests clear part way when only later messages matter. These globals outlive a
// test, so the fixture resets what could leak into the next.
std::vector<std::string> gSeen;  // "command <id> <code>", "notify <id> <code>"
std::function<void(Dialog*)> gRun;
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> gExtra;  // more handling for one test

INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // A test's own handler sees each message first. A non-zero result ends the matter and nothing is
  // recorded; zero lets the recorder log the message as usual.
  if (gExtra) {
    INT_PTR handled = gExtra(dialog, message, wParam, lParam);
    if (handled != 0) return handled;
  }
  switch (message) {
    case WM_INITDIALOG:
      gSeen.push_back("init");
      // A result of 1 leaves it to the dialog manager to place the first focus, and the tests
      // expect it on the first tab stop.
      return 1;
    case WM_COMMAND:
      // The low word is the control number, shown as signed so that -1 does not print as 65535.
      // The high word is the notification code, 0 for a click.
      gSeen.push_back("command " + std::to_string(static_cast<short>(LOWORD(wParam))) + " " +
                      std::to_string(HIWORD(wParam)));
      // 77 is used nowhere else here, so a test that gets it back knows the dialog ended through
      // Cancel.
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 77);
      return 1;
    case WM_NOTIFY: {
      // Each WM_NOTIFY is read as a tree view's structure, so this procedure suits only templates
      // whose notifying controls are trees.
      const auto* note = reinterpret_cast<const NMTREEVIEWA*>(lParam);
      char text[64] = "";
      TVITEMA item{};
      item.mask = TVIF_TEXT;
      item.hItem = note->itemNew.hItem;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      // The notice identifies the item by its handle, so the text is asked from the tree that sent
      // it. With no item the text stays empty.
      if (item.hItem != nullptr) SendMessageA(note->hdr.hwndFrom, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
      // Three codes are tested by name and everything else is logged as "selchanged", so a further
      // kind of notice would appear under that name.
      const char* name = note->hdr.code == TVN_ITEMEXPANDINGA ? "expanding"
                         : note->hdr.code == TVN_ITEMEXPANDEDA ? "expanded"
                         : note->hdr.code == TVN_SELCHANGINGA  ? "selchanging"
                                                               : "selchanged";
      gSeen.push_back(std::string(name) + " " + text + " " + std::to_string(note->action));
      return 0;
    }
    default:
      return 0;
  }
}

// The running function is copied first: a nested dialog may replace gRun while it runs.
const DialogHost kTestHost = {[](Dialog*) {},
                              [](Dialog* d) {
                                auto run = gRun;
                                run(d);
                              },
                              [](Dialog*) {}, nullptr, nullptr};

class DialogManagerTest : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    // Cleared here and not in Open, so a nested dialog adds to the same record.
    gSeen.clear();
    gExtra = nullptr;
    DialogHostOverride(&kTestHost);
  }
  void TearDown() override {
    // The override is global. Removing it here keeps later tests from running their dialogs under
    // this host.
    DialogHostOverride(nullptr);
    gExtra = nullptr;
    ScratchPrefix::TearDown();
  }
  INT_PTR Open(int id, std::function<void(Dialog*)> run) {
    gRun = std::move(run);
    // Returns only when the dialog has ended, with the value given to EndDialog, so locals
    // captured by reference in the function are still alive while it runs.
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, RecordingProc, 0);
  }
};

TEST_F(DialogManagerTest, ControlsArePlacedInPixelsOfTheDialogFont) {
  Open(kMainDialogTemplate, [](Dialog* dialog) {
    DialogControl* install = DialogFindControl(dialog, kIdInstall);
    // Template units become pixels by 6/4 across and 13/8 down. The results are rounded to the
    // nearest pixel, not cut: 427.5 gives 428, while 55.25 gives 55.
    EXPECT_EQ(install->rect.left, 428);  // 285 x 6 / 4 = 427.5, rounded
    EXPECT_EQ(install->rect.top, 130);   // 80 x 13 / 8
    EXPECT_EQ(install->rect.right - install->rect.left, 90);
    EXPECT_EQ(install->rect.bottom - install->rect.top, 55);  // 34 x 13 / 8 = 55.25
    RECT screen;
    GetWindowRect(ControlHandle(install), &screen);
    // A control's place is relative to the client area, which begins 3 pixels right of the
    // window's corner and 21 below it.
    EXPECT_EQ(screen.left, dialog->window.left + 3 + 428);
    EXPECT_EQ(screen.top, dialog->window.top + 21 + 130);
    RECT client;
    GetClientRect(DialogHandle(dialog), &client);
    // By the same rule 416 units give 624 pixels across, and 270 units give 438.75, rounded to
    // 439.
    EXPECT_EQ(client.right, 624);
    EXPECT_EQ(client.bottom, 439);
    EndDialog(DialogHandle(dialog), 3);
  });
}

TEST_F(DialogManagerTest, FocusTabOrderDefaultButtonEscapeAndMnemonics) {
  EXPECT_EQ(Open(kMainDialogTemplate,
                 [](Dialog* dialog) {
                   EXPECT_EQ(dialog->focus->id, kIdFolderBox);  // the first tab stop
                   std::vector<int> order;
                   // Six steps visit the five other stops and come back to the folder box, which
                   // shows that the order wraps.
                   for (int i = 0; i < 6; ++i) {
                     DialogActKey(dialog, VK_TAB);
                     order.push_back(dialog->focus->id);
                   }
                   EXPECT_EQ(order, (std::vector<int>{kIdBrowse, kIdLicensedList, kIdSharewareList, kIdInstall, kIdAbort, kIdFolderBox}));
                   // The last argument stands for Shift. Two steps back from the folder box pass
                   // Abort and reach Install, so wrapping works in this direction too.
                   DialogActKey(dialog, VK_TAB, true);
                   DialogActKey(dialog, VK_TAB, true);
                   EXPECT_EQ(dialog->focus->id, kIdInstall);
                   // Drops the start-up and tabbing messages, so the list below begins with the
                   // first Enter.
                   gSeen.clear();
                   DialogActKey(dialog, VK_RETURN);   // the focused push button
                   DialogActKey(dialog, VK_TAB);      // to Abort
                   DialogActKey(dialog, VK_TAB);      // to the folder box
                   DialogActKey(dialog, VK_RETURN);   // the default button
                   DialogActMnemonic(dialog, 'B');    // "&Browse"
                   DialogActMnemonic(dialog, 's');    // "All &shareware products"
                   DialogActKey(dialog, VK_ESCAPE);
                 }),
            77);
  // Codes 256 and 512 are an edit field gaining and losing the focus, and 6 is a button gaining
  // it. The field loses it only after the click on Browse is logged, so a push button's mnemonic
  // clicks without moving the focus, while the radio button's moves it first and then clicks.
  EXPECT_EQ(gSeen, (std::vector<std::string>{
                       "command {kIdInstall} 0"_ids, "command {kIdFolderBox} 256"_ids, "command {kIdInstall} 0"_ids, "command {kIdBrowse} 0"_ids,
                       "command {kIdFolderBox} 512"_ids, "command {kIdAllShareware} 6"_ids, "command {kIdAllShareware} 0"_ids, "command {IDCANCEL} 0"_ids}));
}

TEST_F(DialogManagerTest, RadioGroupsAutoCheckAndArrowKeysWrap) {
  Open(kMainDialogTemplate, [](Dialog* dialog) {
    HWND window = DialogHandle(dialog);
    CheckRadioButton(window, kIdAllSelected, kIdAllShareware, kIdAllSelected);
    // Works like a user's click: choosing one button of the group clears the one checked before.
    DialogActChoose(dialog, kIdAllShareware);
    EXPECT_EQ(IsDlgButtonChecked(window, kIdAllShareware), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(window, kIdAllSelected), static_cast<UINT>(BST_UNCHECKED));
    DialogActKey(dialog, VK_DOWN);  // wraps to the first of the group
    EXPECT_EQ(dialog->focus->id, kIdAllSelected);
    EXPECT_EQ(IsDlgButtonChecked(window, kIdAllSelected), static_cast<UINT>(BST_CHECKED));
    // The middle button of the three is disabled, so one step down from the first must land on the
    // third.
    EnableWindow(GetDlgItem(window, kIdAllLicensed), FALSE);
    DialogActKey(dialog, VK_DOWN);  // skips the disabled one
    EXPECT_EQ(dialog->focus->id, kIdAllShareware);
    // A disabled button cannot be chosen directly either, and the call reports that by returning
    // false.
    EXPECT_FALSE(DialogActChoose(dialog, kIdAllLicensed));
    EndDialog(window, 1);
  });
  // Index 0 is "init", so the focus is placed only after the procedure has had its chance to fill
  // the dialog.
  EXPECT_EQ(gSeen[1], "command {kIdFolderBox} 256"_ids);  // the folder box's focus at the start
}

TEST_F(DialogManagerTest, ListBoxesSortSearchAndSelect) {
  Open(kMainDialogTemplate, [](Dialog* dialog) {
    HWND window = DialogHandle(dialog);
    // Passes the last argument as a pointer, which suits texts and buffers. LB_SETSEL takes an
    // index there, so those calls are written out in full.
    auto send = [&](UINT message, WPARAM w, const void* l) {
      return SendDlgItemMessageA(window, kIdLicensedList, message, w, reinterpret_cast<LPARAM>(l));
    };
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA", "Delta"}) send(LB_ADDSTRING, 0, name);
    char text[32];
    std::vector<std::string> listed;
    for (LRESULT i = 0; i < send(LB_GETCOUNT, 0, nullptr); ++i) {
      send(LB_GETTEXT, static_cast<WPARAM>(i), text);
      listed.push_back(text);
    }
    // The order ignores letter case, and names that are then equal keep the order in which they
    // were added: "Alpha" came before "ALPHA".
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "ALPHA", "beta", "Delta", "gamma"}));
    // The search starts after the given index, so -1 means from the top. The text need only match
    // the beginning of an entry: "de" finds "Delta" at 3.
    EXPECT_EQ(send(LB_FINDSTRING, static_cast<WPARAM>(-1), "de"), 3);
    EXPECT_EQ(send(LB_FINDSTRING, 3, "AL"), 0);  // searches after 3 and wraps round
    // The whole search text must match, so "deltas" does not find the shorter "Delta".
    EXPECT_EQ(send(LB_FINDSTRING, static_cast<WPARAM>(-1), "deltas"), LB_ERR);
    // An exact search must match the full length but still ignores case, so the first of the two
    // alphas is found.
    EXPECT_EQ(send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "alpha"), 0);
    EXPECT_EQ(send(LB_SETITEMDATA, 2, reinterpret_cast<const void*>(42)), TRUE);
    EXPECT_EQ(send(LB_GETITEMDATA, 2, nullptr), 42);
    EXPECT_EQ(send(LB_GETITEMDATA, 9, nullptr), LB_ERR);
    SendDlgItemMessageA(window, kIdLicensedList, LB_SETSEL, TRUE, 4);
    SendDlgItemMessageA(window, kIdLicensedList, LB_SETSEL, TRUE, 1);
    // Five entries have the indexes 0 to 4, so 5 is the first one refused.
    EXPECT_EQ(SendDlgItemMessageA(window, kIdLicensedList, LB_SETSEL, TRUE, 5), LB_ERR);
    int selected[1];
    // The result is the number of indexes copied, here limited to 1, and the lowest selected one
    // comes first. The count of selected entries is still 2, as the later check shows.
    EXPECT_EQ(send(LB_GETSELITEMS, 1, selected), 1);  // room for one only
    EXPECT_EQ(selected[0], 1);
    EXPECT_EQ(send(LB_GETSELCOUNT, 0, nullptr), 2);
    EXPECT_EQ(send(LB_GETSEL, 4, nullptr), 1);
    EXPECT_EQ(send(LB_GETSEL, 0, nullptr), 0);
    EXPECT_EQ(send(LB_GETSEL, 5, nullptr), LB_ERR);
    EXPECT_EQ(send(LB_GETTEXTLEN, 2, nullptr), 4);
    EXPECT_EQ(send(LB_GETTEXTLEN, 5, nullptr), LB_ERR);
    // Index -1 addresses the whole list, so this clears both selections at once.
    SendDlgItemMessageA(window, kIdLicensedList, LB_SETSEL, FALSE, -1);
    EXPECT_EQ(send(LB_GETSELCOUNT, 0, nullptr), 0);
    gSeen.clear();
    // In the expected lines the folder box loses the focus first (512), then the list gains it
    // (4), and only then is the changed selection reported (1).
    DialogActListSelect(dialog, kIdLicensedList, 2, true);  // a user's click notifies
    EXPECT_EQ(gSeen, (std::vector<std::string>{"command {kIdFolderBox} 512"_ids, "command {kIdLicensedList} 4"_ids, "command {kIdLicensedList} 1"_ids}));
    EndDialog(window, 1);
  });
}

TEST_F(DialogManagerTest, TreeNotifiesExpansionOnceUntilResetAndSortsItems) {
  gExtra = [](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
    // Fills an item on its expansion, as the folder browser does.
    if (message != WM_NOTIFY) return 0;
    const auto* note = reinterpret_cast<const NMTREEVIEWA*>(lParam);
    // The mask strips extra flags, leaving the bare action. Only an expansion is to fill the item.
    if (note->hdr.code != TVN_ITEMEXPANDINGA || (note->action & TVE_ACTIONMASK) != TVE_EXPAND) return 0;
    HWND tree = GetDlgItem(dialog, kIdBrowseTree);
    // An item that already has children is left alone, since filling it again would double them.
    if (SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(note->itemNew.hItem)) != 0) return 0;
    for (const char* name : {"pear", "Apple", "fig"}) {
      TVINSERTSTRUCTA insert{};
      insert.hParent = note->itemNew.hItem;
      // Each insertion finds its sorted place, so pear, Apple, fig end up as Apple, fig, pear,
      // without regard to case.
      insert.hInsertAfter = TVI_SORT;
      insert.item.mask = TVIF_TEXT | TVIF_CHILDREN;
      insert.item.pszText = const_cast<char*>(name);
      insert.item.cChildren = 0;
      SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
    }
    return 0;
  };
  Open(kBrowseDialogTemplate, [](Dialog* dialog) {
    HWND tree = GetDlgItem(DialogHandle(dialog), kIdBrowseTree);
    TVINSERTSTRUCTA insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    insert.item.pszText = const_cast<char*>("root");
    // Says that there are children although none has been inserted, which is what lets the item be
    // expanded and filled on demand.
    insert.item.cChildren = 1;
    auto root = reinterpret_cast<LPARAM>(
        reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert))));
    gSeen.clear();
    EXPECT_EQ(SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, root), TRUE);
    SendMessageA(tree, TVM_EXPAND, TVE_COLLAPSE, root);
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, root);  // expanded once: no notifications
    // An item's handle is the address of its node, so the children can be read without messages.
    TreeNode* node = reinterpret_cast<TreeNode*>(root);
    std::vector<std::string> kids;
    for (auto& kid : node->kids) kids.push_back(kid->text);
    EXPECT_EQ(kids, (std::vector<std::string>{"Apple", "fig", "pear"}));
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET,
                 SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, root));
    // The reset deletes the children, and with them the selected Apple, so the selection moves to
    // the root. It also forgets that the root was once expanded, which is why the next expansion
    // notifies again and refills it.
    SendMessageA(tree, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, root);  // selection moves up
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, root), 0);
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), root);
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, root);  // read again
    // The root and its three new children. Any left over from the first filling would make it
    // more.
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 4);
    // The children were inserted with a count of 0, so a user's attempt to expand one is refused.
    EXPECT_FALSE(DialogActTreeExpand(dialog, kIdBrowseTree, node->kids[0].get(), true));  // children 0
    EndDialog(DialogHandle(dialog), 1);
  });
  // Neither the plain collapse nor the second expansion leaves a line. The 2 is the expand action,
  // and 0 marks selections made by messages and not by the user.
  EXPECT_EQ(gSeen, (std::vector<std::string>{
                       "expanding root 2", "expanded root 2",
                       "selchanging Apple 0", "selchanged Apple 0",
                       "selchanging root 0", "selchanged root 0",
                       "expanding root 2", "expanded root 2"}));
}

TEST_F(DialogManagerTest, NestedDialogsEndInnermostFirst) {
  std::vector<int> results;
  EXPECT_EQ(Open(kMainDialogTemplate,
                 [&](Dialog* outer) {
                   EXPECT_EQ(DialogActive(), outer);
                   // Replaces the function that is running at this moment. That is allowed because
                   // the host runs a copy.
                   gRun = [&](Dialog* inner) {
                     EXPECT_EQ(inner->parent, outer);
                     EXPECT_EQ(DialogActive(), inner);
                     // A null handle is refused and does not fall back to the active dialog, so
                     // the inner one stays open for the next line.
                     EXPECT_FALSE(EndDialog(nullptr, 1));
                     EndDialog(DialogHandle(inner), 9);
                   };
                   // Does not return until the inner dialog has ended, and its 9 stays separate
                   // from the outer dialog's 4.
                   results.push_back(static_cast<int>(
                       DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kNewFolderDialogTemplate), nullptr, RecordingProc, 0)));
                   EXPECT_EQ(DialogActive(), outer);
                   EndDialog(DialogHandle(outer), 4);
                 }),
            4);
  EXPECT_EQ(results, std::vector<int>{9});
  EXPECT_EQ(DialogActive(), nullptr);
  // No template has this number, so the call returns -1 instead of opening a dialog.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(999), nullptr, RecordingProc, 0), -1);
}

}  // namespace
