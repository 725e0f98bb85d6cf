// The gui back end's dialogs: each running dialog is an FLTK window of its client size with
// one widget per control, the painted surface drawn under them. The dialog manager's model
// is the truth: widgets only report the user's acts (clicks, typing, keys) through the act
// functions and are then brought back in step with the model. Keys are taken before the
// widgets see them so that Tab, Enter, Escape, the arrows, Space and mnemonics act as in a
// Windows dialog.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/gui_backend.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/resource_data.h"

namespace {

// Declared ahead because GuiDialog points to both classes while their own methods read GuiDialog's
// fields.
class GuiWindow;
class GuiBusyBar;

// The back end's record of one open dialog (Dialog::backendData).
struct GuiDialog {
  // Not owned: GuiClosed deletes this record and still writes to the Dialog afterwards.
  Dialog* dialog = nullptr;
  // Owned through GuiOpened and GuiClosed. Deleting the window also deletes its child widgets, so
  // the pointers in widgets and busyBar must not be deleted on their own.
  GuiWindow* window = nullptr;
  // Filled once by GuiOpened. The keys are the addresses of the model's controls, so a control
  // must stay where it is while its dialog is open.
  std::map<DialogControl*, Fl_Widget*> widgets;
  std::vector<unsigned char> surfaceRgb;               // the painted client area
  // Fl_RGB_Image keeps a pointer to these bytes and does not copy them, so they must outlive the
  // entries of images.
  std::vector<std::vector<unsigned char>> imagePixels; // tree images, RGB
  std::vector<std::unique_ptr<Fl_RGB_Image>> images;
  bool inTreeCallback = false;   // Fl_Tree is calling back: do not rebuild it now
  bool treeStale = false;        // the model's tree changed; the widget waits for a rebuild
  GuiBusyBar* busyBar = nullptr; // made at the first DialogBusy with a total
};

// Inside GuiBusy: the window-system events are handled, the user's input is dropped.
bool gBusy = false;

// Gives nullptr for a null dialog and also after GuiClosed, which resets backendData; the host
// functions test for this.
GuiDialog* GuiOf(Dialog* dialog) { return dialog ? static_cast<GuiDialog*>(dialog->backendData) : nullptr; }

void GuiSyncControl(GuiDialog* gd, DialogControl* c);
void GuiSyncAll(GuiDialog* gd);

// After an act: the keyboard focus follows the model's, and the screen shows the result.
void GuiAfterAct(GuiDialog* gd) {
  // The act just performed may have ended the dialog, and then the focus is left alone.
  if (gd->dialog->ended) return;
  auto it = gd->widgets.find(gd->dialog->focus);
  // A model without a focus gives a null key, which is not in the map, so nothing happens. A
  // hidden widget is passed over.
  if (it != gd->widgets.end() && Fl::focus() != it->second && it->second->visible()) {
    it->second->take_focus();
  }
}

// ---- the window: surface under the controls ----

class GuiWindow : public Fl_Double_Window {
 public:
  GuiWindow(GuiDialog* gd, int w, int h) : Fl_Double_Window(w, h), gd_(gd) {}

  // Repainting the surface covers the controls, so after it each child must be drawn again in
  // full. When only children are damaged the surface is left alone and update_child draws just
  // those that ask for it.
  void draw() override {
    if (damage() & ~FL_DAMAGE_CHILD) {
      DrawSurface();
      for (int i = 0; i < children(); ++i) draw_child(*child(i));
    } else {
      for (int i = 0; i < children(); ++i) update_child(*child(i));
    }
  }

 private:
  void DrawSurface() {
    const Dialog* d = gd_->dialog;
    // Widened before the multiplication so that the product is not formed in int.
    size_t pixels = static_cast<size_t>(d->clientWidth) * d->clientHeight;
    // A surface that is still empty or does not match the client size is not read; plain grey is
    // drawn in its place.
    if (d->surface.size() != pixels || pixels == 0) {
      fl_rectf(0, 0, w(), h(), 0xC0, 0xC0, 0xC0);
      return;
    }
    gd_->surfaceRgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
      // A surface pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
      // 0x00112233 becomes the bytes 11, 22, 33 (hex).
      uint32_t c = d->surface[i];
      gd_->surfaceRgb[3 * i] = static_cast<unsigned char>(c >> 16);
      gd_->surfaceRgb[3 * i + 1] = static_cast<unsigned char>(c >> 8);
      gd_->surfaceRgb[3 * i + 2] = static_cast<unsigned char>(c);
    }
    fl_draw_image(gd_->surfaceRgb.data(), 0, 0, d->clientWidth, d->clientHeight, 3);
  }

  GuiDialog* gd_;
};

// ---- controls ----

// Common to the widgets: which control of which dialog they show.
struct GuiControlRef {
  // Both pointers are borrowed and hold only while the dialog is open.
  GuiDialog* gd;
  DialogControl* control;
};

// Whether a control's text takes mnemonics: its template text has one ("&Browse") and, for
// a static text, the template does not forbid them. Every other text shows '&' as it is.
bool TemplateAsksMnemonic(const DialogControl* c, const char* templateText) {
  if (c->kind == ControlKind::Static && (c->style & SS_NOPREFIX) != 0) return false;
  // Looks at pairs of characters, so a single '&' at the very end does not count. "A && B" gives
  // false because the pair is skipped as a whole, "A && &B" gives true at the third '&'.
  for (const char* p = templateText; p != nullptr && p[0] != 0 && p[1] != 0; ++p) {
    if (p[0] != '&') continue;
    if (p[1] != '&') return true;
    ++p;
  }
  return false;
}

