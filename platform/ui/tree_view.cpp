// The tree view control and image lists: items with texts, images, children counts and
// item data; insertion in place or sorted; lazy expansion with TVN_ITEMEXPANDINGA and
// TVN_ITEMEXPANDEDA (sent for TVM_EXPAND only until the item has been expanded once, and
// for every expansion by the user); selection with TVN_SELCHANGINGA and TVN_SELCHANGEDA;
// TVE_COLLAPSERESET discards an item's children so that its next expansion reads them again.
#include <unordered_set>

#include "platform/ui/dialog_internal.h"

namespace {

// Holds the address of each node between InsertItem and Forget. Item handles are plain node
// pointers, so a lookup here tells whether a handle still names an item without reading through
// the pointer.
std::unordered_set<const TreeNode*> gLiveNodes;

using NodeList = std::vector<std::unique_ptr<TreeNode>>;

// A null parent stands for the top level, whose items the control itself owns in roots.
NodeList& SiblingsOf(DialogControl* tree, TreeNode* parent) {
  return parent ? parent->kids : tree->roots;
}

// Returns list.size() when the node is not in the list, null included; callers compare against the
// size to detect that.
size_t PositionIn(const NodeList& list, const TreeNode* node) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == node) return i;
  }
  return list.size();
}

// Takes a whole subtree out of gLiveNodes and drops the selection if it lies inside. It must run
// while the nodes still exist, so callers free them only afterwards. The selection is cleared
// without a notification.
void Forget(TreeNode* node, DialogControl* tree) {
  for (auto& kid : node->kids) Forget(kid.get(), tree);
  if (tree->selection == node) tree->selection = nullptr;
  gLiveNodes.erase(node);
}

// Walks up the parent links from node, so a node counts as containing itself; TreeExpand excludes
// that case separately.
bool Contains(const TreeNode* ancestor, const TreeNode* node) {
  for (; node != nullptr; node = node->parent) {
    if (node == ancestor) return true;
  }
  return false;
}

// The selected bit comes from the tree, which has one selection, while both expansion bits come
// from the node.
UINT StateOf(const DialogControl* tree, const TreeNode* node) {
  UINT state = 0;
  if (tree->selection == node) state |= TVIS_SELECTED;
  if (node->expanded) state |= TVIS_EXPANDED;
  if (node->expandedOnce) state |= TVIS_EXPANDEDONCE;
  return state;
}

// A null node leaves the structure zeroed, which is how notifications report that there is no old
// or new item. Text and images are not filled in, and the mask says so.
void Describe(const DialogControl* tree, TreeNode* node, TVITEMA* item) {
  *item = TVITEMA{};
  if (node == nullptr) return;
  item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  item->hItem = reinterpret_cast<HTREEITEM>(node);
  item->state = StateOf(tree, node);
  item->stateMask = TVIS_SELECTED | TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  item->lParam = node->data;
}

// Sends WM_NOTIFY to the owning dialog and returns its answer; for the two "ing" codes the callers
// take a nonzero answer as a refusal. The handler may insert or delete items, so callers check
// their node again with TreeNodeAlive before relying on it.
LRESULT Notify(DialogControl* tree, UINT code, UINT action, TreeNode* oldNode,
               TreeNode* newNode) {
  NMTREEVIEWA note{};
  note.hdr.hwndFrom = ControlHandle(tree);
  note.hdr.idFrom = static_cast<UINT_PTR>(tree->id);
  note.hdr.code = code;
  note.action = action;
  Describe(tree, oldNode, &note.itemOld);
  Describe(tree, newNode, &note.itemNew);
  return DialogSend(tree->dialog, WM_NOTIFY, static_cast<WPARAM>(tree->id),
                    reinterpret_cast<LPARAM>(&note));
}

// Copies only the fields named in the mask, so the others keep their values. A null text pointer
// leaves the text alone, and state bits are not applied here.
void ApplyFields(TreeNode* node, const TVITEMA& item) {
  if ((item.mask & TVIF_TEXT) && item.pszText != nullptr) node->text = item.pszText;
  if (item.mask & TVIF_IMAGE) node->image = item.iImage;
  if (item.mask & TVIF_SELECTEDIMAGE) node->selectedImage = item.iSelectedImage;
  if (item.mask & TVIF_CHILDREN) node->children = item.cChildren;
  if (item.mask & TVIF_PARAM) node->data = item.lParam;
}

