// The program's dialog templates as data, as its resource script lays them out: the main
// setup dialog (122), the Finished dialog (127), the folder browser (130) and the New folder
// dialog (131). Positions and sizes are dialog units; the dialog manager converts them with
// the dialog font.
#include "platform/win32.h"
#include "resources/resources.h"

namespace {

// Part of every control style below. Controls without WS_VISIBLE would exist but stay hidden until
// shown by code.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kText = kChild | SS_LEFT | WS_GROUP;  // a left-aligned static text
// Right alignment puts a caption's end close to its field: "&Sub-folder name:" spans 5 to 75 and
// its edit field starts at 80.
constexpr DWORD kRightText = kChild | SS_RIGHT | WS_GROUP;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
// Each dialog here gives this style to one button, the one the Enter key presses. A second one in
// the same dialog would leave the default unclear.
constexpr DWORD kDefButton = kChild | BS_DEFPUSHBUTTON | WS_TABSTOP;
// WS_GROUP is left out so that only the first radio button of a set adds it. In the main dialog,
// "All selected &products" starts the group and the other two follow it directly. Giving either of
// those WS_GROUP would split the set and let two choices be checked at once.
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON | BS_NOTIFY;
// ES_AUTOHSCROLL lets the user type a path longer than the visible field; without it, input stops
// at the right edge.
constexpr DWORD kEdit = kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// With LBS_SORT an item's index depends on its text, not on the order of adding, and can shift as
// more are added, so code must not take an index for a product number. LBS_MULTIPLESEL means
// selection is read per item with LB_GETSEL. LBS_NOINTEGRALHEIGHT keeps the box at its template
// height instead of shrinking it to whole rows.
constexpr DWORD kProductList = kChild | LBS_SORT | LBS_MULTIPLESEL | LBS_NOTIFY |
                               LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_HSCROLL |
                               WS_TABSTOP;
// Tells the dialog manager that the template names a typeface and point size. Dialog units are
// based on that font, so changing it rescales the whole layout.
constexpr DWORD kFont = DS_SETFONT;

// ---- the main setup dialog ----
const DialogItemTemplate kMainItems[] = {
  {kIdFolderBox, "EDIT", "", 285, 135, 125, 12, kEdit, 0},
  {kIdBrowse, "BUTTON", "&Browse", 355, 150, 55, 14, kButton, 0},
  {-1, "BUTTON", "What to install", 285, 175, 125, 50, kChild | BS_GROUPBOX, 0},
  {kIdAllSelected, "BUTTON", "All selected &products", 295, 190, 110, 8, kRadio | WS_GROUP, 0},
  {kIdAllLicensed, "BUTTON", "All &licensed products", 295, 200, 110, 8, kRadio, 0},
  {kIdAllShareware, "BUTTON", "All &shareware products", 295, 210, 110, 8, kRadio, 0},
  {kIdLicensedList, "LISTBOX", "", 5, 80, 130, 185, kProductList, 0},
  {kIdSharewareList, "LISTBOX", "", 145, 80, 130, 185, kProductList, 0},
  {kIdInstall, "BUTTON", "&Install", 285, 80, 60, 34, kDefButton, 0},
  {kIdAbort, "BUTTON", "Abort", 355, 100, 55, 14, kButton, 0},
  {-1, "STATIC", "Install folder:", 285, 125, 125, 8, kText, 0},
  {-1, "STATIC", "Licensed products:", 5, 70, 130, 8, kText, 0},
  {-1, "STATIC", "Shareware (demo) products:", 145, 70, 130, 8, kText, 0},
  {kIdIntroLine1, "STATIC", "Select the install options you wish, then click on 'Install.'",
   200, 5, 210, 8, kText, 0},
  {kIdIntroLine2, "STATIC", "Separate sub-folders will be created in the \"Install folder\"",
   200, 15, 210, 8, kText, 0},
  {kIdIntroLine3, "STATIC", "for each product you install.  For example, if you install in",
   200, 25, 210, 8, kText, 0},
  {kIdIntroLine4, "STATIC", "C:\\QNB, then Tangram Tiles goes into C:\\QNB\\TANGRAM,",
   200, 35, 210, 8, kText, 0},
  {kIdIntroLine5, "STATIC", "Word Garden goes into C:\\QNB\\WORDGRDN,", 200, 45, 210, 8, kText, 0},
  {kIdIntroLine6, "STATIC", "and so on.", 200, 55, 210, 8, kText, 0},
  {kIdPictureTop, "STATIC", " ", 355, 70, 35, 10, kText, 0},
};

// ---- the Finished dialog ----
const DialogItemTemplate kFinishedItems[] = {
  {IDOK, "BUTTON", "OK", 135, 120, 50, 14, kDefButton, 0},
  {-1, "STATIC", "Setup has completed.  You may access the game(s)", 5, 5, 190, 10, kText, 0},
  {-1, "STATIC", "from the Start-Programs-Quenby Software menu.", 5, 15, 190, 10, kText, 0},
  {-1, "STATIC", "If you encountered any problems, please contact:", 5, 25, 190, 10, kText, 0},
  {-1, "STATIC", "Quenby Software", 20, 40, 175, 10, kText, 0},
  {-1, "STATIC", "PO Box 0000, 12 Nowhere Row", 20, 50, 175, 10, kText, 0},
  {-1, "STATIC", "Exampleton, XX 00000", 20, 60, 175, 10, kText, 0},
  {-1, "STATIC", "Phone: (555) 010-0199 (Pacific Time)", 20, 70, 175, 10, kText, 0},
  {-1, "STATIC", "E-mail: support@quenby.example", 20, 80, 175, 10, kText, 0},
  {-1, "STATIC", "Web: www.quenby.example", 20, 90, 105, 10, kText, 0},
  {-1, "STATIC", "Thank you, and good puzzling!", 5, 105, 190, 10, kText, 0},
};

// ---- the folder browser ----
const DialogItemTemplate kBrowseItems[] = {
  {kIdBrowseTree, WC_TREEVIEWA, "", 5, 65, 190, 115, kChild | WS_BORDER | WS_TABSTOP, 0},
  {kIdBrowsePath, "EDIT", "", 5, 50, 190, 10, kEdit, 0},
  {IDOK, "BUTTON", "OK", 205, 130, 50, 14, kDefButton, 0},
  {IDCANCEL, "BUTTON", "Cancel", 205, 147, 50, 14, kButton, 0},
  {kIdBrowseNew, "BUTTON", "&New", 205, 165, 50, 14, kButton, 0},
  {-1, "STATIC", "A separate sub-folder is created in the selected install folder",
   5, 5, 250, 10, kText, 0},
  {-1, "STATIC", "for each product you install.  For example, if the install folder",
   5, 15, 250, 10, kText, 0},
  {-1, "STATIC", "is C:\\QNB, Tangram Tiles goes into C:\\QNB\\TANGRAM and",
   5, 25, 250, 10, kText, 0},
  {-1, "STATIC", "Word Garden goes into C:\\QNB\\WORDGRDN.", 5, 35, 250, 10, kText, 0},
};

// ---- the New folder dialog ----
const DialogItemTemplate kNewFolderItems[] = {
  {kIdNewFolderName, "EDIT", "", 80, 25, 160, 12, kEdit, 0},
  {IDOK, "BUTTON", "OK", 69, 50, 50, 14, kDefButton, 0},
  {IDCANCEL, "BUTTON", "Cancel", 129, 50, 50, 14, kButton, 0},
  {-1, "STATIC", "&Sub-folder name:", 5, 25, 70, 10, kRightText, 0},
  {-1, "STATIC", "Parent folder:", 5, 5, 55, 10, kRightText, 0},
  {kIdNewFolderParent, "STATIC", "C:\\", 65, 5, 175, 10, kText, 0},
};

// Takes the array by reference, so the compiler deduces its length; a plain pointer is rejected.
// For kNewFolderItems it yields 6, and adding a control needs no separate count to be updated.
template <size_t N>
constexpr int Count(const DialogItemTemplate (&)[N]) { return static_cast<int>(N); }

// Each row pairs an item array with the count of that same array; keep both names alike when
// copying a row. Controls must fit the dialog size: the main dialog is 416 by 270, and its
// outermost controls end at 410 and 265. It is also the only one without WS_SYSMENU, so its
// caption has no close button.
const DialogTemplate kDialogs[] = {
  {kMainDialogTemplate, "Quenby Software setup", "MS Sans Serif", 8, 0, 0, 416, 270,
   WS_POPUP | WS_CAPTION | DS_MODALFRAME | kFont, 0, kMainItems, Count(kMainItems)},
  {kFinishedDialogTemplate, "Finished", "MS Sans Serif", 8, 0, 0, 199, 142,
   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | kFont, 0, kFinishedItems,
   Count(kFinishedItems)},
  {kBrowseDialogTemplate, "Select the install folder", "MS Sans Serif", 8, 0, 0, 264, 187,
   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | kFont, 0, kBrowseItems,
   Count(kBrowseItems)},
  {kNewFolderDialogTemplate, "New folder", "MS Sans Serif", 8, 0, 0, 249, 72,
   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | kFont, 0, kNewFolderItems,
   Count(kNewFolderItems)},
};

}  // namespace

// Searches the table from the start, which is enough for four entries. The result points to
// constant data that lasts as long as the program, so callers must not free it.
const DialogTemplate* ResourceFindDialog(int id) {
  // Iterates by reference because the address of the element is returned; with a copy, the pointer
  // would dangle after the loop.
  for (const DialogTemplate& dialog : kDialogs) {
    if (dialog.id == id) return &dialog;
  }
  // An id that is not in the table gives null, which the caller has to check before using the
  // template.
  return nullptr;
}