class GuiButton : public Fl_Button {
 public:
  GuiButton(GuiControlRef ref, int x, int y, int w, int h, bool mnemonic)
      : Fl_Button(x, y, w, h), ref_(ref) {
    // Fl_Button switches the '&' shortcut label on in its constructor; it is cleared here for a
    // text whose '&' is to be seen.
    if (!mnemonic) clear_flag(SHORTCUT_LABEL);
  }
  void draw() override {
    Fl_Button::draw();
    // Read from the model at each draw, and drawn after the base class so that the outline lies on
    // top of the button's own edge.
    if (ref_.control->isDefault) {  // the default button's dark outline
      fl_color(active_r() ? FL_BLACK : FL_DARK3);
      fl_rect(x(), y(), w(), h());
    }
  }
  int handle(int event) override {
    if (event == FL_SHORTCUT) return 0;  // mnemonics go through the dialog manager
    return Fl_Button::handle(event);
  }

 private:
  GuiControlRef ref_;
};

// Radio buttons and check boxes keep the model's check, never their own. The mark is as
// tall as the text, the chosen state a solid dot or a bold tick, and the keyboard focus a
// dotted frame around the text.
class GuiCheckable : public Fl_Button {
 public:
  GuiCheckable(GuiControlRef ref, int x, int y, int w, int h, bool mnemonic)
      : Fl_Button(x, y, w, h), ref_(ref), mnemonic_(mnemonic) {}
  // value() is only displayed here; GuiSyncControl sets it from the model's check.
  void draw() override {
    bool radio = ref_.control->kind == ControlKind::RadioButton;
    bool on = value() != 0;
    bool live = active_r() != 0;
    fl_rectf(x(), y(), w(), h(), 0xC0, 0xC0, 0xC0);
    fl_font(labelfont(), labelsize());
    // The mark is two pixels larger than the font size but no taller than the control: size 11 in
    // a height of 16 gives d = 13, placed 1 pixel below the top.
    int d = std::min(h(), labelsize() + 2);
    int bx = x(), by = y() + (h() - d) / 2;
    if (radio) {
      fl_color(live ? FL_WHITE : FL_BACKGROUND_COLOR);
      fl_pie(bx, by, d, d, 0, 360);
      fl_color(FL_DARK3);
      fl_arc(bx, by, d, d, 0, 360);
      if (on) {
        fl_color(live ? FL_BLACK : FL_DARK3);
        // Inset by 3 pixels on each side, so a circle of 13 holds a dot of 7.
        fl_pie(bx + 3, by + 3, d - 6, d - 6, 0, 360);
      }
    } else {
      fl_rectf(bx, by, d, d, live ? FL_WHITE : FL_BACKGROUND_COLOR);
      fl_color(FL_DARK3);
      fl_rect(bx, by, d, d);
      if (on) {
        fl_color(live ? FL_BLACK : FL_DARK3);
        fl_line_style(FL_SOLID, 2);
        // A short stroke down and a long one up: for d = 13 the points are (3,6), (5,9) and (10,3)
        // from the mark's corner.
        fl_line(bx + 3, by + d / 2, bx + d / 2 - 1, by + d - 4, bx + d - 3, by + 3);
        // The line style is drawing state shared by all widgets, so it is put back before anything
        // else draws.
        fl_line_style(0);
      }
    }
    int lx = bx + d + 4;
    int tw = 0, th = 0;
    GuiMeasureText(label(), &tw, &th, mnemonic_);
    fl_color(live ? labelcolor() : fl_inactive(labelcolor()));
    GuiDrawText(label(), lx, y(), w() - (lx - x()), h(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE, mnemonic_);
    if (Fl::focus() == this) {
      int fh = std::min(h(), th + 1);
      fl_color(FL_BLACK);
      fl_line_style(FL_DOT);
      // The frame leaves 2 pixels on either side of the text, and its width is capped so that it
      // ends at the control's right edge when the text is longer.
      fl_rect(lx - 2, y() + (h() - fh) / 2, std::min(tw + 4, x() + w() - lx + 2), fh);
      fl_line_style(0);
    }
  }
  int handle(int event) override {
    switch (event) {
      // Taking the push makes FLTK send the drag and release here too, and keeps Fl_Button from
      // flipping its own value.
      case FL_PUSH: return 1;
      case FL_DRAG: return 1;
      case FL_RELEASE:
        // Letting go outside the control cancels the click. Inside it the act goes to the model,
        // and the mark changes only when GuiSyncControl copies the new check back.
        if (Fl::event_inside(this)) {
          DialogControl* c = ref_.control;
          if (c->kind == ControlKind::RadioButton) {
            DialogActChoose(ref_.gd->dialog, c->id);
          } else {
            DialogActClick(ref_.gd->dialog, c->id);
          }
          GuiAfterAct(ref_.gd);
        }
        return 1;
      case FL_SHORTCUT: return 0;
      default: return Fl_Button::handle(event);
    }
  }

 private:
  GuiControlRef ref_;
  bool mnemonic_;
};

// An etched frame made of a dark and a light rectangle one pixel apart. Its inside is not painted,
// so the surface stays visible there, and it handles no events, so clicks go on to the controls it
// surrounds.
class GuiGroupBox : public Fl_Widget {
 public:
  GuiGroupBox(int x, int y, int w, int h, bool takesMnemonic)
      : Fl_Widget(x, y, w, h), mnemonic(takesMnemonic) {}
  bool mnemonic;
  void draw() override {
    fl_font(labelfont(), labelsize());
    // The upper edge runs through the middle of the caption: with size 11 it lies 5 pixels below
    // the control's top.
    int top = y() + labelsize() / 2;
    fl_color(FL_DARK3);
    fl_rect(x(), top, w() - 1, h() - (top - y()) - 1);
    fl_color(FL_LIGHT3);
    fl_rect(x() + 1, top + 1, w() - 1, h() - (top - y()) - 1);
    if (label() && *label()) {
      int lw = 0, lh = 0;
      GuiMeasureText(label(), &lw, &lh, mnemonic);
      // Wipes the frame line behind the caption, 2 pixels wider than the text on each side.
      fl_rectf(x() + 6, y(), lw + 4, lh, 0xC0, 0xC0, 0xC0);
      fl_color(active_r() ? FL_BLACK : FL_DARK3);
      GuiDrawText(label(), x() + 8, y(), lw, lh, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, mnemonic);
    }
  }
};

// A static text starts at its rectangle's left edge, as on Windows, in the one font and size.
class GuiStatic : public Fl_Box {
 public:
  GuiStatic(int x, int y, int w, int h, bool mnemonic) : Fl_Box(x, y, w, h), mnemonic_(mnemonic) {}
  void draw() override {
    // An update of this child alone does not repaint the window's surface, so the old text has to
    // be wiped here before the new one is drawn.
    fl_rectf(x(), y(), w(), h(), 0xC0, 0xC0, 0xC0);
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_push_clip(x(), y(), w(), h());
    GuiDrawText(label(), x(), y(), w(), h(), align(), mnemonic_);
    fl_pop_clip();
  }

