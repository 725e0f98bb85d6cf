// The gui back end on FLTK 1.3: opening the display, the screen's size and depth, the
// program icon, and modal message boxes with the buttons and caption asked for, keyboard
// included (Enter presses the focused button, Escape cancels where the box can be
// cancelled, Tab and the arrows move between buttons, Alt+letter presses a button).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/ui/gui_backend.h"
#include "platform/ui/resource_data.h"
#include "platform/win32.h"

std::string GuiText(const std::string& ansi) { return host::AnsiToUtf8(ansi); }

std::string GuiAnsi(const char* utf8) {
  std::string ansi;
  if (host::Utf8ToAnsi(utf8, &ansi)) return ansi;
  // Characters the code page lacks become '?', as a Windows edit field would store them.
  std::u16string wide = host::Utf8ToUtf16(utf8);
  ansi.clear();
  for (char16_t c : wide) {
    int b = host::UnicodeToCp1252(c);
    ansi.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return ansi;
}

void GuiDrawText(const char* utf8, int x, int y, int w, int h, Fl_Align align, bool mnemonic) {
  char saved = fl_draw_shortcut;
  fl_draw_shortcut = mnemonic ? 1 : 0;
  fl_draw(utf8 ? utf8 : "", x, y, w, h, align, nullptr, 0);
  fl_draw_shortcut = saved;
}

void GuiMeasureText(const char* utf8, int* w, int* h, bool mnemonic) {
  char saved = fl_draw_shortcut;
  fl_draw_shortcut = mnemonic ? 1 : 0;
  fl_measure(utf8 ? utf8 : "", *w, *h, 0);
  fl_draw_shortcut = saved;
}

void GuiFontBaseUnits(int* baseX, int* baseY) {
  fl_font(kGuiFont, kGuiFontSize);
  double letters = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  *baseX = static_cast<int>((letters / 26 + 1) / 2);
  *baseY = fl_height();
}

namespace {

// Widget labels of kGuiLabel. A widget whose label takes mnemonics has set fl_draw_shortcut.
void GuiLabelDraw(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(label->color);
  GuiDrawText(label->value, x, y, w, h, align, fl_draw_shortcut != 0);
}

void GuiLabelMeasure(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  GuiMeasureText(label->value, &w, &h, fl_draw_shortcut != 0);
}

constexpr int kBoxButtonWidth = 75;
constexpr int kBoxButtonHeight = 23;
constexpr int kBoxMargin = 12;
constexpr int kBoxGap = 6;
constexpr int kBoxTextWidth = 420;
constexpr int kBoxIconSize = 32;

struct BoxButton {
  const char* label;
  int result;
};

std::vector<BoxButton> BoxButtons(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: return {{"&Yes", IDYES}, {"&No", IDNO}};
    case MB_RETRYCANCEL: return {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: return {{"OK", IDOK}};
  }
}

// What Escape and the close box give: Cancel where there is one, OK for a box with only
// OK, nothing (0) for boxes that must be answered.
int BoxEscapeResult(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO:
    case MB_ABORTRETRYIGNORE: return 0;
    default: return IDCANCEL;
  }
}

// The symbol a box shows for its icon flag, or none.
const char* BoxSymbol(unsigned type) {
  switch (type & 0xF0u) {
    case MB_ICONHAND: return "X";
    case MB_ICONQUESTION: return "?";
    case MB_ICONEXCLAMATION: return "!";
    case MB_ICONASTERISK: return "i";
    default: return nullptr;
  }
}

class BoxWindow : public Fl_Double_Window {
 public:
  BoxWindow(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
  int result = 0;
  int escapeResult = 0;
  std::vector<Fl_Button*> buttons;

  int handle(int event) override {
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      int key = Fl::event_key();
      if (key == FL_Enter || key == FL_KP_Enter) {
        for (Fl_Button* b : buttons) {
          if (Fl::focus() == b) b->do_callback();
        }
        return 1;
      }
      if (key == FL_Escape) {
        if (escapeResult != 0) result = escapeResult;
        return 1;
      }
    }
    return Fl_Double_Window::handle(event);
  }
};

void BoxButtonPressed(Fl_Widget* button, void* data) {
  BoxWindow* window = static_cast<BoxWindow*>(button->window());
  window->result = static_cast<int>(reinterpret_cast<intptr_t>(data));
}

void BoxClosed(Fl_Widget* widget, void*) {
  BoxWindow* window = static_cast<BoxWindow*>(widget);
  if (window->escapeResult != 0) window->result = window->escapeResult;
}

int GuiMessageBox(const char* text, const char* caption, unsigned type) {
  std::string body = GuiText(text ? text : "");
  // A box without a caption of its own is titled "Error", as the platform titles it.
  std::string title = GuiText(caption ? caption : "Error");
  const char* symbol = BoxSymbol(type);
  fl_font(kGuiFont, kGuiFontSize);
  int tw = kBoxTextWidth, th = 0;
  GuiMeasureText(body.c_str(), &tw, &th, false);
  std::vector<BoxButton> buttons = BoxButtons(type);
  int iconSpace = symbol ? kBoxIconSize + kBoxMargin : 0;
  int buttonsWidth = static_cast<int>(buttons.size()) * (kBoxButtonWidth + kBoxGap) - kBoxGap;
  int w = std::max(iconSpace + tw, buttonsWidth) + 2 * kBoxMargin;
  int textHeight = std::max(th, symbol ? kBoxIconSize : 0);
  int h = kBoxMargin + textHeight + kBoxMargin + kBoxButtonHeight + kBoxMargin;
  BoxWindow window(w, h, title.c_str());
  window.escapeResult = BoxEscapeResult(type);
  window.callback(BoxClosed);
  if (symbol) {
    Fl_Box* icon = new Fl_Box(FL_OVAL_BOX, kBoxMargin, kBoxMargin, kBoxIconSize, kBoxIconSize, symbol);
    icon->color((type & 0xF0u) == MB_ICONHAND ? FL_RED : (type & 0xF0u) == MB_ICONEXCLAMATION ? FL_YELLOW : FL_BLUE);
    icon->labelcolor((type & 0xF0u) == MB_ICONEXCLAMATION ? FL_BLACK : FL_WHITE);
    icon->labelfont(FL_HELVETICA_BOLD);
    icon->labelsize(20);
  }
  tw += 8;  // the label keeps 3 pixels clear on each side
  w += 8;
  Fl_Box* message = new Fl_Box(kBoxMargin + iconSpace, kBoxMargin, tw, textHeight);
  message->copy_label(body.c_str());
  message->labeltype(kGuiLabel);
  message->labelfont(kGuiFont);
  message->labelsize(kGuiFontSize);
  message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  int x = (w - buttonsWidth) / 2, y = h - kBoxMargin - kBoxButtonHeight;
  for (const BoxButton& b : buttons) {
    Fl_Button* button = new Fl_Button(x, y, kBoxButtonWidth, kBoxButtonHeight, b.label);
    button->labeltype(kGuiLabel);
    button->labelfont(kGuiFont);
    button->labelsize(kGuiFontSize);
    button->callback(BoxButtonPressed, reinterpret_cast<void*>(static_cast<intptr_t>(b.result)));
    window.buttons.push_back(button);
    x += kBoxButtonWidth + kBoxGap;
  }
  window.end();
  window.set_modal();
  window.position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
  if (Fl_RGB_Image* icon = GuiProgramIcon()) window.icon(icon);
  GuiShowFixedFrame(&window, window.escapeResult != 0);  // the close box cancels
  window.buttons.front()->take_focus();
  while (window.result == 0 && window.shown()) Fl::wait();
  window.hide();
  Fl::flush();
  return window.result != 0 ? window.result : buttons.front().result;
}

void GuiDisplaySize(int* width, int* height, int* bitsPerPixel) {
  *width = Fl::w();
  *height = Fl::h();
  int depth = fl_visual != nullptr ? fl_visual->depth : 24;
  *bitsPerPixel = depth >= 24 ? 32 : depth > 8 ? 16 : depth > 4 ? 8 : 4;
}

const UiBackend kGuiBackend = {"gui", GuiMessageBox, GuiDisplaySize, GuiDialogHost()};

// Opens the display and hands the connection to FLTK, which would end the process itself
// if it could not open one. The connection stays open: a server whose last client leaves
// resets, and would refuse a second connection made at that moment.
bool GuiOpenDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
}

}  // namespace

