// The list box control: items with texts, item data and selection flags; sorted insertion
// (LBS_SORT), single or multiple selection, prefix and exact searches ignoring case.
#include "platform/ui/dialog_internal.h"

namespace {

bool Multiple(const DialogControl* list) {
  return (list->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

bool InRange(const DialogControl* list, WPARAM index) {
  return static_cast<intptr_t>(index) >= 0 &&
         static_cast<size_t>(index) < list->items.size();
}

// A sorted list puts a new text after every item that does not sort after it.
int SortedPosition(const DialogControl* list, const std::string& text) {
  int position = static_cast<int>(list->items.size());
  while (position > 0 && UiCompareNoCase(list->items[position - 1].text, text) > 0) --position;
  return position;
}

LRESULT Insert(DialogControl* list, int position, const char* text) {
  ListItem item;
  item.text = text ? text : "";
  list->items.insert(list->items.begin() + position, item);
  if (list->caret >= position && list->items.size() > 1) ++list->caret;
  DialogChanged(list->dialog, list);
  return position;
}

// Searches after start (-1: from the first item), wrapping once round the list.
LRESULT Find(const DialogControl* list, WPARAM start, const char* text, bool exact) {
  int count = static_cast<int>(list->items.size());
  if (count == 0 || text == nullptr) return LB_ERR;
  int from = static_cast<int>(static_cast<intptr_t>(start));
  if (from < -1 || from >= count) from = -1;
  std::string wanted = text;
  for (int step = 1; step <= count; ++step) {
    int index = (from + step) % count;
    const std::string& item = list->items[index].text;
    bool match = exact ? UiCompareNoCase(item, wanted) == 0 : UiStartsWithNoCase(item, wanted);
    if (match) return index;
  }
  return LB_ERR;
}

LRESULT SetSelection(DialogControl* list, bool selected, LPARAM index) {
  if (!Multiple(list)) return LB_ERR;
  if (index == -1) {
    for (ListItem& item : list->items) item.selected = selected;
  } else if (InRange(list, static_cast<WPARAM>(index))) {
    list->items[index].selected = selected;
  } else {
    return LB_ERR;
  }
  DialogChanged(list->dialog, list);
  return LB_OKAY;
}

LRESULT SetCurrent(DialogControl* list, WPARAM index) {
  if (Multiple(list)) return LB_ERR;
  for (ListItem& item : list->items) item.selected = false;
  DialogChanged(list->dialog, list);
  if (!InRange(list, index)) return LB_ERR;  // -1 clears the selection, and says so
  list->items[index].selected = true;
  list->caret = static_cast<int>(index);
  return static_cast<LRESULT>(index);
}

LRESULT SelectedItems(const DialogControl* list, WPARAM room, LPARAM buffer) {
  if (!Multiple(list)) return LB_ERR;
  int* out = reinterpret_cast<int*>(buffer);
  LRESULT count = 0;
  for (size_t i = 0; i < list->items.size() && count < static_cast<LRESULT>(room); ++i) {
    if (list->items[i].selected) out[count++] = static_cast<int>(i);
  }
  return count;
}

LRESULT AddString(DialogControl* list, const char* text) {
  std::string value = text ? text : "";
  int position = (list->style & LBS_SORT) ? SortedPosition(list, value)
                                          : static_cast<int>(list->items.size());
  return Insert(list, position, text);
}

// index -1 appends; any other index past the end is refused.
LRESULT InsertString(DialogControl* list, WPARAM wParam, const char* text) {
  intptr_t index = static_cast<intptr_t>(wParam);
  if (index == -1) index = static_cast<intptr_t>(list->items.size());
  if (index < 0 || static_cast<size_t>(index) > list->items.size()) return LB_ERR;
  return Insert(list, static_cast<int>(index), text);
}

// Returns the number of items left; a caret past the new end goes back to the first item.
LRESULT DeleteString(DialogControl* list, WPARAM index) {
  if (!InRange(list, index)) return LB_ERR;
  list->items.erase(list->items.begin() + static_cast<intptr_t>(index));
  if (list->caret >= static_cast<int>(list->items.size())) list->caret = 0;
  DialogChanged(list->dialog, list);
  return static_cast<LRESULT>(list->items.size());
}

LRESULT ResetContent(DialogControl* list) {
  list->items.clear();
  list->caret = 0;
  DialogChanged(list->dialog, list);
  return 0;
}

// The caller's buffer holds LB_GETTEXTLEN + 1 bytes, as the platform asks of it.
LRESULT GetItemText(const DialogControl* list, WPARAM index, LPARAM buffer) {
  if (!InRange(list, index)) return LB_ERR;
  const std::string& text = list->items[index].text;
  return UiCopyText(text, reinterpret_cast<char*>(buffer), static_cast<int>(text.size()) + 1);
}

// The per-item reads and the item data write: LB_ERR for an index outside the list.
LRESULT ItemField(DialogControl* list, UINT message, WPARAM index, LPARAM lParam) {
  if (!InRange(list, index)) return LB_ERR;
  ListItem& item = list->items[index];
  switch (message) {
    case LB_GETTEXTLEN: return static_cast<LRESULT>(item.text.size());
    case LB_SETITEMDATA: item.data = lParam; return TRUE;
    case LB_GETITEMDATA: return item.data;
    default: return item.selected ? 1 : 0;  // LB_GETSEL
  }
}

// A multiple-selection list answers with its caret; a single one with its selected item.
LRESULT GetCurrent(const DialogControl* list) {
  if (Multiple(list)) return list->items.empty() ? LB_ERR : list->caret;
  for (size_t i = 0; i < list->items.size(); ++i) {
    if (list->items[i].selected) return static_cast<LRESULT>(i);
  }
  return LB_ERR;
}

LRESULT SelectedCount(const DialogControl* list) {
  if (!Multiple(list)) return LB_ERR;
  LRESULT count = 0;
  for (const ListItem& item : list->items) count += item.selected ? 1 : 0;
  return count;
}

// Selects the first item after start whose text begins with text; single selection only.
LRESULT SelectString(DialogControl* list, WPARAM start, const char* text) {
  LRESULT index = Find(list, start, text, false);
  if (index == LB_ERR) return LB_ERR;
  if (Multiple(list)) return LB_ERR;
  return SetCurrent(list, static_cast<WPARAM>(index));
}

LRESULT SetCaret(DialogControl* list, WPARAM index) {
  if (!InRange(list, index)) return LB_ERR;
  list->caret = static_cast<int>(index);
  return LB_OKAY;
}

// A list box has no window text: an empty string and a length of 0.
LRESULT NoWindowText(WPARAM room, LPARAM buffer) {
  if (buffer != 0 && room > 0) reinterpret_cast<char*>(buffer)[0] = 0;
  return 0;
}

}  // namespace

LRESULT ListBoxMessage(DialogControl* list, UINT message, WPARAM wParam, LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  switch (message) {
    case LB_ADDSTRING: return AddString(list, text);
    case LB_INSERTSTRING: return InsertString(list, wParam, text);
    case LB_DELETESTRING: return DeleteString(list, wParam);
    case LB_RESETCONTENT: return ResetContent(list);
    case LB_GETCOUNT: return static_cast<LRESULT>(list->items.size());
    case LB_GETTEXT: return GetItemText(list, wParam, lParam);
    case LB_GETTEXTLEN:
    case LB_SETITEMDATA:
    case LB_GETITEMDATA:
    case LB_GETSEL: return ItemField(list, message, wParam, lParam);
    case LB_SETSEL: return SetSelection(list, wParam != 0, lParam);
    case LB_SETCURSEL: return SetCurrent(list, wParam);
    case LB_GETCURSEL: return GetCurrent(list);
    case LB_GETSELCOUNT: return SelectedCount(list);
    case LB_GETSELITEMS: return SelectedItems(list, wParam, lParam);
    case LB_FINDSTRING: return Find(list, wParam, text, false);
    case LB_FINDSTRINGEXACT: return Find(list, wParam, text, true);
    case LB_SELECTSTRING: return SelectString(list, wParam, text);
    case LB_GETCARETINDEX: return list->caret;
    case LB_SETCARETINDEX: return SetCaret(list, wParam);
    case LB_GETTOPINDEX: return 0;
    case LB_SETTOPINDEX: return InRange(list, wParam) ? LB_OKAY : LB_ERR;
    case WM_GETTEXT: return NoWindowText(wParam, lParam);
    default: return 0;  // WM_GETTEXTLENGTH and every message a list box ignores
  }
}
