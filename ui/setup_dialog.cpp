// The main setup dialog (template 122): fills the two product lists from the control file,
// takes the install folder and the choice of what to install, installs the chosen products
// one after another inside the Install handler, and paints the background picture.
#include <cstdlib>
#include <cstring>

#include "setup/build_settings.h"
#include "setup/setup.h"
#include "system/system.h"
#include "ui/ui.h"
#include "unpack/unpack.h"

namespace {

constexpr int kSelectionRoom = 100;  // LB_GETSELITEMS room per list
constexpr int kIdInstructions[] = {kIdIntroLine1, kIdIntroLine2, kIdIntroLine4, kIdIntroLine5,
                                    kIdIntroLine6};
constexpr int kIdProgressBar = kIdIntroLine5;  // the empty line under the product: the bar

// The current product's unpacked bytes against its archives' declared sizes.
struct ProductProgress {
  uint64_t done;
  uint64_t total;
};
ProductProgress Progress = {0, 0};

char* FolderText = nullptr;  // the folder box's raw text (512 bytes), while the dialog runs

// One product to install: the list it sits in and its index there.
struct ChosenEntry {
  int list;
  int index;
};

LRESULT ListMessage(int list, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessageA(MainDialogWindow, list, message, wParam, lParam);
}

// ProductReport sink: each product goes into the list of its kind, selected.
void ListProduct(int kind, int slot, const char* name) {
  int list = kind == kKindL ? kIdLicensedList : kIdSharewareList;
  LRESULT index = ListMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  if (index < 0) return;
  ListMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(index), slot);
  ListMessage(list, LB_SETSEL, TRUE, index);
}

// An S entry whose name begins an L entry's name (ignoring case) starts deselected.
void DeselectSharewareTwins(void) {
  LRESULT count = ListMessage(kIdSharewareList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = count - 1; i >= 0; --i) {
    char name[kPathSize];
    LRESULT length = ListMessage(kIdSharewareList, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length < 0 || length >= kPathSize) continue;
    ListMessage(kIdSharewareList, LB_GETTEXT, static_cast<WPARAM>(i),
                reinterpret_cast<LPARAM>(name));
    if (ListMessage(kIdLicensedList, LB_FINDSTRING, static_cast<WPARAM>(-1),
                    reinterpret_cast<LPARAM>(name)) != LB_ERR) {
      ListMessage(kIdSharewareList, LB_SETSEL, FALSE, i);
    }
  }
}

// InstallProgressHook: the product being installed is named under the progress caption;
// the dialog stays alive while it installs and, where the platform can, shows how much of
// the product's archives is unpacked.
void ShowProductStarted(void*, const char* productName) {
  SetDlgItemTextA(MainDialogWindow, kIdProductLine, productName);
  Progress = {0, 0};
  DialogBusy(MainDialogWindow, kIdProgressBar, 0, 0);
}

void CountArchive(void*, uint64_t declaredBytes) {
  Progress.total += declaredBytes;
  DialogBusy(MainDialogWindow, kIdProgressBar, Progress.done, Progress.total);
}

void CountWritten(void*, uint64_t count) {
  Progress.done += count;
  DialogBusy(MainDialogWindow, kIdProgressBar, Progress.done, Progress.total);
}

void KeepAlive(void*) { DialogBusy(MainDialogWindow, kIdProgressBar, Progress.done, Progress.total); }

// SyntaxErrorReport: a control file that cannot be read ends the dialog as Cancel does.
void EndOnSyntaxError(void) { EndDialog(MainDialogWindow, IDCANCEL); }

