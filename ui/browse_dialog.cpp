// The folder browser (template 130): a tree of the fixed drives' folders, read lazily as
// items are expanded, an edit field kept in step with the selected folder, and New, which
// runs the New folder dialog and shows the new folder. OK stores the edit field in
// Install.installFolder; Cancel leaves it alone.
#include <cstring>

#include "resources/resources.h"
#include "setup/setup.h"
#include "ui/ui.h"

namespace {

// Tree items carry no data besides their text, which is one path component; GetItemPath rebuilds a
// full path by climbing to the root. BrowseDialogProc passes messages on, and BrowseNotify turns
// the tree's notifications into work: a first expansion reads the folder, a finished one probes
// the children, a changed selection rewrites the edit field. SelectPathInTree drives the tree by
// messages and relies on these same notifications, so TreeWindow must be set first. ItemExpanding
// and BrowseNewFolder share ScratchPath, so a path kept there does not outlast an expansion.
constexpr int kImageOpenFolder = 0;
constexpr int kImageClosedFolder = 1;
constexpr int kImageFixedDrive = 3;

HWND TreeWindow = nullptr;  // the tree control, stored when the dialog opens

// The root and caret relations need no starting item, so callers pass null for them. A null result
// means there is no such item, which is what ends the loops over siblings and parents.
HTREEITEM TreeNext(HTREEITEM item, WPARAM relation) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(TreeWindow, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// Changes just the mark that shows or hides the expand button; no child item is added or removed.
void SetChildrenCount(HTREEITEM item, int count) {
  TVITEMA change{};
  change.mask = TVIF_HANDLE | TVIF_CHILDREN;
  change.hItem = item;
  change.cChildren = count;
  SendMessageA(TreeWindow, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&change));
}

// The item's text into buffer (size bytes).
void TreeItemText(HTREEITEM item, char* buffer, int size) {
  TVITEMA query{};
  query.mask = TVIF_HANDLE | TVIF_TEXT;
  query.hItem = item;
  query.pszText = buffer;
  query.cchTextMax = size;
  // If the query fails, the caller finds an empty string instead of leftover stack bytes.
  buffer[0] = 0;
  SendMessageA(TreeWindow, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
}

// True when the folder (path ending in a backslash) holds at least one sub-folder.
bool HasSubFolder(const char* path) {
  char pattern[kPathSize];
  int n = snprintf(pattern, sizeof pattern, "%s*.*", path);
  // A cut pattern would search a different path, so a folder whose pattern does not fit counts as
  // having no sub-folder.
  if (n < 0 || n >= static_cast<int>(sizeof pattern)) return false;
  CFileFind finder;
  bool found = false;
  if (finder.Open(pattern)) {
    int more;
    do {
      // The entry made current must be examined even when Advance returns 0, so the result is
      // tested at the loop's end. The dot entries are folders too and would make a childless
      // folder look expandable.
      more = finder.Advance();
      if (!finder.IsDotEntry() &&
          (finder.currentEntry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        found = true;
        break;
      }
    } while (more);
  }
  finder.Reset();
  return found;
}

void InstallImages(void) {
  HIMAGELIST images =
      ImageList_Create(kTreeImageWidth, kTreeImageHeight, ILC_COLOR, kTreeImageCount, 0);
  HBITMAP strip = LoadBitmapA(ProgramInstance, MAKEINTRESOURCEA(kTreeImagesBitmap));
  if (images != nullptr && strip != nullptr) ImageList_Add(images, strip, nullptr);
  // ImageList_Add copies the pixels, so the strip is no longer needed.
  if (strip != nullptr) DeleteObject(strip);
  SendMessageA(TreeWindow, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
}

// Every fixed drive becomes a root item, in letter order.
void ListFixedDrives(void) {
  bool first = true;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) != DRIVE_FIXED) continue;
    InsertTreeItem(TVI_ROOT, root, first ? TVI_FIRST : TVI_LAST, kImageFixedDrive);
    first = false;
  }
}

int BrowseOpen(HWND dialog) {
  CentreDialog(dialog, nullptr);
  // Must come before the calls below: the helpers send to TreeWindow, and expanding the stored
  // path sends notifications back into this dialog procedure while it is still opening.
  TreeWindow = GetDlgItem(dialog, kIdBrowseTree);
  InstallImages();
  ListFixedDrives();
  SelectPathInTree(Install.installFolder);
  return 1;
}

void ItemExpanding(const NMTREEVIEWA* note) {
  if ((note->action & TVE_ACTIONMASK) != TVE_EXPAND) return;
  HTREEITEM item = note->itemNew.hItem;
  GetItemPath(item, ScratchPath, kPathSize);
  if (TreeNext(item, TVGN_CHILD) != nullptr) return;  // read at an earlier expansion
  // The children have to be in place when this handler returns, because the control then opens the
  // item.
  FillFolderItem(item, ScratchPath);
  if (TreeNext(nullptr, TVGN_CARET) != item) {
    SendMessageA(TreeWindow, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  }
}

// After an expansion every child is probed, so that only folders with sub-folders stay
// expandable.
void ItemExpanded(const NMTREEVIEWA* note) {
  HTREEITEM item = note->itemNew.hItem;
  bool expanded = (note->action & TVE_ACTIONMASK) == TVE_EXPAND;
  SetFolderImage(item, expanded);
  if (!expanded) return;
  // One folder search per child, ended at its first sub-folder; grandchildren are inserted when
  // the child itself is expanded.
  for (HTREEITEM child = TreeNext(item, TVGN_CHILD); child != nullptr;
       child = TreeNext(child, TVGN_NEXT)) {
    char path[kPathSize];
    GetItemPath(child, path, sizeof path);
    if (!HasSubFolder(path)) SetChildrenCount(child, 0);
  }
}

void SelectionChanged(HWND dialog, const NMTREEVIEWA* note) {
  char path[kPathSize];
  path[0] = 0;
  // With nothing selected the path stays empty, which clears the edit field.
  if (note->itemNew.hItem != nullptr) GetItemPath(note->itemNew.hItem, path, sizeof path);
  SendDlgItemMessageA(dialog, kIdBrowsePath, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
}

int BrowseNotify(HWND dialog, const NMHDR* header) {
  if (header == nullptr || header->idFrom != kIdBrowseTree) return 0;
  const auto* note = reinterpret_cast<const NMTREEVIEWA*>(header);
  if (header->code == TVN_ITEMEXPANDINGA) {
    ItemExpanding(note);
  } else if (header->code == TVN_ITEMEXPANDEDA) {
    ItemExpanded(note);
  } else if (header->code == TVN_SELCHANGEDA) {
    SelectionChanged(dialog, note);
  }
  return 0;  // an expansion goes ahead
}

void BrowseNewFolder(void) {
  HTREEITEM selected = TreeNext(nullptr, TVGN_CARET);
  if (selected == nullptr) return;  // no folder to create it in (no fixed drive listed)
  GetItemPath(selected, ScratchPath, kPathSize);
  INT_PTR result = DialogBoxParamA(ProgramInstance, MAKEINTRESOURCEA(kNewFolderDialogTemplate),
                                   nullptr, NewFolderDialogProc, reinterpret_cast<LPARAM>(ScratchPath));
  if (result == IDOK) RefreshAfterNewFolder(ScratchPath);
}

// Ends the dialog. The tree does not own its image list, so it is destroyed here.
void BrowseClose(HWND dialog, INT_PTR result) {
  // Setting a null list returns the previous one and detaches it, so the tree no longer refers to
  // the images when they are destroyed. 0 means there was none.
  LRESULT images = SendMessageA(TreeWindow, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
  if (images != 0) ImageList_Destroy(reinterpret_cast<HIMAGELIST>(images));
  EndDialog(dialog, result);
}

int BrowseCommand(HWND dialog, int id) {
  switch (id) {
    case IDOK:
      // The edit field decides, not the tree's selection, so a path typed by hand is what gets
      // stored.
      GetDlgItemTextA(dialog, kIdBrowsePath, Install.installFolder, kPathSize);
      BrowseClose(dialog, 1);
      return 1;
    case IDCANCEL:
      BrowseClose(dialog, 0);
      return 1;
    case kIdBrowseNew:
      BrowseNewFolder();
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// The child count of 1 is set before the disk is read: it gives the item an expand button, which
// FillFolderItem or ItemExpanded takes away when no sub-folder is found.
HTREEITEM InsertTreeItem(HTREEITEM parent, const char* text, HTREEITEM after, int image) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  insert.item.cChildren = 1;
  insert.item.lParam = 0;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(TreeWindow, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

// The current image tells drives from folders: 3 is above kImageClosedFolder and stays, 0 or 1 is
// replaced. The selected image is set to match, so that selecting an item does not change its
// picture.
void SetFolderImage(HTREEITEM item, int expanded) {
  TVITEMA change{};
  change.mask = TVIF_HANDLE | TVIF_IMAGE;
  change.hItem = item;
  SendMessageA(TreeWindow, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&change));
  if (change.iImage > kImageClosedFolder) return;  // a drive keeps its image
  change.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  change.iImage = expanded ? kImageOpenFolder : kImageClosedFolder;
  change.iSelectedImage = change.iImage;
  SendMessageA(TreeWindow, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&change));
}

void GetItemPath(HTREEITEM item, char* buffer, int size) {
  char result[kPathSize] = "";
  for (HTREEITEM at = item; at != nullptr; at = TreeNext(at, TVGN_PARENT)) {
    char piece[kPathSize];
    TreeItemText(at, piece, size < kPathSize ? size : kPathSize);
    size_t n = strlen(piece);
    const char* slash = n > 0 && piece[n - 1] == '\\' ? "" : "\\";
    char joined[kPathSize];
    int n2 = snprintf(joined, sizeof joined, "%s%s%s", piece, slash, result);
    if (n2 < 0) return;
    memcpy(result, joined, sizeof result);  // a path over 511 characters is cut to fit
  }
  snprintf(buffer, static_cast<size_t>(size), "%s", result);
}

// Walks down one component per level, expanding and selecting each match. It stops at the first
// component without a match, leaving the deepest folder found selected.
void SelectPathInTree(const char* path) {
  // A copy is needed because path may be ScratchPath, which ItemExpanding overwrites during the
  // expansions below.
  char parts[kPathSize];
  snprintf(parts, sizeof parts, "%s", path);
  HTREEITEM level = TreeNext(nullptr, TVGN_ROOT);
  char* at = parts;
  bool first = true;
  while (*at != 0 || first) {
    // One component: up to the next run of separators. A separator at the start gives an
    // empty first component, which matches no item.
    char* end = at;
    while (*end != 0 && *end != '\\' && *end != '/') ++end;
    char component[kPathSize];
    size_t length = static_cast<size_t>(end - at);
    // parts holds at most kPathSize - 1 characters, so any component fits with its terminator.
    memcpy(component, at, length);
    component[length] = 0;
    if (length > 0 && component[length - 1] == ':' && length + 1 < sizeof component) {
      component[length] = '\\';
      component[length + 1] = 0;
    }
    while (*end == '\\' || *end == '/') ++end;
    at = end;
    first = false;
    HTREEITEM match = nullptr;
    for (HTREEITEM item = level; item != nullptr; item = TreeNext(item, TVGN_NEXT)) {
      char text[kPathSize];
      TreeItemText(item, text, sizeof text);
      if (_stricmp(text, component) == 0) {
        match = item;
        break;
      }
    }
    if (match == nullptr) return;
    // SendMessageA returns after the notifications have been handled, so the children are already
    // inserted when level is read below.
    SendMessageA(TreeWindow, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(match));
    // ItemExpanding selects an item just when it first reads it; this covers items read earlier.
    SendMessageA(TreeWindow, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(match));
    level = TreeNext(match, TVGN_CHILD);
  }
}

// Returns 1 when at least one sub-folder was inserted. Otherwise, also when the pattern does not
// fit or the search fails, it removes the expand button and returns 0.
int FillFolderItem(HTREEITEM item, const char* path) {
  char pattern[kPathSize];
  int n = snprintf(pattern, sizeof pattern, "%s*.*", path);
  int inserted = 0;
  CFileFind finder;
  if (n >= 0 && n < static_cast<int>(sizeof pattern) && finder.Open(pattern)) {
    int more;
    do {
      more = finder.Advance();
      if (finder.IsDotEntry()) continue;
      if (finder.currentEntry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        InsertTreeItem(item, finder.currentEntry->cFileName, TVI_SORT, kImageClosedFolder);
        ++inserted;
      }
    } while (more);
  }
  if (inserted == 0) {
    SetChildrenCount(item, 0);
    return 0;
  }
  return 1;
}

// Has the drive's whole branch read again, then opens it down to path. For C:\Games\Old the drive
// item sought is C:\; if no root matches, the tree stays as it is.
void RefreshAfterNewFolder(const char* path) {
  // The first component: the drive, with a backslash after its colon.
  char drive[kPathSize];
  size_t n = 0;
  // The bound keeps two bytes free for the backslash and the terminator.
  while (path[n] != 0 && path[n] != '\\' && path[n] != '/' && n + 2 < sizeof drive) {
    drive[n] = path[n];
    ++n;
  }
  drive[n] = 0;
  if (n > 0 && drive[n - 1] == ':') {
    drive[n] = '\\';
    drive[n + 1] = 0;
  }
  for (HTREEITEM root = TreeNext(nullptr, TVGN_ROOT); root != nullptr;
       root = TreeNext(root, TVGN_NEXT)) {
    char text[kPathSize];
    TreeItemText(root, text, sizeof text);
    if (_stricmp(text, drive) != 0) continue;
    // The reset removes the child items, so the next expansion finds none and reads the disk
    // again, new folder included.
    SendMessageA(TreeWindow, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET,
                 reinterpret_cast<LPARAM>(root));
    SelectPathInTree(path);
    return;
  }
}

INT_PTR BrowseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return BrowseOpen(dialog);
    case WM_NOTIFY:
      return BrowseNotify(dialog, reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
      // The low word is the control's id; the notification code in the high word is not looked at.
      return BrowseCommand(dialog, LOWORD(wParam));
    default:
      return 0;
  }
}
