// mkdist preview: shows an author the main dialog of a distribution without a display. The
// distribution's own setup program (or the one mkdist build would copy) runs in a
// throwaway prefix with the script back end, which lists both product lists. Then, when an
// X server of its own can be had (Xvfb), setup runs again with its graphical back end on
// that private display and the main dialog's window is read back: the picture, every text
// and every control exactly as a player sees them. Without Xvfb (or with a setup built
// without its graphical interface) the script back end's painting is used instead: the face
// and the picture, as WM_PAINT draws them, with the controls outlined from the dialog's
// template and a bar per list entry, but no texts; mkdist says so. The lists are printed
// either way and the whole is written as a PNG.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef MKDIST_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include "platform/ui/dialog_model.h"
#include "platform/ui/dialog_template.h"
#include "tools/mkdist.h"
#include "resources/resources.h"

namespace {

constexpr int kRunSeconds = 60;  // a setup that has not painted by then is stopped
constexpr int kXvfbSeconds = 10;   // time for the private X server to start
constexpr int kWindowSeconds = 30;  // time for setup's main dialog to appear, drawn
constexpr int kListRowHeight = 13;
constexpr uint32_t kOutline = 0x404040;
constexpr uint32_t kWindow = 0xFFFFFF;
constexpr uint32_t kSelection = 0x000080;

struct ListEntry {
  int list;  // 1040 or 1041
  bool selected;
  std::string name;
};

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// A copy of the distribution that setup can run from without writing into the original:
// a symbolic link per entry, and a copy of the setup program.
bool StageDistribution(const std::string& dist, const std::string& stage, std::string* error) {
  char real[PATH_MAX];
  if (!realpath(dist.c_str(), real) || !MkdistMakeFolders(stage, error)) {
    if (error->empty()) *error = dist + ": " + strerror(errno);
    return false;
  }
  MkdistReport report;
  std::vector<std::string> names;
  if (!MkdistListFolder(real, &names, &report)) {
    *error = dist + ": cannot read the folder";
    return false;
  }
  for (const std::string& n : names) {
    if (n == "setup") continue;
    if (symlink((std::string(real) + "/" + n).c_str(), (stage + "/" + n).c_str()) != 0) {
      *error = stage + "/" + n + ": " + strerror(errno);
      return false;
    }
  }
  std::string program = MkdistIsFile(dist + "/setup") ? dist + "/setup" : MkdistFindSetupProgram("");
  std::vector<unsigned char> bytes;
  if (program.empty() || !MkdistReadFile(program, &bytes, error)) {
    if (program.empty()) *error = "the setup program was not found; put it into the distribution with mkdist build";
    return false;
  }
  if (!MkdistWriteFile(stage + "/setup", bytes, error)) return false;
  chmod((stage + "/setup").c_str(), 0755);
  return true;
}

// Runs the staged setup with the script back end; false when it could not be run or did
// not end in time.
bool RunSetup(const std::string& scratch, std::string* error) {
  pid_t child = fork();
  if (child < 0) {
    *error = std::string("cannot start setup: ") + strerror(errno);
    return false;
  }
  if (child == 0) {
    setenv("SETUP_PREFIX", (scratch + "/prefix").c_str(), 1);
    setenv("SETUP_UI", ("script:" + scratch + "/answers.txt").c_str(), 1);
    setenv("SETUP_TRANSCRIPT", (scratch + "/transcript.txt").c_str(), 1);
    unsetenv("SETUP_FAULT");
    unsetenv("SETUP_DISPLAY");  // the default display, as docs/distribution.md measures it
    execl((scratch + "/dist/setup").c_str(), "setup", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  for (int waited = 0; waited < kRunSeconds * 10; ++waited) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    usleep(100000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  *error = "setup did not finish within " + std::to_string(kRunSeconds) + " seconds";
  return false;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A private X server: Xvfb on a free display that it picks itself (-displayfd), with the
// default display's 1024 x 768. Its pid, with display set; -1 when none could be started.
pid_t StartXvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (child == 0) {
    close(fds[0]);
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  for (int waited = 0; waited < kXvfbSeconds * 10 && number.find('\n') == std::string::npos;) {
    if (poll(&ready, 1, 100) <= 0) {  // a tenth of a second passed, or a signal came
      ++waited;
      continue;
    }
    char chunk[16];
    ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;  // the server ended (or was never there) before naming its display
    number.append(chunk, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    Stop(child);
    return -1;
  }
  *display = ":" + number.substr(0, number.find('\n'));
  return child;
}

// The staged setup with its graphical back end on that display; its output goes to gui.txt.
pid_t StartGuiSetup(const std::string& scratch, const std::string& display) {
  pid_t child = fork();
  if (child != 0) return child;
  setenv("SETUP_PREFIX", (scratch + "/prefix").c_str(), 1);
  setenv("SETUP_UI", "gui", 1);
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("SETUP_TRANSCRIPT");
  unsetenv("SETUP_FAULT");
  unsetenv("SETUP_DISPLAY");
  int log = open((scratch + "/gui.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  execl((scratch + "/dist/setup").c_str(), "setup", static_cast<char*>(nullptr));
  _exit(127);
}

#ifdef MKDIST_HAVE_X11
int IgnoreXError(Display*, XErrorEvent*) { return 0; }  // a window that went away is simply not read

// The mapped top-level window of this name; 0 when there is none (yet).
Window FindTopWindow(Display* x, const char* name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    XWindowAttributes a;
    if (XFetchName(x, children[i], &title) && title != nullptr && std::strcmp(title, name) == 0 &&
        XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable) {
      found = children[i];
    }
    if (title != nullptr) XFree(title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// One colour channel of a pixel, scaled to 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  unsigned long top = mask >> shift;
  return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
}

bool ReadTopWindow(Display* x, Window window, MkdistPicture* out) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(x, window, &a) || a.width <= 0 || a.height <= 0) return false;
  XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  out->width = a.width;
  out->height = a.height;
  out->pixels.resize(static_cast<size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y) {
    for (int px = 0; px < a.width; ++px) {
      unsigned long p = XGetPixel(image, px, y);
      out->pixels[static_cast<size_t>(y) * a.width + px] = Channel(p, image->red_mask) << 16 |
                                                           Channel(p, image->green_mask) << 8 |
                                                           Channel(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return true;
}

// Waits for the main dialog's window on the display and reads it once it is drawn: two
// reads 300 ms apart that agree.
bool ReadMainDialog(const std::string& display, pid_t setup, MkdistPicture* out, std::string* why) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) {
    *why = "the private X display " + display + " could not be opened";
    return false;
  }
  XSetErrorHandler(IgnoreXError);
  const DialogTemplate* main = ResourceFindDialog(kMainDialogTemplate);
  const char* caption = main != nullptr ? main->caption : "";
  bool read = false;
  MkdistPicture last;
  for (int waited = 0; waited < kWindowSeconds * 10 && !read; ++waited) {
    usleep(100000);
    if (waitpid(setup, nullptr, WNOHANG) == setup) {
      *why = "setup ended before its window appeared";
      XCloseDisplay(x);
      return false;
    }
    Window window = FindTopWindow(x, caption);
    if (window == 0 || waited % 3 != 0) continue;
    MkdistPicture now;
    if (!ReadTopWindow(x, window, &now)) continue;
    read = !last.pixels.empty() && now.width == last.width && now.height == last.height && now.pixels == last.pixels;
    last = std::move(now);
  }
  XCloseDisplay(x);
  if (!read) {
    *why = "setup's window was not drawn within " + std::to_string(kWindowSeconds) + " seconds";
    return false;
  }
  *out = std::move(last);
  return true;
}
#endif

// The main dialog as setup's graphical back end draws it, on a private Xvfb display; false
// with the reason when that cannot be had.
bool CaptureGuiDialog(const std::string& scratch, MkdistPicture* out, std::string* why) {
#ifndef MKDIST_HAVE_X11
  (void)scratch;
  (void)out;
  *why = "this mkdist was built without X11";
  return false;
#else
  std::string display;
  pid_t xvfb = StartXvfb(&display);
  if (xvfb < 0) {
    *why = "no private X server could be started (install Xvfb, Debian package xvfb)";
    return false;
  }
  bool good = false;
  pid_t setup = StartGuiSetup(scratch, display);
  if (setup < 0) {
    *why = std::string("cannot start setup: ") + strerror(errno);
  } else {
    good = ReadMainDialog(display, setup, out, why);
    Stop(setup);
  }
  Stop(xvfb);
  std::vector<unsigned char> said;
  std::string ignored;
  if (!good && MkdistReadFile(scratch + "/gui.txt", &said, &ignored) && !said.empty()) {
    std::string text(said.begin(), said.end());
    if (text.find("no graphical interface") != std::string::npos) *why = "this setup was built without its window";
  }
  return good;
#endif
}

// The list entries of the transcript's dump lines: item <list> <index> <state> "<name>".
std::vector<ListEntry> ListEntries(const std::string& transcript, std::string* messages) {
  std::vector<ListEntry> entries;
  size_t start = 0;
  while (start < transcript.size()) {
    size_t end = transcript.find('\n', start);
    if (end == std::string::npos) end = transcript.size();
    std::string line = transcript.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 8, "message ") == 0) *messages += "  " + line + "\n";
    if (line.compare(0, 5, "item ") != 0) continue;
    ListEntry e;
    e.list = atoi(line.c_str() + 5);
    e.selected = line.find(" selected ") != std::string::npos;
    size_t quote = line.find('"');
    e.name = quote == std::string::npos ? "" : line.substr(quote + 1, line.size() - quote - 2);
    entries.push_back(e);
  }
  return entries;
}

int UnitsToPixels(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

void FillRect(MkdistPicture* p, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = std::max(0, y0); y < std::min(p->height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(p->width, x1); ++x) p->pixels[static_cast<size_t>(y) * p->width + x] = colour;
}

void Outline(MkdistPicture* p, int x0, int y0, int x1, int y1) {
  FillRect(p, x0, y0, x1, y0 + 1, kOutline);
  FillRect(p, x0, y1 - 1, x1, y1, kOutline);
  FillRect(p, x0, y0, x0 + 1, y1, kOutline);
  FillRect(p, x1 - 1, y0, x1, y1, kOutline);
}

// The controls of the main dialog's template over the painted face: frames for buttons and
// group boxes, white boxes for the edit field and the lists, a bar per list entry.
void DrawControls(MkdistPicture* p, const std::vector<ListEntry>& entries) {
  const DialogTemplate* main = ResourceFindDialog(kMainDialogTemplate);
  for (int i = 0; main && i < main->itemCount; ++i) {
    const DialogItemTemplate& item = main->items[i];
    int x0 = UnitsToPixels(item.x, kDialogBaseX, 4), y0 = UnitsToPixels(item.y, kDialogBaseY, 8);
    int x1 = x0 + UnitsToPixels(item.cx, kDialogBaseX, 4), y1 = y0 + UnitsToPixels(item.cy, kDialogBaseY, 8);
    std::string cls = item.className;
    if (cls == "STATIC") continue;
    if (cls == "EDIT" || cls == "LISTBOX") FillRect(p, x0, y0, x1, y1, kWindow);
    Outline(p, x0, y0, x1, y1);
    if (cls != "LISTBOX") continue;
    int row = 0;
    for (const ListEntry& e : entries) {
      if (e.list != item.id) continue;
      int top = y0 + 2 + row++ * kListRowHeight;
      if (top + kListRowHeight > y1) break;
      if (e.selected) FillRect(p, x0 + 1, top, x1 - 1, top + kListRowHeight, kSelection);
      int length = std::min(static_cast<int>(e.name.size()) * 5, x1 - x0 - 8);
      FillRect(p, x0 + 3, top + 5, x0 + 3 + length, top + 8, e.selected ? kWindow : kOutline);
    }
  }
}

bool Preview(const std::string& dist, const std::string& out, const std::string& scratch, std::string* error) {
  std::string bmp = scratch + "/main.bmp";
  std::vector<unsigned char> answers;
  std::string lines = "dialog " + std::to_string(kMainDialogTemplate) + "\ndump " +
                      std::to_string(kIdLicensedList) + "\ndump " + std::to_string(kIdSharewareList) +
                      "\npaint " + bmp + "\nclick 2\n";
  answers.assign(lines.begin(), lines.end());
  if (!StageDistribution(dist, scratch + "/dist", error) ||
      !MkdistWriteFile(scratch + "/answers.txt", answers, error) || !RunSetup(scratch, error)) {
    return false;
  }
  std::vector<unsigned char> transcript;
  MkdistReadFile(scratch + "/transcript.txt", &transcript, error);
  std::string messages;
  std::vector<ListEntry> entries = ListEntries(std::string(transcript.begin(), transcript.end()), &messages);
  MkdistPicture painted;
  if (!MkdistIsFile(bmp) || !MkdistReadPicture(bmp, &painted, error)) {
    *error = "setup did not show its main dialog; it said:\n" +
             (messages.empty() ? std::string(transcript.begin(), transcript.end()) : messages);
    return false;
  }
  std::string why;
  MkdistPicture shown;
  bool drawn = CaptureGuiDialog(scratch, &shown, &why);
  if (!drawn) {
    shown = std::move(painted);
    DrawControls(&shown, entries);
  }
  if (!MkdistWritePng(out, shown, error)) return false;
  for (const ListEntry& e : entries) {
    MkdistNote(std::string(e.list == kIdLicensedList ? "  licensed:  " : "  shareware: ") + e.name +
               (e.selected ? " (selected)" : ""));
  }
  if (entries.empty()) MkdistNote("  both lists are empty");
  MkdistNote("wrote " + out + ": the main dialog, " + std::to_string(shown.width) + "x" +
             std::to_string(shown.height));
  if (drawn) {
    MkdistNote("  as setup's window draws it, texts included (on a private Xvfb display of 1024x768)");
  } else {
    MkdistNote("note: " + why + ", so the preview shows no texts: the picture and the dialog face as setup "
               "paints them, the controls' frames and a bar for each list entry, at the unattended back end's "
               "dialog units (6x13 pixels)");
  }
  return true;
}

}  // namespace

int MkdistPreviewCommand(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "mkdist: preview takes a distribution folder and the PNG file to write\n"
                    "Run 'mkdist --help' for the commands.\n");
    return 2;
  }
  if (!MkdistIsFolder(argv[2])) {
    fprintf(stderr, "error: %s: not a folder\n", argv[2]);
    return 1;
  }
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mkdist-preview-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) {
    fprintf(stderr, "error: cannot make a scratch folder: %s\n", strerror(errno));
    return 1;
  }
  std::string error;
  bool good = Preview(argv[2], argv[3], name.data(), &error);
  nftw(name.data(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  if (!good) fprintf(stderr, "error: %s\n", error.c_str());
  return good ? 0 : 1;
}
