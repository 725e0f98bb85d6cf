// The gui back end's drawing, in this process on an Xvfb display of its own: the dialogs of
// the program's templates are run through the gui dialog host, and their windows' pixels
// are read back while they are shown. Texts come out exactly as written ('@' and "&&"
// included), every template text fits its rectangle in the one dialog font, radio buttons
// show their check clearly, and each dialog is a fixed-size frame titled with its caption.
// Skipped when Xvfb or FLTK is missing, except with CI=true, where that is a failure.
#include <gtest/gtest.h>

#include "support/test_env.h"

#ifdef SETUP_HAVE_FLTK
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dialog_model.h"
#include "platform/ui/gui_backend.h"
#include "resources/resources.h"

extern char** environ;
#endif

namespace {

#ifndef SETUP_HAVE_FLTK

TEST(GuiDrawing, NeedsFltk) {
  SETUP_CANNOT_RUN("this build has no FLTK (install libfltk1.3-dev)");
}

#else

constexpr uint32_t kFace = 0xC0C0C0;

// The window's client pixels (0xRRGGBB, top row first), read from the screen.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

Pixels ReadWindow(Fl_Window* window) {
  Pixels p;
  p.width = window->w();
  p.height = window->h();
  std::vector<unsigned char> bytes(static_cast<size_t>(p.width) * p.height * 3);
  window->make_current();
  fl_read_image(bytes.data(), 0, 0, p.width, p.height);
  p.rgb.resize(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < p.rgb.size(); ++i) {
    p.rgb[i] = (uint32_t{bytes[3 * i]} << 16) | (uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
  }
  return p;
}

// The columns and rows within a rectangle whose pixels differ from the background.
struct Ink {
  int left = -1, right = -1, top = -1, bottom = -1;  // inclusive; -1: no ink
  int Width() const { return left < 0 ? 0 : right - left + 1; }
};

Ink InkIn(const Pixels& p, int x0, int y0, int w, int h, uint32_t background) {
  Ink ink;
  for (int y = std::max(0, y0); y < std::min(p.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(p.width, x0 + w); ++x) {
      if (p.At(x, y) == background) continue;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
      if (ink.top < 0 || y < ink.top) ink.top = y;
      if (y > ink.bottom) ink.bottom = y;
    }
  return ink;
}

// The text as the toolkit draws it on its own (symbols on or off, no mnemonics) into an
// offscreen picture of w x h on the background colour; the ink's extent.
Ink ToolkitInk(const std::string& text, int w, int h, uint32_t background, bool symbols) {
  Fl_Offscreen offscreen = fl_create_offscreen(w, h);
  fl_begin_offscreen(offscreen);
  fl_rectf(0, 0, w, h, static_cast<uchar>(background >> 16), static_cast<uchar>(background >> 8),
           static_cast<uchar>(background));
  fl_font(kGuiFont, kGuiFontSize);
  fl_color(FL_BLACK);
  char saved = fl_draw_shortcut;
  fl_draw_shortcut = 0;
  fl_draw(text.c_str(), 0, 0, w, h, FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE, nullptr, symbols ? 1 : 0);
  fl_draw_shortcut = saved;
  Pixels p;
  p.width = w;
  p.height = h;
  std::vector<unsigned char> bytes(static_cast<size_t>(w) * h * 3);
  fl_read_image(bytes.data(), 0, 0, w, h);
  fl_end_offscreen();
  fl_delete_offscreen(offscreen);
  p.rgb.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.rgb.size(); ++i) {
    p.rgb[i] = (uint32_t{bytes[3 * i]} << 16) | (uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
  }
  return InkIn(p, 0, 0, w, h, background);
}

pid_t gXvfb = -1;
bool gGuiStarted = false;  // the toolkit opened the display (so it must close it)
std::string gSkip;  // why the suite cannot run, or empty

// What a test does while its dialog is shown; the dialog ends after it.
std::function<void(Dialog*, Fl_Window*)> gWhileShown;
std::function<void(HWND)> gOnInit;

void WhileShown(void*) {
  Dialog* dialog = DialogActive();
  Fl_Window* window = Fl::first_window();
  if (dialog != nullptr && window != nullptr && gWhileShown) gWhileShown(dialog, window);
  if (dialog != nullptr) EndDialog(DialogHandle(dialog), 1);
}

INT_PTR TestDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return 0;
  if (gOnInit) gOnInit(dialog);
  // Shown, drawn and settled, then looked at.
  Fl::add_timeout(0.8, WhileShown);
  return 1;
}

// Runs template id through the gui dialog host; init runs inside WM_INITDIALOG, shown
// while the window is on the screen.
void RunDialog(int id, std::function<void(HWND)> init, std::function<void(Dialog*, Fl_Window*)> shown) {
  gOnInit = std::move(init);
  gWhileShown = std::move(shown);
  INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, TestDialogProc, 0);
  EXPECT_EQ(result, 1) << "template " << id;
  gOnInit = nullptr;
  gWhileShown = nullptr;
}

class GuiDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
      gSkip = "Xvfb is not installed";
      return;
    }
    // Xvfb picks a free display itself and writes its number to the pipe once it accepts
    // clients, so tests running side by side never share or race for one.
    std::string display;
    int fds[2];
    if (pipe(fds) == 0) {
      const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addclose(&actions, fds[0]);
      posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = -1;
      if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&actions);
      close(fds[1]);
      std::string number;
      struct pollfd wait = {fds[0], POLLIN, 0};
      while (pid > 0 && number.find('\n') == std::string::npos && poll(&wait, 1, 30000) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        number += c;
      }
      close(fds[0]);
      if (pid > 0 && number.find('\n') != std::string::npos) {
        display = ":" + number.substr(0, number.find('\n'));
        gXvfb = pid;
      } else if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (display.empty()) {
      gSkip = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    if (GuiBackend() == nullptr) {
      gSkip = "the gui back end did not start on " + display;
      return;
    }
    gGuiStarted = true;
    DialogHostOverride(GuiDialogHost());
  }

  static void TearDownTestSuite() {
    DialogHostOverride(nullptr);
    if (gXvfb > 0) {
      if (gGuiStarted) fl_close_display();
      kill(gXvfb, SIGTERM);
      waitpid(gXvfb, nullptr, 0);
      gXvfb = -1;
    }
  }

  void SetUp() override {
    if (gSkip.empty()) return;
    SETUP_CANNOT_RUN(gSkip);
  }
};