// Null, the special TVI_ values and handles of deleted items all come back as null.
TreeNode* NodeOf(HTREEITEM handle) {
  auto* node = reinterpret_cast<TreeNode*>(handle);
  return TreeNodeAlive(node) ? node : nullptr;
}

LRESULT InsertItem(DialogControl* tree, const TVINSERTSTRUCTA* request) {
  if (request == nullptr) return 0;
  TreeNode* parent = nullptr;
  // Both null and TVI_ROOT ask for a top-level item, while a parent handle that is no longer live
  // makes the insertion fail with 0.
  if (request->hParent != nullptr && request->hParent != TVI_ROOT) {
    parent = NodeOf(request->hParent);
    if (parent == nullptr) return 0;
  }
  auto node = std::make_unique<TreeNode>();
  node->parent = parent;
  ApplyFields(node.get(), request->item);
  NodeList& siblings = SiblingsOf(tree, parent);
  // The end of the list is the default, used for TVI_LAST, for null and for an hInsertAfter that
  // is not among these siblings.
  size_t position = siblings.size();
  HTREEITEM after = request->hInsertAfter;
  if (after == TVI_FIRST) {
    position = 0;
  } else if (after == TVI_SORT) {
    position = 0;
    // The <= puts a new item after those with an equal text. With "Apple", "pear", "Zoo" in place,
    // "Pear" passes the first two and lands at index 2. The scan stops at the first greater text,
    // so it gives a sorted list only if the siblings were already in order.
    while (position < siblings.size() && UiCompareNoCase(siblings[position]->text, node->text) <= 0) {
      ++position;
    }
  } else if (after != TVI_LAST && after != nullptr) {
    TreeNode* previous = NodeOf(after);
    size_t at = PositionIn(siblings, previous);
    if (at < siblings.size()) position = at + 1;
  }
  // The raw pointer is taken before the move into the list empties node; it is both the registry
  // key and the handle returned. It stays valid when the vector grows, because the vector holds
  // pointers and not the nodes themselves.
  TreeNode* raw = node.get();
  gLiveNodes.insert(raw);
  siblings.insert(siblings.begin() + static_cast<intptr_t>(position), std::move(node));
  DialogChanged(tree->dialog, tree);
  return reinterpret_cast<LRESULT>(raw);
}

// Forget has to come first, since clear() destroys the kids and, through them, their whole
// subtrees.
void DeleteChildren(DialogControl* tree, TreeNode* node) {
  for (auto& kid : node->kids) Forget(kid.get(), tree);
  node->kids.clear();
}

LRESULT DeleteItem(DialogControl* tree, HTREEITEM handle) {
  // Null is treated like TVI_ROOT here, so deleting a null handle empties the whole tree.
  if (handle == TVI_ROOT || handle == nullptr) {
    for (auto& root : tree->roots) Forget(root.get(), tree);
    tree->roots.clear();
    DialogChanged(tree->dialog, tree);
    return TRUE;
  }
  TreeNode* node = NodeOf(handle);
  if (node == nullptr) return FALSE;
  NodeList& siblings = SiblingsOf(tree, node->parent);
  size_t at = PositionIn(siblings, node);
  // Erasing the list entry frees the node, so it is unregistered before that. The position was
  // looked up earlier, while the node was still intact.
  Forget(node, tree);
  siblings.erase(siblings.begin() + static_cast<intptr_t>(at));
  DialogChanged(tree->dialog, tree);
  return TRUE;
}

// A positive direction gives the next sibling and any other value the previous one; either end of
// the list gives null.
TreeNode* Sibling(DialogControl* tree, TreeNode* node, int direction) {
  NodeList& siblings = SiblingsOf(tree, node->parent);
  size_t at = PositionIn(siblings, node);
  if (direction > 0) return at + 1 < siblings.size() ? siblings[at + 1].get() : nullptr;
  return at > 0 && at < siblings.size() ? siblings[at - 1].get() : nullptr;
}

// The item below node in display order (through expanded items).
TreeNode* NextVisible(DialogControl* tree, TreeNode* node) {
  if (node->expanded && !node->kids.empty()) return node->kids.front().get();
  // With no open children to enter, the search takes the next sibling, or else that of the nearest
  // ancestor that has one. After the last kid of the first root it therefore arrives at the second
  // root.
  for (; node != nullptr; node = node->parent) {
    if (TreeNode* next = Sibling(tree, node, 1)) return next;
  }
  return nullptr;
}