 private:
  bool mnemonic_;
};

class GuiEdit : public Fl_Input {
 public:
  GuiEdit(GuiControlRef ref, int x, int y, int w, int h) : Fl_Input(x, y, w, h), ref_(ref) {
    // Typed runs at each change of the text, so the model follows every keystroke and not just the
    // end of editing.
    when(FL_WHEN_CHANGED);
    callback(Typed, this);
  }
  int handle(int event) override {
    // The model's focus moves first; otherwise the next GuiAfterAct would hand the keyboard back
    // to the control that had it before.
    if (event == FL_PUSH && ref_.gd->dialog->focus != ref_.control) {
      DialogActFocus(ref_.gd->dialog, ref_.control->id);
    }
    return Fl_Input::handle(event);
  }

 private:
  // Passes the whole text on, not the single change. When the model answers with the same text,
  // GuiSyncControl leaves the field untouched.
  static void Typed(Fl_Widget*, void* data) {
    GuiEdit* edit = static_cast<GuiEdit*>(data);
    std::string text = GuiAnsi(edit->value());
    DialogActType(edit->ref_.gd->dialog, edit->ref_.control->id, text.c_str());
  }
  GuiControlRef ref_;
};

class GuiList : public Fl_Browser {
 public:
  GuiList(GuiControlRef ref, int x, int y, int w, int h) : Fl_Browser(x, y, w, h), ref_(ref) {
    type(FL_MULTI_BROWSER);
    // With both characters off, '@' and tab in an item have no formatting or column meaning to the
    // browser.
    format_char(0);
    column_char(0);
    // The browser's own callback is not used; clicks and the space key reach the model through
    // Toggle.
    when(FL_WHEN_NEVER);
  }
  int handle(int event) override {
    if (event == FL_PUSH) {
      void* item = find_item(Fl::event_y());
      // The strip at the right edge belongs to the scroll bar, even where find_item found a line
      // at that height.
      if (Fl::event_x() >= x() + w() - Fl::box_dw(box()) - scrollbar_size() - 2) item = nullptr;
      if (item == nullptr) return Fl_Browser::handle(event);  // scroll bars
      // Browser lines count from 1, the model's items from 0.
      Toggle(lineno(item) - 1);
      return 1;
    }
    // Swallowed so that the base class does not change the selection itself by dragging.
    if (event == FL_DRAG || event == FL_RELEASE) return 1;
    return Fl_Browser::handle(event);
  }
  // The item at index (from 0) flips its selection, as a click on a multiple-selection list.
  void Toggle(int index) {
    Dialog* d = ref_.gd->dialog;
    DialogControl* c = ref_.control;
    // Also covers the space key on an empty list, where the caret is 0 but there is no item 0.
    if (index < 0 || index >= static_cast<int>(c->items.size())) return;
    if (d->focus != c) DialogActFocus(d, c->id);
    bool multiple = (c->style & LBS_MULTIPLESEL) != 0;
    // With LBS_MULTIPLESEL a second click on an item takes its selection away; without it the item
    // is selected again and stays so.
    DialogActListSelect(d, c->id, index, multiple ? !c->items[static_cast<size_t>(index)].selected : true);
    GuiAfterAct(ref_.gd);
  }
  // Moves only the caret, written straight to the model, and leaves the selection as it is. The
  // caret stops at both ends: in a list of 3 items a step down from 2 stays at 2.
  void MoveCaret(int delta) {
    DialogControl* c = ref_.control;
    int n = static_cast<int>(c->items.size());
    if (n == 0) return;
    c->caret = std::max(0, std::min(n - 1, c->caret + delta));
    if (c->caret + 1 < topline()) topline(c->caret + 1);
    if (c->caret + 1 >= topline() + Visible()) bottomline(c->caret + 1);
    redraw();
  }
  void draw() override {
    Fl_Browser::draw();
    DialogControl* c = ref_.control;
    if (Fl::focus() != this || c->items.empty()) return;
    void* item = find_line(c->caret + 1);
    int ix, iy, iw, ih;
    bbox(ix, iy, iw, ih);
    int line = c->caret + 1 - topline();
    int height = item ? item_height(item) : 0;
    int top = iy + line * height;
    if (item && line >= 0 && top + height <= iy + ih) {  // the caret's dotted focus frame
      fl_color(FL_BLACK);
      fl_line_style(FL_DOT);
      fl_rect(ix, top, iw, height);
      fl_line_style(0);
    }
  }