// '@' starts a symbol code and "&&" is a mnemonic escape for the toolkit; here both are
// characters, in a list item and in a static text as in the control file's product names.
TEST_F(GuiDrawing, AtSignsAndAmpersandsAreDrawnAsWritten) {
  const std::string name = "Mail@Home && Co";
  RunDialog(kMainDialogTemplate,
            [&](HWND dialog) {
              SendDlgItemMessageA(dialog, kIdLicensedList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
              SetDlgItemTextA(dialog, kIdProductLine, name.c_str());
            },
            [&](Dialog* d, Fl_Window* window) {
              Pixels shot = ReadWindow(window);
              Ink literal = ToolkitInk(name, 400, 20, kFace, false);
              Ink symbols = ToolkitInk(name, 400, 20, kFace, true);
              ASSERT_GT(literal.Width(), 0);
              ASSERT_GT(literal.Width(), symbols.Width() + 10) << "the oracle tells the two apart";

              const RECT& s = DialogFindControl(d, kIdProductLine)->rect;
              Ink statik = InkIn(shot, s.left, s.top, s.right - s.left, s.bottom - s.top, kFace);
              EXPECT_EQ(statik.Width(), literal.Width()) << "the product line";
              EXPECT_EQ(statik.left, s.left + literal.left) << "a static text starts at its left edge";

              const RECT& l = DialogFindControl(d, kIdLicensedList)->rect;
              // The first row of the list, inside its border, without the scroll bar.
              Ink row = InkIn(shot, l.left + 3, l.top + 3, l.right - l.left - 30, kGuiFontSize + 3, 0xFFFFFF);
              EXPECT_EQ(row.Width(), literal.Width()) << "list item";
            });
}

// Every text of every template fits its rectangle in the one font: measured, and on the
// screen (a clipped text would run into the rectangle's far edge).
TEST_F(GuiDrawing, EveryTemplateTextFitsItsRectangle) {
  int baseX = 0, baseY = 0;
  DialogBaseUnits(&baseX, &baseY);
  int fontX = 0, fontY = 0;
  GuiFontBaseUnits(&fontX, &fontY);
  EXPECT_EQ(baseX, fontX);
  EXPECT_EQ(baseY, fontY);
  for (int id : {kMainDialogTemplate, kFinishedDialogTemplate, kBrowseDialogTemplate, kNewFolderDialogTemplate}) {
    const DialogTemplate* source = ResourceFindDialog(id);
    ASSERT_NE(source, nullptr);
    RunDialog(id, nullptr, [&](Dialog* d, Fl_Window* window) {
      Pixels shot = ReadWindow(window);
      fl_font(kGuiFont, kGuiFontSize);
      for (int i = 0; i < source->itemCount; ++i) {
        const DialogItemTemplate& item = source->items[i];
        const DialogControl* c = d->controls[static_cast<size_t>(i)].get();
        std::string text = GuiText(item.text);
        if (text.empty() || text == " ") continue;
        int width = c->rect.right - c->rect.left, height = c->rect.bottom - c->rect.top;
        int tw = 0, th = 0;
        bool mnemonic = text.find('&') != std::string::npos;
        GuiMeasureText(text.c_str(), &tw, &th, mnemonic);
        std::string where = "template " + std::to_string(id) + " \"" + text + "\"";
        switch (c->kind) {
          case ControlKind::Static: {
            EXPECT_LE(tw, width) << where;
            EXPECT_LE(th, height) << where;
            Ink ink = InkIn(shot, c->rect.left, c->rect.top, width, height, kFace);
            EXPECT_GT(ink.Width(), 0) << where;
            bool right = (c->style & 3u) == SS_RIGHT;
            if (right) {
              EXPECT_GT(ink.left, c->rect.left) << where << " reaches its left edge";
            } else {
              EXPECT_LT(ink.right, c->rect.right - 1) << where << " reaches its right edge";
            }
            EXPECT_GE(ink.bottom - ink.top + 1, kGuiFontSize * 2 / 3) << where << " is drawn smaller";
            break;
          }
          case ControlKind::RadioButton:
          case ControlKind::CheckBox:
            EXPECT_LE(tw + kGuiFontSize + 2 + 4, width) << where;
            EXPECT_LE(th, height + 1) << where;
            break;
          case ControlKind::PushButton:
          case ControlKind::GroupBox:
            EXPECT_LE(tw + 6, width) << where;
            break;
          default:
            break;
        }
      }
    });
  }
}

// The checked radio button carries a solid dot as wide as a third of the font; the others
// none. Each dialog window keeps its size (minimum = maximum) and is titled with its caption.
TEST_F(GuiDrawing, RadioChecksAreClearAndFramesAreFixed) {
  RunDialog(kMainDialogTemplate,
            [](HWND dialog) { CheckRadioButton(dialog, kIdAllSelected, kIdAllShareware, kIdAllSelected); },
            [](Dialog* d, Fl_Window* window) {
              Pixels shot = ReadWindow(window);
              for (int id : {kIdAllSelected, kIdAllLicensed, kIdAllShareware}) {
                const RECT& r = DialogFindControl(d, id)->rect;
                int h = r.bottom - r.top;
                size_t black = 0;
                for (int y = r.top; y < r.bottom; ++y)
                  for (int x = r.left; x < r.left + h; ++x) black += shot.At(x, y) == 0;
                if (id == kIdAllSelected) {
                  EXPECT_GE(black, static_cast<size_t>(kGuiFontSize * kGuiFontSize / 6)) << "the chosen dot";
                } else {
                  EXPECT_EQ(black, 0u) << id << " is not chosen";
                }
                Ink mark = InkIn(shot, r.left, r.top, h, h, kFace);
                EXPECT_GE(mark.Width(), kGuiFontSize) << id << ": the circle is as tall as the text";
              }
              XSizeHints hints = {};
              long supplied = 0;
              ASSERT_NE(XGetWMNormalHints(fl_display, fl_xid(window), &hints, &supplied), 0);
              EXPECT_TRUE(hints.flags & PMinSize);
              EXPECT_TRUE(hints.flags & PMaxSize);
              EXPECT_EQ(hints.min_width, window->w());
              EXPECT_EQ(hints.max_width, window->w());
              EXPECT_EQ(hints.min_height, window->h());
              EXPECT_EQ(hints.max_height, window->h());
              char* name = nullptr;
              ASSERT_NE(XFetchName(fl_display, fl_xid(window), &name), 0);
              EXPECT_STREQ(name, "Quenby Software setup");
              XFree(name);
            });
}

#endif  // SETUP_HAVE_FLTK

}  // namespace
