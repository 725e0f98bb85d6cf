// The gui back end on a real X display: the demo distribution's setup runs under Xvfb with
// the FLTK windows, is driven with xdotool as a user would (Enter presses Install, Enter
// closes the Finished dialog), and screenshots are checked: the main dialog is drawn, its
// picture shows with the transparent colour letting the dialog face through, and the
// Finished dialog appears. The screenshots stay in <build>/gui-artefacts/ as PNG files, the
// five dialogs among them: main-dialog, browse-dialog, new-folder-dialog, finished-dialog
// and message-box, and the main dialog framed by openbox (openbox-main-dialog).
// Skipped when Xvfb, xdotool or ImageMagick is missing, or the program has no gui.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef SETUP_HAVE_FLTK
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit_status.h"
#include "support/bmp_writer.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

const std::string kDemoDist = std::string(SETUP_BUILD_DIR) + "/demo/dist";
const std::string kArtefacts = std::string(SETUP_BUILD_DIR) + "/gui-artefacts";
constexpr uint32_t kFace = 0xC0C0C0;
constexpr uint32_t kMagenta = 0xFF00FF;

bool HaveTool(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs a program with extra environment entries; returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& output) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : env) {
      if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced && entry.compare(0, 9, "SETUP_UI=") != 0) envStrings.push_back(entry);
  }
  for (const std::string& extra : env) envStrings.push_back(extra);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Output of a shell command (standard output only).
std::string Capture(const std::string& command) { return RunCommand(command, Captured::kStandardOutput).output; }

// A picture as 0xRRGGBB pixels, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool ReadImage(const std::string& bmpPath, Image* image) {
  return fs::exists(bmpPath) && BmpRead24(ReadHostFile(bmpPath), &image->width, &image->height, &image->pixels);
}