int SetupOpen(HWND dialog) {
  MainDialogWindow = dialog;
  SyntaxErrorReport = EndOnSyntaxError;
  InstallProgressHook = {};
  InstallProgressHook.productStarted = ShowProductStarted;
  InstallProgressHook.archiveScanned = CountArchive;
  InstallProgressHook.bytesWritten = CountWritten;
  InstallProgressHook.stillWorking = KeepAlive;
  if (FolderText == nullptr) FolderText = static_cast<char*>(calloc(1, kPathSize));
  VerifyControlChecksum();
  GenerateScrambleKey(kStandardScrambleSeed, &StandardScrambleKey);
  ProductReport = ListProduct;
  if (!ScanProductSections()) return 0;  // the reader has shown its message and ended us
  DeselectSharewareTwins();
  if (ListMessage(kIdSharewareList, LB_GETCOUNT, 0, 0) == 0) {
    EnableWindow(GetDlgItem(dialog, kIdAllShareware), FALSE);
  }
  if (Display.width < 800) {
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } else {
    CentreDialog(dialog, nullptr);
  }
  CheckRadioButton(dialog, kIdAllSelected, kIdAllShareware, kIdAllSelected);
  ReadDefaultInstallPath();
  SetDlgItemTextA(dialog, kIdFolderBox, Install.installFolder);
  return 1;  // the focus goes to the first tab stop, the folder box
}

void ShowList(HWND dialog, int list, bool on) {
  HWND window = GetDlgItem(dialog, list);
  EnableWindow(window, on ? TRUE : FALSE);
  ShowWindow(window, on ? SW_SHOW : SW_HIDE);
}

// What to install: only the focus notification acts (a click or an arrow key sends it).
int ChoiceFocused(HWND dialog, int id, int code) {
  if (code != BN_SETFOCUS) return 0;
  ShowList(dialog, kIdLicensedList, id != kIdAllShareware);
  ShowList(dialog, kIdSharewareList, id != kIdAllLicensed);
  return 0;
}

// Reads the folder box into FolderText and its full path into Install.installFolder.
void ReadFolderBox(HWND dialog) {
  char scratch[kPathSize];
  char* text = FolderText != nullptr ? FolderText : scratch;
  GetDlgItemTextA(dialog, kIdFolderBox, text, kPathSize);
  if (_fullpath(Install.installFolder, text, kPathSize) == nullptr) Install.installFolder[0] = 0;
}

int SetupBrowse(HWND dialog) {
  ReadFolderBox(dialog);
  if (Install.installFolder[0] == 0) snprintf(Install.installFolder, kPathSize, "C:\\");
  INT_PTR result = DialogBoxParamA(ProgramInstance, MAKEINTRESOURCEA(kBrowseDialogTemplate),
                                   nullptr, BrowseDialogProc, 0);
  if (result == 1) SetDlgItemTextA(dialog, kIdFolderBox, Install.installFolder);
  return 0;
}

void ReleaseFolderText(void) {
  free(FolderText);
  FolderText = nullptr;
}

// Every entry of one list, or its selected entries (at most kSelectionRoom).
void ChooseFromList(int list, bool all, ChosenEntry* chosen, int* count, int room) {
  if (all) {
    LRESULT entries = ListMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < entries && *count < room; ++i) chosen[(*count)++] = {list, static_cast<int>(i)};
    return;
  }
  int selected[kSelectionRoom];
  LRESULT found = ListMessage(list, LB_GETSELITEMS, kSelectionRoom, reinterpret_cast<LPARAM>(selected));
  for (LRESULT i = 0; i < found && *count < room; ++i) chosen[(*count)++] = {list, selected[i]};
}

void ShowProgressDisplay(HWND dialog) {
  for (int id : kIdInstructions) SetDlgItemTextA(dialog, id, "");
  SetDlgItemTextA(dialog, kIdProgressCaption, "Please twiddle your thumbs.  Installing:");
  ShowWindow(GetDlgItem(dialog, kIdInstall), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kIdBrowse), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kIdAbort), SW_HIDE);
}

void InstallEntry(const ChosenEntry& entry) {
  LRESULT slot = ListMessage(entry.list, LB_GETITEMDATA, static_cast<WPARAM>(entry.index), 0);
  if (slot < 0 || slot >= kProductSlots) return;
  if (entry.list == kIdLicensedList) {
    GenerateScrambleKey(ProductScrambleSeed(static_cast<int>(slot)), &ProductScrambleKey);
    Install.productKind = kKindL;
  } else {
    Install.productKind = kKindS;
  }
  Script.cursor = ProductSectionTable[Install.productKind][slot];
  InstallProduct();  // a failed product does not stop the next one
}