LRESULT NextItem(DialogControl* tree, WPARAM flag, HTREEITEM handle) {
  // Node is null for a special or dead handle; the cases that start from an item then answer 0,
  // while those for the root and the selection do not need it.
  TreeNode* node = NodeOf(handle);
  TreeNode* found = nullptr;
  switch (flag) {
    case TVGN_ROOT:
    // No scroll position is consulted, so the first visible item is simply the first root.
    case TVGN_FIRSTVISIBLE:
      found = tree->roots.empty() ? nullptr : tree->roots.front().get();
      break;
    case TVGN_CARET:
      found = tree->selection;
      break;
    case TVGN_CHILD:
      if (handle == nullptr || handle == TVI_ROOT) {
        found = tree->roots.empty() ? nullptr : tree->roots.front().get();
      } else if (node != nullptr && !node->kids.empty()) {
        found = node->kids.front().get();
      }
      break;
    case TVGN_NEXT:
      if (node != nullptr) found = Sibling(tree, node, 1);
      break;
    case TVGN_PREVIOUS:
      if (node != nullptr) found = Sibling(tree, node, -1);
      break;
    case TVGN_PARENT:
      if (node != nullptr) found = node->parent;
      break;
    case TVGN_NEXTVISIBLE:
      if (node != nullptr) found = NextVisible(tree, node);
      break;
    default:
      break;
  }
  return reinterpret_cast<LRESULT>(found);
}

LRESULT GetItem(DialogControl* tree, TVITEMA* item) {
  if (item == nullptr) return FALSE;
  TreeNode* node = NodeOf(item->hItem);
  if (node == nullptr) return FALSE;
  // The text is copied into the caller's buffer and cut to cchTextMax, terminator included;
  // pszText itself is not redirected.
  if (item->mask & TVIF_TEXT) UiCopyText(node->text, item->pszText, item->cchTextMax);
  if (item->mask & TVIF_IMAGE) item->iImage = node->image;
  if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = node->selectedImage;
  if (item->mask & TVIF_CHILDREN) item->cChildren = node->children;
  if (item->mask & TVIF_PARAM) item->lParam = node->data;
  // Only the state bits that the caller put in stateMask are returned.
  if (item->mask & TVIF_STATE) item->state = StateOf(tree, node) & item->stateMask;
  return TRUE;
}

LRESULT SetItem(DialogControl* tree, const TVITEMA* item) {
  if (item == nullptr) return FALSE;
  TreeNode* node = NodeOf(item->hItem);
  if (node == nullptr) return FALSE;
  // A changed text does not move the item, so a list built with TVI_SORT keeps its old order.
  ApplyFields(node, *item);
  DialogChanged(tree->dialog, tree);
  return TRUE;
}

// Counts collapsed items too. Two roots, the first with three childless kids, give 2 + 3 + 0 = 5.
size_t CountNodes(const NodeList& list) {
  size_t count = list.size();
  for (const auto& node : list) count += CountNodes(node->kids);
  return count;
}

}  // namespace

bool TreeNodeAlive(const TreeNode* node) { return node != nullptr && gLiveNodes.count(node) != 0; }