class GuiXvfb : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
      if (!HaveTool(tool)) SETUP_CANNOT_RUN(tool << " is not installed");
    }
    ASSERT_TRUE(fs::exists(kDemoDist + "/SETUP.CTL")) << "build the demo first";
    // A display of our own: numbers start from the process id so that tests running at the
    // same time try different ones, and a server that dies (its number was taken) moves on.
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
      int n = 100 + (static_cast<int>(getpid()) * 7 + attempt) % 800;
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      std::string candidate = ":" + std::to_string(n);
      xvfb_ = Spawn({"Xvfb", candidate, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, {},
                    root_ + "/xvfb.txt");
      ASSERT_GT(xvfb_, 0);
      for (int i = 0; i < 100 && display_.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(xvfb_, nullptr, WNOHANG) == xvfb_) {
          xvfb_ = -1;
          break;
        }
        std::string probe = "DISPLAY=" + candidate + " xdotool getdisplaygeometry >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) display_ = candidate;
      }
    }
    if (display_.empty()) SETUP_CANNOT_RUN("Xvfb did not start: " << ReadHostFile(root_ + "/xvfb.txt"));
    fs::create_directories(kArtefacts);
    cd_ = MapDrive('d');
    fs::copy(kDemoDist, cd_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  void TearDown() override {
    for (pid_t* pid : {&setup_, &wm_, &xvfb_}) {
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
        *pid = -1;
      }
    }
    ScratchPrefix::TearDown();
  }

  std::string X(const std::string& command) { return "DISPLAY=" + display_ + " " + command; }
  std::string Log() const { return ReadHostFile(root_ + "/setup.txt"); }

  // Starts the distribution's setup on the display and waits for its main dialog, drawn;
  // sets the window id, left empty after a failure or skip.
  void StartSetup(std::string* window) {
    // Under the sanitizers the X and font libraries keep memory to the end of the process,
    // which the leak check would count against setup's exit status.
    setup_ = Spawn({cd_ + "/setup"}, {"DISPLAY=" + display_, "SETUP_PREFIX=" + root_,
                                      "SETUP_TRANSCRIPT=" + TranscriptPath(), "ASAN_OPTIONS=detect_leaks=0"},
                   root_ + "/setup.txt");
    EXPECT_GT(setup_, 0);
    *window = WaitWindow("Quenby Software setup", 30);
    if (window->empty() && Log().find("graphical interface") != std::string::npos) {
      SETUP_CANNOT_RUN("this build has no gui: " << Log());
    }
    EXPECT_FALSE(window->empty()) << "no main dialog; setup said: " << Log()
                                  << "Xvfb said: " << ReadHostFile(root_ + "/xvfb.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // painted and drawn
  }

  // Waits for setup to end; its exit status, or -1 when it is still running.
  int WaitExit() {
    for (int i = 0; i < 100 && setup_ > 0; ++i) {
      if (waitpid(setup_, &status_, WNOHANG) == setup_) setup_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (setup_ > 0) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  static size_t Count(const Image& image, uint32_t colour) {
    size_t n = 0;
    for (uint32_t p : image.pixels) n += p == colour;
    return n;
  }

  // The id of the window with this exact name, waiting up to the timeout; "" if none.
  std::string WaitWindow(const std::string& name, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      std::string id = Capture(X("xdotool search --name '^" + name + "$' 2>/dev/null"));
      if (!id.empty()) return id.substr(0, id.find('\n'));
      if (setup_ > 0 && waitpid(setup_, &status_, WNOHANG) == setup_) {
        setup_ = -1;
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  // A screenshot of the whole screen, kept as a PNG artefact and read back.
  Image Screenshot(const std::string& name) {
    std::string png = kArtefacts + "/" + name + ".png", bmp = root_ + "/" + name + ".bmp";
    EXPECT_EQ(std::system(X("import -window root '" + png + "'").c_str()), 0);
    EXPECT_EQ(std::system(("convert '" + png + "' -alpha off -type TrueColor BMP3:'" + bmp + "'").c_str()), 0);
    Image image;
    EXPECT_TRUE(ReadImage(bmp, &image)) << name;
    return image;
  }

  // Types a key into the window: the pointer moves over it, so it has the keyboard.
  void Key(const std::string& window, const std::string& key) {
    std::system(X("xdotool mousemove --window " + window + " 5 5 key " + key).c_str());
  }

  bool WaitWindowGone(const std::string& name) {
    return Capture(X("xdotool search --name '^" + name + "$' 2>/dev/null")).empty();
  }

  std::string display_;
  std::string cd_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  pid_t setup_ = -1;
  int status_ = 0;
};

TEST_F(GuiXvfb, InstallsTheDemoThroughTheWindows) {
  std::string main;
  StartSetup(&main);
  if (main.empty()) return;
  std::string log = Log();

  Image shot = Screenshot("main-dialog");
  ASSERT_GT(shot.width, 0);
  size_t face = 0, white = 0, magenta = 0;
  for (uint32_t p : shot.pixels) {
    face += p == kFace;
    white += p == 0xFFFFFF;
    magenta += p == kMagenta;
  }
  EXPECT_GT(face, 50000u) << "the dialog is drawn";
  EXPECT_GT(white, 2u * 150 * 200) << "the two lists and the folder box are drawn";
  EXPECT_EQ(magenta, 0u) << "the picture's transparent colour is never drawn";

  Image picture;
  ASSERT_TRUE(ReadImage(cd_ + "/SETUPBK.ZUB", &picture));
  int px = 0, py = 0;
  ASSERT_TRUE(BmpFindPicture(shot.pixels, shot.width, shot.height, picture.pixels, picture.width,
                             picture.height, &px, &py)) << "the picture is shown";
  size_t transparent = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (picture.At(x, y) == picture.At(0, 0)) {
        ++transparent;
        EXPECT_EQ(shot.At(px + x, py + y), kFace) << "at " << x << "," << y;
      }
  EXPECT_GT(transparent, 0u);

  Key(main, "Return");  // the folder box has the focus; Enter presses Install
  std::string finished = WaitWindow("Finished", 120);
  ASSERT_FALSE(finished.empty()) << "no Finished dialog; setup said: " << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Image done = Screenshot("finished-dialog");
  size_t doneFace = 0;
  for (uint32_t p : done.pixels) doneFace += p == kFace;
  EXPECT_GT(doneFace, 20000u) << "the Finished dialog is drawn";

  Key(finished, "Return");
  EXPECT_EQ(WaitExit(), kExitInstalled) << Log();
  EXPECT_TRUE(fs::exists(DriveC() + "/QNB")) << HostTree(DriveC());
  EXPECT_FALSE(HostTree(DriveC() + "/QNB").empty());
}

// The keyboard as on Windows: Alt+B opens the folder browser, Alt+N there the New folder
// dialog, and Escape closes each; Alt+L
// checks "All licensed products" and hides the shareware list, Escape aborts setup.
TEST_F(GuiXvfb, KeyboardDrivesTheMainDialog) {
  std::string main;
  StartSetup(&main);
  if (main.empty()) return;
  size_t whiteBefore = Count(Screenshot("keyboard-start"), 0xFFFFFF);

  Key(main, "alt+b");
  std::string browser = WaitWindow("Select the install folder", 20);
  ASSERT_FALSE(browser.empty()) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot("browse-dialog");
  Key(browser, "alt+n");
  std::string newFolder = WaitWindow("New folder", 20);
  ASSERT_FALSE(newFolder.empty()) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot("new-folder-dialog");
  Key(newFolder, "Escape");
  for (int i = 0; i < 50 && !WaitWindowGone("New folder"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Key(browser, "Escape");
  for (int i = 0; i < 50 && !WaitWindowGone("Select the install folder"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(WaitWindowGone("Select the install folder"));

  Key(main, "alt+l");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  size_t whiteAfter = Count(Screenshot("keyboard-licensed"), 0xFFFFFF);
  EXPECT_LT(whiteAfter + 40000, whiteBefore) << "the shareware list is hidden";

  Key(main, "Escape");
  EXPECT_EQ(WaitExit(), kExitCancelled) << Log();  // cancelled
  EXPECT_FALSE(fs::exists(DriveC() + "/QNB")) << "nothing installed after Abort";
}

// A message box is a window of its own with the caption and the button asked for; Enter
// presses its OK button. (No control file: start-up's message, then the end.)
TEST_F(GuiXvfb, MessageBoxWithCaptionAndButton) {
  fs::remove(cd_ + "/SETUP.CTL");
  setup_ = Spawn({cd_ + "/setup"}, {"DISPLAY=" + display_, "SETUP_PREFIX=" + root_,
                                    "SETUP_TRANSCRIPT=" + TranscriptPath(), "ASAN_OPTIONS=detect_leaks=0"},
                 root_ + "/setup.txt");
  ASSERT_GT(setup_, 0);
  std::string box = WaitWindow("Setup", 30);
  if (box.empty() && Log().find("graphical interface") != std::string::npos) SETUP_CANNOT_RUN(Log());
  ASSERT_FALSE(box.empty()) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Image shot = Screenshot("message-box");
  EXPECT_GT(Count(shot, kFace), 3000u) << "the box is drawn";
  EXPECT_LT(Count(shot, kFace), 60000u) << "a box, not a dialog";
  Key(box, "Return");
  EXPECT_EQ(WaitExit(), kExitNothingOffered) << Log();  // nothing was offered
}

}  // namespace

namespace {

constexpr uint32_t kNavy = 0x000080;  // the list selection and the progress bar

// Pixels of one colour inside a rectangle of a screenshot.
size_t CountIn(const Image& image, int x0, int y0, int w, int h, uint32_t colour) {
  size_t n = 0;
  for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x) n += image.At(x, y) == colour;
  return n;
}

// Nanoseconds that the first thread of a process, the one that reads the window's events
// and draws (setup's dialog, the X server's dispatch), has waited for a processor while
// runnable (/proc/<pid>/task/<pid>/schedstat, second field); 0 when the kernel does not say.
// Other threads do not count: setup's archive workers wait side by side, and their summed
// waits would stretch a deadline past the whole install.
int64_t RunQueueDelayNs(pid_t pid) {
  long long running = 0, waiting = 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
  FILE* stat = std::fopen(path.c_str(), "r");
  if (stat == nullptr) return 0;
  if (std::fscanf(stat, "%lld %lld", &running, &waiting) != 2) waiting = 0;
  std::fclose(stat);
  return waiting;
}

#ifdef SETUP_HAVE_FLTK
// A round trip that only a client reading its events completes: a drag-and-drop source's
// XdndEnter and XdndPosition to the window, answered with XdndStatus. Waits up to 200 ms
// plus the time setup or the X server waited for a processor; true when answered.
// A window that closed meanwhile (the install ended) makes the X server answer with an
// error, which must not end the test process: it only means no answer.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool AnswersXdndWithin200ms(const std::string& display, unsigned long target, pid_t setup, pid_t server) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [x](const char* name) { return XInternAtom(x, name, False); };
  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x, target, False, NoEventMask, &e);
  };
  const Atom status = atom("XdndStatus");
  send(atom("XdndEnter"), 5L << 24, static_cast<long>(atom("text/plain")), 0, 0);
  send(atom("XdndPosition"), 0, (200L << 16) | 300L, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
  XFlush(x);
  const auto sent = std::chrono::steady_clock::now();
  const int64_t queuedBefore = std::max(RunQueueDelayNs(setup), RunQueueDelayNs(server));
  bool answered = false;
  while (!answered) {
    auto deadline = sent + std::chrono::milliseconds(200) +
                    std::chrono::nanoseconds(std::max(RunQueueDelayNs(setup), RunQueueDelayNs(server)) - queuedBefore);
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    while (!answered && XPending(x) > 0) {
      XEvent e;
      XNextEvent(x, &e);
      answered = e.type == ClientMessage && e.xclient.message_type == status;
    }
    pollfd wait{ConnectionNumber(x), POLLIN, 0};
    if (!answered) poll(&wait, 1, 10);
  }
  send(atom("XdndLeave"), 0, 0, 0, 0);
  XDestroyWindow(x, source);
  XCloseDisplay(x);
  XSetErrorHandler(previous);
  return answered;
}
#endif

// The longest row of navy pixels inside a rectangle: the progress bar's fill.
int LongestNavyRun(const Image& image, int x0, int y0, int w, int h) {
  int best = 0;
  for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y) {
    int run = 0;
    for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x) {
      run = image.At(x, y) == kNavy ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

// While a long archive unpacks, the main dialog shows the product's progress as a bar,
// repaints after it was unmapped and mapped again (as a window manager does when it
// restores a window) and answers a drag-and-drop round trip, each within 200 ms of run
// time, and takes no input: Escape does not abort and a click
// on a list entry does not change its selection. The install then finishes in full.
TEST_F(GuiXvfb, StaysAliveAndTakesNoInputWhileInstalling) {
  // One S-kind product whose archive holds many small files, slow enough to watch.
  const std::string source = root_ + "/busy-source";
  fs::create_directories(source + "/BIG");
  WriteHostFile(source + "/SETUP.CTL", "#00000000 Busy\nS01=Big Game\nV=1.0\nF=Big Game\nZ=BIG.ZUP\n");
  constexpr int kFiles = 60000;
  for (int i = 0; i < kFiles; ++i) {
    std::string folder = source + "/BIG/D" + std::to_string(i % 40);
    if (i < 40) fs::create_directories(folder);
    WriteHostFile(folder + "/F" + std::to_string(i) + ".DAT", std::string(500, static_cast<char>('a' + i % 26)));
  }
  fs::remove_all(cd_);
  std::string build = std::string(MKDIST_BINARY) + " build '" + source + "' '" + cd_ + "' >'" + root_ + "/mkdist.txt' 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << ReadHostFile(root_ + "/mkdist.txt");
  fs::copy_file(SETUP_BINARY, cd_ + "/setup", fs::copy_options::overwrite_existing);

  std::string main;
  StartSetup(&main);
  if (main.empty()) return;
  std::string geometry = Capture(X("xdotool getwindowgeometry --shell " + main));
  auto field = [&](const std::string& name) {
    size_t at = geometry.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + name.size() + 1);
  };
  int wx = field("X"), wy = field("Y"), ww = field("WIDTH"), wh = field("HEIGHT");
  ASSERT_GT(ww, 0) << geometry;
  // Where the dialog's texts are (the upper right) and where its lists are.
  auto barRun = [&](const Image& shot) { return LongestNavyRun(shot, wx + ww * 2 / 5, wy, ww * 3 / 5, wh / 4); };
  int listX = wx + ww / 3, listY = wy + wh / 4, listW = ww / 3, listH = wh / 2;

  Key(main, "Return");
  Image busy;
  int firstRun = 0;
  for (int i = 0; i < 100 && firstRun < 5; ++i) {
    busy = Screenshot("installing");
    firstRun = barRun(busy);
  }
  ASSERT_GE(firstRun, 5) << "no progress bar while installing; setup said: " << Log();
  size_t navyInList = CountIn(busy, listX, listY, listW, listH, kNavy);
  ASSERT_GT(navyInList, 0u) << "the product's list entry is selected";

  // Input while busy: Escape and a click on the selected entry.
  int clickX = -1, clickY = -1;
  for (int y = listY; y < listY + listH && clickX < 0; ++y)
    for (int x = listX; x < listX + listW && clickX < 0; ++x)
      if (busy.At(x, y) == kNavy) {
        clickX = x + 20;
        clickY = y + 4;
      }
  Key(main, "Escape");
  std::system(X("xdotool mousemove " + std::to_string(clickX) + " " + std::to_string(clickY) + " click 1").c_str());

  // Gone from the screen and back: the window must be drawn again within 200 ms of the time
  // that setup and the X server could run. A loaded machine stretches the wait by the time
  // they waited for a processor (the kernel's run-queue delay, the longer of the two), never
  // otherwise.
  std::system(X("xdotool windowunmap --sync " + main + " windowmap --sync " + main).c_str());
  const auto mapped = std::chrono::steady_clock::now();
  const int64_t queuedBefore = std::max(RunQueueDelayNs(setup_), RunQueueDelayNs(xvfb_));
  auto deadline = mapped + std::chrono::milliseconds(200);
  for (auto now = mapped; now < deadline; now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_until(deadline);
    deadline = mapped + std::chrono::milliseconds(200) +
               std::chrono::nanoseconds(std::max(RunQueueDelayNs(setup_), RunQueueDelayNs(xvfb_)) - queuedBefore);
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mapped);
  Image back = Screenshot("installing-remapped");
  SCOPED_TRACE("looked " + std::to_string(waited.count()) + " ms after the window came back");
  size_t face = CountIn(back, wx, wy, ww, wh, kFace);
  EXPECT_GT(face, static_cast<size_t>(ww) * wh / 3) << "the dialog is drawn again";
#ifdef SETUP_HAVE_FLTK
  // Repainting alone could come from the bar's own drawing; this answer needs the window's
  // events to be read while the install runs.
  EXPECT_TRUE(AnswersXdndWithin200ms(display_, std::stoul(main), setup_, xvfb_))
      << "the window does not read its events while installing";
#endif
  ASSERT_TRUE(WaitWindowGone("Finished")) << "the install ended before it could be watched";
  EXPECT_GE(barRun(back), firstRun) << "the bar is drawn again and only grows within one product";
  EXPECT_EQ(CountIn(back, listX, listY, listW, listH, kNavy), navyInList) << "the click changed nothing";

  std::string finished = WaitWindow("Finished", 120);
  ASSERT_FALSE(finished.empty()) << "no Finished dialog; setup said: " << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Key(finished, "Return");
  EXPECT_EQ(WaitExit(), kExitInstalled) << Log();
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(DriveC() + "/QNB/Big Game")) {
    files += entry.is_regular_file() && entry.path().extension() == ".DAT";
  }
  EXPECT_EQ(files, static_cast<size_t>(kFiles)) << "the install went on to the end";
}

}  // namespace

#ifdef SETUP_HAVE_FLTK
namespace {

// How a window manager frames a client window: the actions it allows (from
// _NET_WM_ALLOWED_ACTIONS) and the boxes it shows in the title bar's right half, counted
// as the manager's mapped square subwindows there (openbox draws each box as one).
struct Frame {
  std::vector<std::string> actions;
  int rightBoxes = -1;
  bool Allows(const std::string& action) const {
    return std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_" + action) != actions.end();
  }
};

void CountBoxes(Display* x, Window frame, Window window, int titleHeight, int frameWidth, int* boxes) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    int fx = 0, fy = 0;
    Window unused = 0;
    if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
    XTranslateCoordinates(x, children[i], frame, 0, 0, &fx, &fy, &unused);
    if (a.width == a.height && a.width >= 6 && fy >= 0 && fy + a.height <= titleHeight && fx > frameWidth / 2) {
      ++*boxes;
    }
    CountBoxes(x, frame, children[i], titleHeight, frameWidth, boxes);
  }
  if (children != nullptr) XFree(children);
}

// The 32-bit items of a window's property of the given type; empty when it has none.
std::vector<long> WindowProperty(Display* x, Window window, const char* name, Atom want) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 64, False, want, &type, &format, &count, &after,
                     &data);
  std::vector<long> items;
  if (data != nullptr && format == 32) items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  if (data != nullptr) XFree(data);
  return items;
}