namespace {

// The name the running window manager gives itself (its _NET_SUPPORTING_WM_CHECK window's
// _NET_WM_NAME), or "" when none says. A check window that does not point at itself is
// left over from a manager that has gone.
std::string GuiWindowManagerName(Display* display) {
  auto windowProperty = [display](Window window, Atom name) -> Window {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = None;
    if (XGetWindowProperty(display, window, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success && data != nullptr) {
      if (type == XA_WINDOW && format == 32 && count == 1) value = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return value;
  };
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Window wm = windowProperty(DefaultRootWindow(display), check);
  if (wm == None) return "";
  // The manager's window may be gone by now: an error here only means "no name".
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::string name;
  if (windowProperty(wm, check) == wm) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, wm, XInternAtom(display, "_NET_WM_NAME", False), 0, 64, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success && data != nullptr) {
      if (format == 8) name.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return name;
}

}  // namespace

// What the window manager offers for a dialog frame: a frame with a caption moves, and
// only a frame with a close box can be closed. No resizing, maximizing or minimizing, as
// a Windows dialog of such a template has none of those boxes; the fixed size itself is
// the window's size range, minimum equal to maximum, which FLTK sends when it maps.
//
// Openbox 3.6 keeps a minimize box whatever the Motif hints say, and draws the maximize
// box, disabled but looking live, wherever a box between it and the caption remains; only
// a window of the toolbar type has neither. It reads the type once, when it takes the
// window on, so the type must be there before the manager can ask: the server is held
// from show() until the properties are written, and the manager's questions about the
// new window wait until they are (the atoms are looked up first, outside the hold).
void GuiShowFixedFrame(Fl_Window* window, bool closeBox) {
  Display* display = fl_display;
  Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom toolbar = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLBAR", False);
  bool onlyTypeDropsBoxes = GuiWindowManagerName(display) == "Openbox";
  XGrabServer(display);
  window->show();
  Window xid = fl_xid(window);
  if (xid == 0) {
    XUngrabServer(display);
    XFlush(display);
    return;
  }
  constexpr long kFunctions = 1, kDecorations = 2;    // the hint's flags
  constexpr long kMove = 4, kClose = 32;               // functions
  constexpr long kBorder = 2, kTitle = 8, kMenu = 16;  // decorations
  long hints[5] = {kFunctions | kDecorations, kMove | (closeBox ? kClose : 0),
                   kBorder | kTitle | (closeBox ? kMenu : 0), 0, 0};
  XChangeProperty(display, xid, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
  if (onlyTypeDropsBoxes) {
    XChangeProperty(display, xid, windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&toolbar), 1);
  }
  XUngrabServer(display);
  XFlush(display);
}

Fl_RGB_Image* GuiProgramIcon() {
  static std::vector<unsigned char> rgba;
  static std::unique_ptr<Fl_RGB_Image> image;
  if (image) return image.get();
  size_t size = 0;
  const unsigned char* dib = FindProgramIconResource(&size);
  constexpr size_t kHeader = 40, kTable = 16 * 4;
  constexpr size_t kXorStride = (kIconSize * 4 + 31) / 32 * 4, kAndStride = (kIconSize + 31) / 32 * 4;
  if (dib == nullptr || size < kHeader + kTable + (kXorStride + kAndStride) * kIconSize) return nullptr;
  const unsigned char* table = dib + kHeader;
  const unsigned char* xorRows = table + kTable;
  const unsigned char* andRows = xorRows + kXorStride * kIconSize;
  rgba.assign(kIconSize * kIconSize * 4, 0);
  for (int y = 0; y < kIconSize; ++y) {
    int row = kIconSize - 1 - y;  // rows are stored bottom-up
    for (int x = 0; x < kIconSize; ++x) {
      int index = (xorRows[row * kXorStride + x / 2] >> ((x & 1) ? 0 : 4)) & 15;
      bool clear = (andRows[row * kAndStride + x / 8] >> (7 - x % 8)) & 1;
      unsigned char* out = &rgba[(static_cast<size_t>(y) * kIconSize + x) * 4];
      out[0] = table[index * 4 + 2];
      out[1] = table[index * 4 + 1];
      out[2] = table[index * 4];
      out[3] = clear ? 0 : 255;
    }
  }
  image.reset(new Fl_RGB_Image(rgba.data(), kIconSize, kIconSize, 4));
  return image.get();
}

const UiBackend* GuiBackend() {
  static bool started = false;
  if (started) return &kGuiBackend;
  if (!GuiOpenDisplay()) {
    const char* name = getenv("DISPLAY");
    fprintf(stderr, "setup: cannot open the display \"%s\"; run it in a desktop session, "
                    "or unattended with SETUP_UI=script:<answer file>.\n", name ? name : "");
    return nullptr;
  }
  Fl::visual(FL_RGB);
  Fl::background(0xC0, 0xC0, 0xC0);
  Fl::scheme("none");
  Fl::set_labeltype(kGuiLabel, GuiLabelDraw, GuiLabelMeasure);
  int baseX = 0, baseY = 0;
  GuiFontBaseUnits(&baseX, &baseY);
  DialogSetBaseUnits(baseX, baseY);
  if (Fl_RGB_Image* icon = GuiProgramIcon()) Fl_Window::default_icon(icon);
  started = true;
  return &kGuiBackend;
}
