// mkdist preview: shows an author the main dialog of a distribution without a display. The
// distribution's own setup program (or the one mkdist build would copy) runs in a
// throwaway prefix with the script back end, which lists both product lists and paints the
// dialog (the face and the picture, as its WM_PAINT draws them) into a BMP. mkdist then
// outlines the controls from the dialog's template, marks each list entry with a bar as
// long as its name, prints the lists, and writes the whole as a PNG.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/dialog_model.h"
#include "platform/ui/dialog_template.h"
#include "tools/mkdist.h"
#include "resources/resource_ids.h"

namespace {

constexpr int kRunSeconds = 60;  // a setup that has not painted by then is stopped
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
  DrawControls(&painted, entries);
  if (!MkdistWritePng(out, painted, error)) return false;
  for (const ListEntry& e : entries) {
    MkdistNote(std::string(e.list == kIdLicensedList ? "  licensed:  " : "  shareware: ") + e.name +
               (e.selected ? " (selected)" : ""));
  }
  if (entries.empty()) MkdistNote("  both lists are empty");
  MkdistNote("wrote " + out + ": the main dialog, " + std::to_string(painted.width) + "x" +
             std::to_string(painted.height));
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