 private:
  // How many whole lines fit, and at least 1. The first line's height counts for all, with 14
  // pixels assumed for an empty list: a box 70 high then gives 5.
  int Visible() {
    int ix, iy, iw, ih;
    bbox(ix, iy, iw, ih);
    void* first = find_line(1);
    int height = first ? item_height(first) : 14;
    return std::max(1, ih / std::max(1, height));
  }
  GuiControlRef ref_;
};

class GuiTree : public Fl_Tree {
 public:
  GuiTree(GuiControlRef ref, int x, int y, int w, int h) : Fl_Tree(x, y, w, h), ref_(ref) {
    // Fl_Tree has a single root, while the model can have several; the model's roots are added as
    // children of this hidden one.
    showroot(0);
    showcollapse(0);  // no expand buttons and no lines, as the tree's styles ask
    connectorstyle(FL_TREE_CONNECTOR_NONE);
    selectmode(FL_TREE_SELECT_SINGLE);
    when(FL_WHEN_CHANGED);
    callback(Changed, this);
  }
  int handle(int event) override {
    if (event == FL_PUSH && ref_.gd->dialog->focus != ref_.control) {
      DialogActFocus(ref_.gd->dialog, ref_.control->id);
    }
    // event_clicks() is above 0 from the second click of a series on, so a double click opens or
    // closes a node. While the tree is stale its items may refer to nodes the model no longer has,
    // so they are not used.
    if (event == FL_PUSH && Fl::event_clicks() > 0 && !ref_.gd->treeStale) {
      Fl_Tree_Item* item = find_clicked();
      TreeNode* node = item ? static_cast<TreeNode*>(item->user_data()) : nullptr;
      if (node != nullptr) {
        // Rebuilding would delete items that Fl_Tree is still working with. While the flag is set,
        // GuiSyncTree only marks the tree as stale.
        ref_.gd->inTreeCallback = true;
        DialogActTreeExpand(ref_.gd->dialog, ref_.control->id, node, !node->expanded);
        ref_.gd->inTreeCallback = false;
        // A timeout of 0 runs from the event loop, after this handler has returned, when the items
        // may be replaced.
        Fl::add_timeout(0.0, Rebuild, ref_.gd);
        return 1;
      }
    }
    return Fl_Tree::handle(event);
  }
  // Runs as a timeout with the GuiDialog as its data; GuiClosed must cancel it before that record
  // is deleted.
  static void Rebuild(void* data) {
    GuiDialog* gd = static_cast<GuiDialog*>(data);
    for (auto& entry : gd->widgets) {
      if (entry.first->kind == ControlKind::TreeView) GuiSyncControl(gd, entry.first);
    }
  }

 private:
  static void Changed(Fl_Widget*, void* data) {
    GuiTree* tree = static_cast<GuiTree*>(data);
    GuiDialog* gd = tree->ref_.gd;
    Fl_Tree_Item* item = tree->callback_item();
    TreeNode* node = item ? static_cast<TreeNode*>(item->user_data()) : nullptr;
    // Fl_Tree also calls back when items are deselected, opened or closed; only a new selection is
    // an act. A placeholder item carries no node and is ignored.
    if (gd->treeStale || node == nullptr || tree->callback_reason() != FL_TREE_REASON_SELECTED) return;
    gd->inTreeCallback = true;
    DialogActTreeSelect(gd->dialog, tree->ref_.control->id, node);
    gd->inTreeCallback = false;
    if (gd->treeStale) Fl::add_timeout(0.0, Rebuild, gd);
    GuiAfterAct(gd);
  }
  GuiControlRef ref_;
};

// The progress bar of a busy dialog: not a control of its template, drawn over the
// rectangle of the control the program names, in the selection colour of the lists.
class GuiBusyBar : public Fl_Widget {
 public:
  // The size is a stand-by value until GuiSyncBusyBar moves the bar to its place.
  explicit GuiBusyBar(GuiDialog* gd) : Fl_Widget(0, 0, 1, 1), gd_(gd) {}
  // Pixels of the bar that are filled for the dialog's done of total.
  int Filled() const {
    const auto& bar = gd_->dialog->busyBar;
    int inner = std::max(0, w() - 4);
    if (bar.total == 0) return 0;
    // Computed in double and rounded down: a bar 204 wide has 200 pixels inside, and 1 of 3 fills
    // 66 of them.
    return static_cast<int>(static_cast<double>(inner) * static_cast<double>(bar.done) /
                            static_cast<double>(bar.total));
  }
  void draw() override {
    fl_rectf(x(), y(), w(), h(), 0xC0, 0xC0, 0xC0);
    fl_color(FL_DARK3);
    fl_xyline(x(), y(), x() + w() - 1);
    fl_yxline(x(), y(), y() + h() - 1);
    fl_color(FL_WHITE);
    fl_xyline(x() + 1, y() + h() - 1, x() + w() - 1);
    fl_yxline(x() + w() - 1, y() + 1, y() + h() - 1);
    // Remembered so that GuiSyncBusyBar can leave out redraws that would not change a pixel.
    drawn = Filled();
    if (drawn > 0) fl_rectf(x() + 2, y() + 2, drawn, h() - 4, 0x00, 0x00, 0x80);
  }
  int handle(int) override { return 0; }
  // The filled width last drawn; -1 means that the bar must be drawn again whatever its fill.
  int drawn = -1;