bool TreeExpand(DialogControl* tree, TreeNode* node, UINT action, bool byUser) {
  // The mask separates the action from flags such as TVE_COLLAPSERESET, and a toggle is then
  // resolved from the present state.
  UINT what = action & TVE_ACTIONMASK;
  if (what == TVE_TOGGLE) what = node->expanded ? TVE_COLLAPSE : TVE_EXPAND;
  // Decided once, before expandedOnce is set below; otherwise the first expansion from TVM_EXPAND
  // would send the "expanding" notice but not the "expanded" one.
  bool notify = byUser || !node->expandedOnce;
  if (what == TVE_EXPAND) {
    if (node->expanded) return false;
    // A nonzero children value without any kids is let through: it marks an item whose children
    // the handler is expected to insert during the notification that follows.
    if (node->children == 0 && node->kids.empty()) return false;
    if (notify && Notify(tree, TVN_ITEMEXPANDINGA, TVE_EXPAND, nullptr, node) != 0) return false;
    // The handler may have deleted the node or inserted nothing. Then expandedOnce stays false, so
    // the next attempt asks the dialog again.
    if (!TreeNodeAlive(node) || node->kids.empty()) return false;  // nothing to show
    node->expanded = true;
    node->expandedOnce = true;
    DialogChanged(tree->dialog, tree);
    if (notify) Notify(tree, TVN_ITEMEXPANDEDA, TVE_EXPAND, nullptr, node);
    return true;
  }
  if (what != TVE_COLLAPSE) return false;
  bool reset = (action & TVE_COLLAPSERESET) != 0;
  // Collapsing a closed item does nothing unless a reset is asked for; the reset then discards the
  // children without sending notifications.
  if (!node->expanded && !reset) return false;
  if (notify && node->expanded &&
      Notify(tree, TVN_ITEMEXPANDINGA, action, nullptr, node) != 0) {
    return false;
  }
  if (!TreeNodeAlive(node)) return false;
  bool wasExpanded = node->expanded;
  node->expanded = false;
  // Collapsing over the selected item moves the selection to the collapsed item.
  if (tree->selection != nullptr && tree->selection != node && Contains(node, tree->selection)) {
    TreeSelect(tree, node, TVC_UNKNOWN);
  }
  if (reset) {
    DeleteChildren(tree, node);
    // Clearing this flag makes a later TVM_EXPAND notify the dialog again, so that it can refill
    // the children.
    node->expandedOnce = false;
  }
  DialogChanged(tree->dialog, tree);
  // Sent only for an item that was really open, and only if the selection change above did not
  // lead to its deletion.
  if (notify && wasExpanded && TreeNodeAlive(node)) {
    Notify(tree, TVN_ITEMEXPANDEDA, action, nullptr, node);
  }
  return true;
}

// Node may be null, which clears the selection. Selecting the current item again succeeds without
// notifications. False means that the dialog refused or that the node was deleted on the way.
bool TreeSelect(DialogControl* tree, TreeNode* node, UINT cause) {
  TreeNode* old = tree->selection;
  if (old == node) return true;
  if (Notify(tree, TVN_SELCHANGINGA, cause, old, node) != 0) return false;
  if (node != nullptr && !TreeNodeAlive(node)) return false;
  // The new item is made visible: its collapsed ancestors are expanded.
  std::vector<TreeNode*> ancestors;
  for (TreeNode* up = node ? node->parent : nullptr; up != nullptr; up = up->parent) {
    if (!up->expanded) ancestors.push_back(up);
  }
  // The list was gathered from the nearest ancestor upwards, so walking it backwards opens the
  // outermost first. For root > a > b > node, all closed, it holds b, a, root and opens root, a,
  // b. Each may notify the dialog, hence the check before each step.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    if (TreeNodeAlive(*it)) TreeExpand(tree, *it, TVE_EXPAND, false);
  }
  if (node != nullptr && !TreeNodeAlive(node)) return false;
  // Expanding ancestors can run handlers that change or delete the selection, so the old item is
  // read afresh before it is reported.
  old = TreeNodeAlive(tree->selection) ? tree->selection : nullptr;
  tree->selection = node;
  DialogChanged(tree->dialog, tree);
  Notify(tree, TVN_SELCHANGEDA, cause, old, node);
  return true;
}

// Searches only items already in the tree: it expands nothing and sends no notification, so
// children not yet read are not found. An empty path gives null.
TreeNode* TreeFindPath(DialogControl* tree, const char* path) {
  if (tree == nullptr || tree->kind != ControlKind::TreeView || path == nullptr) return nullptr;
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '/' || *p == 0) {
      // Empty parts are dropped, so leading, trailing and doubled separators make no difference.
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  NodeList* level = &tree->roots;
  TreeNode* found = nullptr;
  for (std::string name : parts) {
    // Splitting removed the backslash that a drive item carries in its text. The path "C:/Games"
    // gives the parts "C:" and "Games", and the first becomes "C:\" before it is compared.
    if (!name.empty() && name.back() == ':') name += '\\';
    TreeNode* next = nullptr;
    for (auto& node : *level) {
      // Case is ignored, and the first of several siblings with equal texts wins.
      if (UiCompareNoCase(node->text, name) == 0) {
        next = node.get();
        break;
      }
    }
    if (next == nullptr) return nullptr;
    found = next;
    level = &next->kids;
  }
  return found;
}

// Frees the items without telling the dialog, and takes them out of gLiveNodes first so that no
// freed address stays registered.
void ControlRelease(DialogControl* control) {
  for (auto& root : control->roots) Forget(root.get(), control);
  control->roots.clear();
  control->selection = nullptr;
}