int SetupInstall(HWND dialog) {
  ReadFolderBox(dialog);
  if (FolderText == nullptr || FolderText[0] == 0 || Install.installFolder[0] == 0) {
    ShowSetupMessage("Invalid folder");
    return 1;
  }
  size_t n = strlen(Install.installFolder);
  if (n > 2 && Install.installFolder[n - 1] == '\\' && Install.installFolder[n - 2] != ':') {
    Install.installFolder[n - 1] = 0;  // D:\GAMES\ becomes D:\GAMES; C:\ stays
  }
  OutcomeInstallBegin();

  // Each list's entries are at most what LB_GETCOUNT reports; L lists may hold more
  // entries than slots when two sections share a code.
  LRESULT total = ListMessage(kIdLicensedList, LB_GETCOUNT, 0, 0) +
                  ListMessage(kIdSharewareList, LB_GETCOUNT, 0, 0);
  int room = total > 0 ? static_cast<int>(total) : 1;
  ChosenEntry* chosen = static_cast<ChosenEntry*>(calloc(static_cast<size_t>(room), sizeof(ChosenEntry)));
  int count = 0;
  if (chosen != nullptr) {
    if (IsDlgButtonChecked(dialog, kIdAllLicensed) == BST_CHECKED) {
      ChooseFromList(kIdLicensedList, true, chosen, &count, room);
    } else if (IsDlgButtonChecked(dialog, kIdAllShareware) == BST_CHECKED) {
      ChooseFromList(kIdSharewareList, true, chosen, &count, room);
    } else {
      ChooseFromList(kIdSharewareList, false, chosen, &count, room);
      ChooseFromList(kIdLicensedList, false, chosen, &count, room);
    }
  }
  // The folder becomes the default once it has been made (InstallProduct), or now when
  // nothing is to be installed; a folder that cannot be made is not kept.
  if (count == 0) WriteDefaultInstallPath();
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  ShowProgressDisplay(dialog);
  for (int i = 0; i < count; ++i) InstallEntry(chosen[i]);
  free(chosen);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  ReleaseFolderText();
  EndDialog(dialog, 1);
  return 1;
}

int SetupCommand(HWND dialog, WPARAM wParam) {
  int id = LOWORD(wParam);
  switch (id) {
    case kIdAllSelected:
    case kIdAllLicensed:
    case kIdAllShareware:
      return ChoiceFocused(dialog, id, HIWORD(wParam));
    case kIdBrowse:
      return SetupBrowse(dialog);
    case kIdInstall:
      return SetupInstall(dialog);
    case kIdAbort:
      ReleaseFolderText();
      EndDialog(dialog, IDCANCEL);
      return 1;
    default:
      return 0;
  }
}

// The picture sits in the upper left area, placed from the two anchor controls.
int SetupPaint(HWND dialog) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  SelectPalette(dc, ProgramPalette, TRUE);
  RealizePalette(dc);
  char path[kPathSize];
  int n = snprintf(path, sizeof path, "%sSETUPBK.ZUB", SourceFolder);
  MaskedPicture picture = {};
  if (n > 0 && n < static_cast<int>(sizeof path) && LoadMaskedPicture(&picture, path)) {
    RECT frame, left, top;
    GetWindowRect(dialog, &frame);
    GetWindowRect(GetDlgItem(dialog, kIdPictureLeft), &left);
    GetWindowRect(GetDlgItem(dialog, kIdPictureTop), &top);
    int32_t x = (left.left - frame.left - static_cast<int32_t>(picture.width)) / 5;
    int32_t y = (top.top - frame.top - static_cast<int32_t>(picture.height)) / 4;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    DrawMaskedPicture(&picture, dc, x, y, picture.width, picture.height, 0, 0);
    ReleaseMaskedPicture(&picture);
  }
  EndPaint(dialog, &paint);
  return 1;
}

}  // namespace

INT_PTR SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return SetupOpen(dialog);
    case WM_COMMAND: return SetupCommand(dialog, wParam);
    case WM_PAINT: return SetupPaint(dialog);
    default: return 0;
  }
}