 private:
  GuiDialog* gd_;
};

// ---- keeping widgets in step with the model ----

void GuiBuildImages(GuiDialog* gd, DialogControl* c) {
  // The images go before the pixels they point to.
  gd->images.clear();
  gd->imagePixels.clear();
  ImageListData* list = c->images ? ImageListFromHandle(c->images) : nullptr;
  // Without pixels the image list stays empty, and GuiAddTreeNodes then sets no icons.
  if (list == nullptr || list->pixels.empty()) return;
  int stripWidth = list->cx * list->count;
  for (int i = 0; i < list->count; ++i) {
    std::vector<unsigned char> rgb(static_cast<size_t>(list->cx) * list->cy * 3);
    for (int y = 0; y < list->cy; ++y)
      for (int x = 0; x < list->cx; ++x) {
        // The images stand side by side in one strip. With 3 images 16 wide a row has 48 pixels,
        // so pixel (2,1) of image 1 is at 48 + 16 + 2 = 66.
        uint32_t p = list->pixels[static_cast<size_t>(y) * stripWidth + i * list->cx + x];
        unsigned char* out = &rgb[(static_cast<size_t>(y) * list->cx + x) * 3];
        out[0] = static_cast<unsigned char>(p >> 16);
        out[1] = static_cast<unsigned char>(p >> 8);
        out[2] = static_cast<unsigned char>(p);
      }
    // Moving a vector keeps its buffer at the same address, so earlier images stay valid when
    // imagePixels grows.
    gd->imagePixels.push_back(std::move(rgb));
    gd->images.emplace_back(new Fl_RGB_Image(gd->imagePixels.back().data(), list->cx, list->cy, 3));
  }
}

// Adds the nodes in model order and calls itself for their kids, so the items mirror the model's
// tree.
void GuiAddTreeNodes(GuiDialog* gd, GuiTree* tree, Fl_Tree_Item* parent,
                     const std::vector<std::unique_ptr<TreeNode>>& nodes, DialogControl* c) {
  for (const auto& node : nodes) {
    Fl_Tree_Item* item = tree->add(parent, GuiText(node->text).c_str());
    if (item == nullptr) continue;
    // The link back to the model: the click handlers get their node from here, so the items must
    // be rebuilt when nodes are replaced.
    item->user_data(node.get());
    int image = node.get() == c->selection ? node->selectedImage : node->image;
    // An index outside the image list, such as -1, leaves the item without an icon.
    if (image >= 0 && image < static_cast<int>(gd->images.size())) item->usericon(gd->images[static_cast<size_t>(image)].get());
    GuiAddTreeNodes(gd, tree, item, node->kids, c);
    // The node announces children that are not in the model yet. An empty child with null data
    // stands for them, and the handlers take its null data as no node.
    if (node->kids.empty() && node->children > 0) {
      Fl_Tree_Item* placeholder = tree->add(item, "");
      if (placeholder) placeholder->user_data(nullptr);
    }
    if (node->expanded) {
      item->open();
    } else {
      item->close();
    }
    if (node.get() == c->selection) {
      // The 0 suppresses the callback; otherwise a rebuild would report the selection to the model
      // as if the user had made it.
      tree->select(item, 0);
      tree->set_item_focus(item);
    }
  }
}

void GuiSyncTree(GuiDialog* gd, GuiTree* tree, DialogControl* c) {
  if (gd->inTreeCallback) {
    gd->treeStale = true;
    return;
  }
  // This call does the work of a rebuild that may still be waiting.
  Fl::remove_timeout(GuiTree::Rebuild, gd);
  // Frees the old icons while the old items still point to them, so nothing may draw the tree
  // before the items are cleared below.
  GuiBuildImages(gd, c);
  tree->set_item_focus(nullptr);  // the items go; the tree must not keep pointing at one
  tree->clear_children(tree->root());
  GuiAddTreeNodes(gd, tree, tree->root(), c->roots, c);
  gd->treeStale = false;
  tree->redraw();
}

void GuiSyncList(GuiList* list, DialogControl* c) {
  // The texts are compared first so that a mere change of selection does not refill the list,
  // which would lose its scroll position.
  bool same = list->size() == static_cast<int>(c->items.size());
  for (int i = 0; same && i < list->size(); ++i) {
    same = GuiText(c->items[static_cast<size_t>(i)].text) == list->text(i + 1);
  }
  if (!same) {
    list->clear();
    for (const ListItem& item : c->items) list->add(GuiText(item.text).c_str());
  }
  // At this point the list has as many lines as the model has items, so the index fits both.
  for (int i = 0; i < list->size(); ++i) {
    bool selected = c->items[static_cast<size_t>(i)].selected;
    if ((list->selected(i + 1) != 0) != selected) list->select(i + 1, selected ? 1 : 0);
  }
  list->redraw();
}

void GuiSyncControl(GuiDialog* gd, DialogControl* c) {
  auto it = gd->widgets.find(c);
  if (it == gd->widgets.end()) return;
  Fl_Widget* w = it->second;
  // The whole window is redrawn after a move so that the surface fills the area the widget has
  // left.
  if (w->x() != c->rect.left || w->y() != c->rect.top ||
      w->w() != c->rect.right - c->rect.left || w->h() != c->rect.bottom - c->rect.top) {
    w->resize(c->rect.left, c->rect.top, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top);
    gd->window->redraw();
  }
  switch (c->kind) {
    case ControlKind::Edit: {
      GuiEdit* edit = static_cast<GuiEdit*>(w);
      std::string text = GuiText(c->text);
      // Written only when different: setting the value moves the insertion point, which would
      // disturb the user at each typed character.
      if (text != edit->value()) edit->value(text.c_str());
      // maximum_size takes an int, so a larger limit is cut to the largest int.
      edit->maximum_size(static_cast<int>(std::min<size_t>(c->textLimit, 0x7FFFFFFF)));
      break;
    }
    case ControlKind::ListBox: GuiSyncList(static_cast<GuiList*>(w), c); break;
    case ControlKind::TreeView: GuiSyncTree(gd, static_cast<GuiTree*>(w), c); break;
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
      // Only the checked bit counts. The label is then brought up to date by the default case.
      static_cast<Fl_Button*>(w)->value((c->check & BST_CHECKED) ? 1 : 0);
      [[fallthrough]];
    default: {
      std::string label = GuiText(c->text);
      // The widget gets its own copy because the string here ends with the block.
      if (!w->label() || label != w->label()) w->copy_label(label.c_str());
      break;
    }
  }
  // active() and visible() are the widget's own flags, so they compare directly with the
  // control's, whatever the state of the window.
  if (c->enabled != (w->active() != 0)) c->enabled ? w->activate() : w->deactivate();
  if (c->shown != (w->visible() != 0)) c->shown ? w->show() : w->hide();
  w->redraw();
}

// Turns the dialog manager's cursor id into an FLTK cursor; an id that is not listed gets the
// default one.
int GuiCursorOf(int id) {
  switch (id) {
    case 32514: return FL_CURSOR_WAIT;
    case 32513: return FL_CURSOR_INSERT;
    case 32515: return FL_CURSOR_CROSS;
    case 32650: return FL_CURSOR_WAIT;
    default: return FL_CURSOR_DEFAULT;
  }
}

void GuiSyncAll(GuiDialog* gd) {
  Dialog* d = gd->dialog;
  std::string caption = GuiText(d->caption);
  if (!gd->window->label() || caption != gd->window->label()) gd->window->copy_label(caption.c_str());
  for (auto& entry : gd->widgets) GuiSyncControl(gd, entry.first);
  // The cursor id belongs to the dialog manager as a whole and not to one dialog, so each full
  // sync asks for it again.
  gd->window->cursor(static_cast<Fl_Cursor>(GuiCursorOf(DialogCursorId())));
  gd->window->redraw();
}

// Must be called between the window's begin() and end(), which make the new widget its child. Only
// place, style and fonts are set here; text, check and state come from the later GuiSyncAll.
Fl_Widget* GuiMakeWidget(GuiDialog* gd, DialogControl* c, const char* templateText) {
  GuiControlRef ref{gd, c};
  bool mnemonic = TemplateAsksMnemonic(c, templateText);
  int x = c->rect.left, y = c->rect.top;
  int w = std::max(1, static_cast<int>(c->rect.right - c->rect.left));
  int h = std::max(1, static_cast<int>(c->rect.bottom - c->rect.top));
  // A new control kind needs a case in the switch, because the common setup after it relies on the
  // widget being set.
  Fl_Widget* widget = nullptr;
  switch (c->kind) {
    case ControlKind::PushButton: {
      GuiButton* b = new GuiButton(ref, x, y, w, h, mnemonic);
      // The callback has a single data pointer but needs both dialog and control, hence the
      // GuiControlRef on the heap.
      b->callback([](Fl_Widget*, void* data) {
        GuiControlRef* r = static_cast<GuiControlRef*>(data);
        GuiDialog* g = r->gd;
        DialogActClick(g->dialog, r->control->id);
        GuiAfterAct(g);
      }, new GuiControlRef(ref));  // released with the window (see GuiClosed)
      widget = b;
      break;
    }
    case ControlKind::RadioButton:
    case ControlKind::CheckBox: widget = new GuiCheckable(ref, x, y, w, h, mnemonic); break;
    case ControlKind::GroupBox: widget = new GuiGroupBox(x, y, w, h, mnemonic); break;
    case ControlKind::Edit: widget = new GuiEdit(ref, x, y, w, h); break;
    case ControlKind::ListBox: widget = new GuiList(ref, x, y, w, h); break;
    case ControlKind::TreeView: widget = new GuiTree(ref, x, y, w, h); break;
    case ControlKind::Static: {
      GuiStatic* s = new GuiStatic(x, y, w, h, mnemonic);
      s->box(FL_FLAT_BOX);
      // The two lowest style bits choose the horizontal alignment. FL_ALIGN_CENTER adds no bit of
      // its own, so together with FL_ALIGN_TOP it means centred at the top.
      Fl_Align align = (c->style & 3u) == SS_CENTER ? FL_ALIGN_CENTER : (c->style & 3u) == SS_RIGHT ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT;
      s->align(align | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
      widget = s;
      break;
    }
  }
  widget->labeltype(kGuiLabel);
  widget->labelsize(kGuiFontSize);
  widget->labelfont(kGuiFont);
  // Fields, lists and trees draw their contents in a font of their own, separate from the label
  // font set above.
  if (c->kind == ControlKind::Edit) {
    static_cast<Fl_Input*>(widget)->textfont(kGuiFont);
    static_cast<Fl_Input*>(widget)->textsize(kGuiFontSize);
  }
  if (c->kind == ControlKind::ListBox) {
    static_cast<Fl_Browser*>(widget)->textfont(kGuiFont);
    static_cast<Fl_Browser*>(widget)->textsize(kGuiFontSize);
  }
  if (c->kind == ControlKind::TreeView) {
    static_cast<Fl_Tree*>(widget)->item_labelfont(kGuiFont);
    static_cast<Fl_Tree*>(widget)->item_labelsize(kGuiFontSize);
  }
  return widget;
}

// ---- keys ----

bool GuiKey(GuiDialog* gd) {
  Dialog* d = gd->dialog;
  DialogControl* f = d->focus;
  // Without a focus the kind counts as Static, so Tab, Enter, Escape and mnemonics still work and
  // the other keys are passed on.
  ControlKind kind = f ? f->kind : ControlKind::Static;
  int key = Fl::event_key();
  bool shift = (Fl::event_state() & FL_SHIFT) != 0;
  bool alt = (Fl::event_state() & FL_ALT) != 0;
  bool button = kind == ControlKind::PushButton || kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
  // May be called only when the focused control is a list box; the cast depends on it.
  auto list = [&]() { return static_cast<GuiList*>(gd->widgets[f]); };
  switch (key) {
    case FL_Tab: DialogActKey(d, VK_TAB, shift); break;
    case FL_Enter:
    case FL_KP_Enter: DialogActKey(d, VK_RETURN); break;
    case FL_Escape: DialogActKey(d, VK_ESCAPE); break;
    case FL_Up:
    case FL_Down:
    case FL_Left:
    case FL_Right: {
      int vk = key == FL_Up ? VK_UP : key == FL_Down ? VK_DOWN : key == FL_Left ? VK_LEFT : VK_RIGHT;
      if (kind == ControlKind::RadioButton) {
        DialogActKey(d, vk);
      } else if (kind == ControlKind::ListBox && (key == FL_Up || key == FL_Down)) {
        list()->MoveCaret(key == FL_Up ? -1 : 1);
      } else if (kind == ControlKind::TreeView && f->selection && (key == FL_Left || key == FL_Right)) {
        // Called outside any Fl_Tree callback, so the tree can be rebuilt at once and needs no
        // timeout.
        DialogActTreeExpand(d, f->id, f->selection, key == FL_Right);
      } else {
        return false;  // the edit field and the tree move their own way
      }
      break;
    }
    case ' ':
      if (kind == ControlKind::ListBox) {
        list()->Toggle(f->caret);
      } else if (button) {
        DialogActKey(d, VK_SPACE);
      } else {
        return false;
      }
      break;
    default: {
      // The range is tested first because isalnum accepts only character values, and FLTK's codes
      // for special keys are larger.
      bool letter = key < 128 && std::isalnum(key);
      // With a button focused a plain B acts as a mnemonic; in an edit field, a list or a tree it
      // takes Alt+B, since a plain letter belongs to the widget. Once tried as a mnemonic the key
      // counts as used, whether or not a control matched.
      if (!letter || (!alt && (kind == ControlKind::Edit))) return false;
      if (!alt && (kind == ControlKind::ListBox || kind == ControlKind::TreeView)) return false;
      DialogActMnemonic(d, static_cast<char>(key));
      break;
    }
  }
  GuiAfterAct(gd);
  return true;
}

// Holds the dialogs between GuiOpened and GuiClosed, without owning them, so that GuiDispatch can
// find the one that belongs to a window.
std::vector<GuiDialog*>& OpenDialogs() {
  static std::vector<GuiDialog*> open;
  return open;
}

// Keys reach the dialog manager before any widget sees them.
int GuiDispatch(int event, Fl_Window* window) {
  if (gBusy) {
    switch (event) {
      case FL_PUSH: case FL_RELEASE: case FL_DRAG: case FL_MOVE: case FL_ENTER: case FL_LEAVE:
      case FL_MOUSEWHEEL: case FL_KEYBOARD: case FL_KEYUP: case FL_SHORTCUT: case FL_CLOSE:
      case FL_PASTE: case FL_DND_ENTER: case FL_DND_DRAG: case FL_DND_LEAVE: case FL_DND_RELEASE:
        return 1;  // the busy dialog takes no input, and a close request does not stop it
      default:
        break;
    }
  }
  if (event == FL_KEYBOARD && window != nullptr) {
    for (GuiDialog* gd : OpenDialogs()) {
      // A key that GuiKey declines goes on to the normal handling below.
      if (gd->window == window && !gd->dialog->ended && GuiKey(gd)) return 1;
    }
  }
  // Fl::handle_ is FLTK's handling without the dispatcher; Fl::handle would come straight back to
  // this function.
  return Fl::handle_(event, window);
}

// Replaces FLTK's default callback, which would hide the window without the model knowing of it.
void GuiWindowClosed(Fl_Widget*, void* data) {
  GuiDialog* gd = static_cast<GuiDialog*>(data);
  // Only a dialog with a system menu has a close box; the others ignore the request.
  if (gd->dialog->style & WS_SYSMENU) {
    DialogActClose(gd->dialog);
    GuiAfterAct(gd);
  }
}

// ---- the dialog host ----

void GuiOpened(Dialog* d) {
  Fl::event_dispatch(GuiDispatch);
  GuiDialog* gd = new GuiDialog;
  gd->dialog = d;
  d->backendData = gd;
  gd->window = new GuiWindow(gd, std::max(1, d->clientWidth), std::max(1, d->clientHeight));
  gd->window->begin();
  const DialogTemplate* source = FindDialogResource(d->templateId);
  for (size_t i = 0; i < d->controls.size(); ++i) {
    // The template is matched by index and used only for its '&', since the control's current text
    // may have been replaced. Without a template, or past its last item, the current text decides.
    const char* templateText = source != nullptr && i < static_cast<size_t>(source->itemCount)
                                   ? source->items[i].text : d->controls[i]->text.c_str();
    gd->widgets[d->controls[i].get()] = GuiMakeWidget(gd, d->controls[i].get(), templateText);
  }
  gd->window->end();
  // A modal frame keeps its template's size: no resizing and no maximize box.
  gd->window->resizable(nullptr);
  // Equal minimum and maximum sizes tell the window manager that the size is fixed.
  gd->window->size_range(gd->window->w(), gd->window->h(), gd->window->w(), gd->window->h());
  gd->window->callback(GuiWindowClosed, gd);
  // The model's rectangle includes frame and caption, while FLTK places the client area, so the
  // origin moves in by both.
  gd->window->position(d->window.left + kDialogFrame, d->window.top + kDialogFrame + kDialogCaption);
  // Has to come before the window is shown. The dialog is then registered and synced first, so its
  // first drawing has the right texts and its first key is found.
  gd->window->set_modal();
  OpenDialogs().push_back(gd);
  GuiSyncAll(gd);
  GuiShowFixedFrame(gd->window, (d->style & WS_SYSMENU) != 0);
  GuiAfterAct(gd);
}

void GuiRun(Dialog* d) {
  GuiDialog* gd = GuiOf(d);
  if (gd == nullptr) {
    // There is no window through which a user could end this dialog, so waiting would not finish.
    DialogForceEnd(d);
    return;
  }
  while (!d->ended) {
    // The surface is painted here, in the loop, and GuiWindow::draw only copies it to the screen.
    if (d->needsPaint) {
      DialogPaint(d);
      gd->window->redraw();
    }
    if (!gd->window->shown()) GuiShowFixedFrame(gd->window, (d->style & WS_SYSMENU) != 0);
    // Waits half a second at most, so ended and needsPaint are looked at again even when no event
    // arrives.
    Fl::wait(0.5);
  }
}

void GuiClosed(Dialog* d) {
  GuiDialog* gd = GuiOf(d);
  if (gd == nullptr) return;
  // A rebuild still waiting would run with the deleted record.
  Fl::remove_timeout(GuiTree::Rebuild, gd);
  auto& open = OpenDialogs();
  open.erase(std::remove(open.begin(), open.end(), gd), open.end());
  std::vector<GuiControlRef*> refs;
  for (auto& entry : gd->widgets) {
    // Only push buttons carry a GuiControlRef as user data; edit fields and trees carry a pointer
    // to themselves, which must not be deleted here.
    if (entry.first->kind == ControlKind::PushButton) {
      refs.push_back(static_cast<GuiControlRef*>(entry.second->user_data()));
    }
  }
  gd->window->hide();
  // Deletes the widgets too, so the references were collected beforehand. They and the record with
  // its images go afterwards, when no widget uses them.
  delete gd->window;
  for (GuiControlRef* r : refs) delete r;
  d->backendData = nullptr;
  delete gd;
  // Without an event loop running for this dialog, the flush makes the window disappear at once.
  Fl::flush();
}

void GuiChanged(Dialog* d, DialogControl* c) {
  GuiDialog* gd = GuiOf(d);
  if (gd == nullptr) return;
  // A null control means that anything in the dialog may have changed.
  if (c == nullptr) {
    GuiSyncAll(gd);
  } else {
    GuiSyncControl(gd, c);
  }
  // The screen follows at once, so progress shows while a product installs.
  Fl::flush();
}

// The bar follows the model: shown while there is a total, redrawn when its fill changes.
void GuiSyncBusyBar(GuiDialog* gd) {
  const auto& model = gd->dialog->busyBar;
  DialogControl* place = DialogFindControl(gd->dialog, model.place);
  if (model.total == 0 || place == nullptr) {
    if (gd->busyBar != nullptr && gd->busyBar->visible()) {
      // The window is redrawn so that the control under the bar appears again.
      gd->busyBar->hide();
      gd->window->redraw();
    }
    return;
  }
  if (gd->busyBar == nullptr) {
    gd->busyBar = new GuiBusyBar(gd);
    // From here on the window owns the bar. It is not in widgets, so the syncing of controls does
    // not touch it.
    gd->window->add(gd->busyBar);  // last, so drawn over the control it covers
  }
  GuiBusyBar* bar = gd->busyBar;
  const RECT& r = place->rect;
  if (bar->x() != r.left || bar->y() != r.top || bar->w() != r.right - r.left || bar->h() != r.bottom - r.top) {
    bar->resize(r.left, r.top, r.right - r.left, r.bottom - r.top);
    bar->drawn = -1;
  }
  if (!bar->visible()) {
    bar->show();
    bar->drawn = -1;
  }
  if (bar->drawn != bar->Filled()) bar->redraw();
}

// The program is busy in one of the dialog's handlers: expose, configure and other
// window-manager events are handled and the window repainted; input goes nowhere.
void GuiBusy(Dialog* d) {
  GuiDialog* gd = GuiOf(d);
  // Handling events below can lead back here; the inner call returns at once and so cannot clear
  // gBusy too early.
  if (gd == nullptr || gBusy) return;
  GuiSyncBusyBar(gd);
  gBusy = true;
  // Handles what is waiting without blocking, so the busy program goes on right away.
  Fl::check();
  Fl::flush();
  gBusy = false;
}

// The order must match the members of DialogHost: opened, run, closed, changed, busy.
const DialogHost kGuiDialogHost = {GuiOpened, GuiRun, GuiClosed, GuiChanged, GuiBusy};

}  // namespace

const DialogHost* GuiDialogHost() { return &kGuiDialogHost; }