LRESULT TreeViewMessage(DialogControl* tree, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TVM_INSERTITEMA:
      return InsertItem(tree, reinterpret_cast<const TVINSERTSTRUCTA*>(lParam));
    case TVM_DELETEITEM:
      return DeleteItem(tree, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND: {
      TreeNode* node = NodeOf(reinterpret_cast<HTREEITEM>(lParam));
      // Passing false for byUser limits the notifications to the time before the item's first
      // expansion.
      return node ? TreeExpand(tree, node, static_cast<UINT>(wParam), false) : FALSE;
    }
    case TVM_GETNEXTITEM:
      return NextItem(tree, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM: {
      if (wParam != TVGN_CARET) return FALSE;
      TreeNode* node = nullptr;
      // A zero lParam clears the selection, whereas a handle that is no longer live is refused and
      // leaves it as it is.
      if (lParam != 0) {
        node = NodeOf(reinterpret_cast<HTREEITEM>(lParam));
        if (node == nullptr) return FALSE;
      }
      return TreeSelect(tree, node, TVC_UNKNOWN);
    }
    case TVM_GETITEMA:
      return GetItem(tree, reinterpret_cast<TVITEMA*>(lParam));
    case TVM_SETITEMA:
      return SetItem(tree, reinterpret_cast<const TVITEMA*>(lParam));
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(CountNodes(tree->roots));
    case TVM_SETIMAGELIST: {
      if (wParam != TVSIL_NORMAL) return 0;
      // The tree stores only the handle and gives the previous one back; it does not destroy
      // either list.
      HIMAGELIST previous = tree->images;
      tree->images = reinterpret_cast<HIMAGELIST>(lParam);
      DialogChanged(tree->dialog, tree);
      return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETIMAGELIST:
      return wParam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(tree->images) : 0;
    default: {
      LRESULT result = 0;
      ControlTextMessage(tree, message, wParam, lParam, &result);
      return result;
    }
  }
}

// ---- image lists ----

ImageListData* ImageListFromHandle(HIMAGELIST list) {
  auto* data = reinterpret_cast<ImageListData*>(list);
  return data != nullptr && data->magic == kImageListMagic ? data : nullptr;
}

// Flags, initial size and growth are ignored, since ImageList_Add rebuilds the pixel store to the
// exact size each time.
HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto* data = new ImageListData;
  data->magic = kImageListMagic;
  data->cx = cx;
  data->cy = cy;
  return reinterpret_cast<HIMAGELIST>(data);
}

// Cuts the bitmap into images of cx columns and returns the index of the first one added, or -1.
// The mask bitmap is ignored.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
  ImageListData* data = ImageListFromHandle(list);
  if (data == nullptr || image == nullptr) return -1;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  if (!BitmapReadPixels(image, &width, &height, &pixels) || width < data->cx) return -1;
  // Columns left over are dropped: a bitmap 40 wide with cx 16 adds two images and ignores the
  // last 8 columns.
  int added = width / data->cx;
  int first = data->count;
  // Rebuild the strip one row at a time: old images, then the new ones cut to cy rows.
  int oldWidth = data->cx * data->count;
  int newWidth = data->cx * (data->count + added);
  // The images lie side by side in one strip, so adding some changes the row length and every old
  // row has to move. With cx 16, two old images and one new, rows grow from 32 to 48 pixels and
  // the new image begins at column 32. Starting from zero leaves the rows below a shorter bitmap
  // at 0.
  std::vector<uint32_t> strip(static_cast<size_t>(newWidth) * data->cy, 0);
  for (int y = 0; y < data->cy; ++y) {
    for (int x = 0; x < oldWidth && !data->pixels.empty(); ++x) {
      strip[static_cast<size_t>(y) * newWidth + x] = data->pixels[static_cast<size_t>(y) * oldWidth + x];
    }
    for (int x = 0; x < data->cx * added && y < height; ++x) {
      strip[static_cast<size_t>(y) * newWidth + oldWidth + x] = pixels[static_cast<size_t>(y) * width + x];
    }
  }
  data->pixels.swap(strip);
  data->count += added;
  return first;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageListData* data = ImageListFromHandle(list);
  return data ? data->count : 0;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  ImageListData* data = ImageListFromHandle(list);
  if (data == nullptr) return FALSE;
  data->magic = 0;
  delete data;
  return TRUE;
}