Frame ReadFrame(const std::string& display, Window client) {
  Frame result;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return result;
  for (long atom : WindowProperty(x, client, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
    char* name = XGetAtomName(x, static_cast<Atom>(atom));
    result.actions.push_back(name ? name : "");
    if (name) XFree(name);
  }
  const std::vector<long> extents = WindowProperty(x, client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  int titleHeight = extents.size() == 4 ? static_cast<int>(extents[2]) : 0;
  // The frame: the client's ancestor just below the root.
  Window frame = client, root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  while (XQueryTree(x, frame, &root, &parent, &children, &n)) {
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) break;
    frame = parent;
  }
  XWindowAttributes a;
  if (titleHeight > 0 && frame != client && XGetWindowAttributes(x, frame, &a)) {
    result.rightBoxes = 0;
    CountBoxes(x, frame, frame, titleHeight, a.width, &result.rightBoxes);
  }
  XCloseDisplay(x);
  return result;
}

// True once a window manager has announced itself on the display's root window.
bool WindowManagerRunning(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const bool running = WindowProperty(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1;
  XCloseDisplay(x);
  return running;
}

}  // namespace

// Under a window manager every dialog is a fixed-size frame with its caption: openbox,
// with the usual title layout (icon, caption, minimize, maximize, close), allows no
// resizing, maximizing or minimizing, and shows no box but the close box, for the main
// dialog and for the folder browser it opens. The keyboard still reaches both.
TEST_F(GuiXvfb, FixedFramesUnderOpenbox) {
  if (!HaveTool("openbox")) SETUP_CANNOT_RUN("openbox is not installed");
  const std::string config = root_ + "/openbox-rc.xml";
  WriteHostFile(config, "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                        "<theme><titleLayout>NLIMC</titleLayout></theme>\n</openbox_config>\n");
  wm_ = Spawn({"openbox", "--sm-disable", "--config-file", config}, {"DISPLAY=" + display_},
              root_ + "/openbox.txt");
  ASSERT_GT(wm_, 0);
  for (int i = 0; i < 100 && !WindowManagerRunning(display_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(WindowManagerRunning(display_)) << ReadHostFile(root_ + "/openbox.txt");

  std::string main;
  StartSetup(&main);
  if (main.empty()) return;
  Image shot = Screenshot("openbox-main-dialog");
  EXPECT_GT(Count(shot, kFace), 50000u) << "the dialog is drawn in its frame";
  auto expectFixed = [&](const std::string& window, const std::string& what) {
    Frame frame = ReadFrame(display_, std::stoul(window));
    std::string actions;
    for (const std::string& a : frame.actions) actions += a + " ";
    SCOPED_TRACE(what + " allows " + actions);
    EXPECT_TRUE(frame.Allows("MOVE"));
    for (const char* action : {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "MINIMIZE", "FULLSCREEN"}) {
      EXPECT_FALSE(frame.Allows(action)) << action;
    }
    EXPECT_EQ(frame.rightBoxes, 1) << "the title bar shows the close box alone";
  };
  expectFixed(main, "the main dialog");

  Key(main, "alt+b");
  std::string browser = WaitWindow("Select the install folder", 20);
  ASSERT_FALSE(browser.empty()) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  expectFixed(browser, "the folder browser");
  Key(browser, "Escape");
  for (int i = 0; i < 50 && !WaitWindowGone("Select the install folder"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Key(main, "Escape");
  EXPECT_EQ(WaitExit(), kExitCancelled) << Log();  // cancelled from the keyboard
}
#endif
