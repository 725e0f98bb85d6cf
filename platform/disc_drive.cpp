// The image drive: a disc image given as the distribution becomes a read-only drive of the
// prefix for the run (the first letter from D: on that the prefix does not use; nothing is
// written to the prefix for it). Its host folder is the image file's own path, so host paths
// below it ("/games/quarry.iso/SETUP.CTL") can never be opened on the host by mistake: the
// host sees a file there, not a folder. The Sys* calls send such paths here.
//
// Names are found as on a CD under Windows: without regard to case, without the ISO version
// suffix. A file opened on the image is a window onto the image file: its own descriptor of
// the image file, read at the file's extent, so archives are read in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/disc_image.h"
#include "platform/host.h"

namespace {

constexpr dev_t kDiscDevice = static_cast<dev_t>(-2);  // the device number image entries report

struct DiscDrive {
  bool active = false;
  host::DiscImage image;
  std::vector<std::string> folded;  // the entries' names, case-folded
  std::string root;                 // the image's real path: the drive's host folder
  int fd = -1;                      // the image's data file, read by every window
  char letter = 0;                  // chosen on first use
};
DiscDrive gDisc;

// A file of the image opened for reading: the entry and the read position.
struct DiscWindow {
  uint32_t entry = 0;
  uint64_t position = 0;
};
// The open windows. The archive engine's workers open, read and close windows side by side,
// so the table is guarded: opening and closing change it under the writer's lock, lookups
// take the reader's. A window's own position is touched only by the thread that reads it.
// gWindowCount lets a plain host descriptor pass without the lock while no window is open.
std::unordered_map<int, DiscWindow> gWindows;
std::shared_mutex gWindowsLock;
std::atomic<size_t> gWindowCount{0};

DiscWindow& WindowOf(int fd) {
  std::shared_lock<std::shared_mutex> hold(gWindowsLock);
  return gWindows.at(fd);  // references into the map survive other entries' inserts and erases
}

bool DiscRefuseStart(const std::string& sentence) {
  fprintf(stderr, "setup: %s\n", sentence.c_str());
  return false;
}

// The child of folder `at` named `name` (exactly, or else without regard to case), or -1.
long DiscChild(uint32_t at, const std::string& name) {
  const std::vector<uint32_t>& children = gDisc.image.entries[at].children;
  for (uint32_t child : children)
    if (gDisc.image.entries[child].name == name) return child;
  const std::string folded = host::FoldName(name);
  for (uint32_t child : children)
    if (gDisc.folded[child] == folded) return child;
  return -1;
}

// The entry at a path inside the image ("/A/b.txt", "" for the root), or -1 with errno set.
long DiscFindInside(const std::string& inside) {
  uint32_t at = 0;
  size_t start = 0;
  while (start < inside.size()) {
    size_t end = inside.find('/', start);
    if (end == std::string::npos) end = inside.size();
    const std::string part = inside.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (!gDisc.image.entries[at].folder) {
      errno = ENOTDIR;
      return -1;
    }
    const long child = DiscChild(at, part);
    if (child < 0) {
      errno = ENOENT;
      return -1;
    }
    at = static_cast<uint32_t>(child);
  }
  return at;
}

long DiscFind(const std::string& hostPath) {
  if (!host::DiscHolds(hostPath)) {
    errno = ENOENT;
    return -1;
  }
  return DiscFindInside(hostPath.substr(gDisc.root.size()));
}

void DiscFillStat(uint32_t index, struct stat* st) {
  const host::DiscEntry& entry = gDisc.image.entries[index];
  std::memset(st, 0, sizeof *st);
  st->st_dev = kDiscDevice;
  st->st_ino = index + 1;
  st->st_mode = entry.folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
  st->st_nlink = 1;
  st->st_size = entry.folder ? host::kDiscSectorSize : entry.size;
  st->st_blksize = host::kDiscSectorSize;
  st->st_blocks = (entry.size + 511) / 512;
  st->st_atim.tv_sec = st->st_mtim.tv_sec = st->st_ctim.tv_sec = static_cast<time_t>(entry.time);
}

// The image path and the folder inside it that an argument names: "game.iso" or
// "game.iso:/FOLDER". False when no part of it is an existing file.
bool DiscSplitArgument(const std::string& argument, std::string* image, std::string* folder) {
  struct stat st;
  if (stat(argument.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    *image = argument;
    folder->clear();
    return true;
  }
  for (size_t at = argument.rfind(":/"); at != std::string::npos && at > 0; at = argument.rfind(":/", at - 1)) {
    if (stat(argument.substr(0, at).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      *image = argument.substr(0, at);
      *folder = argument.substr(at + 1);
      return true;
    }
    if (at == 0) break;
  }
  return false;
}

bool DiscHasImageName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext == "iso" || ext == "cue" || ext == "bin" || ext == "img";
}

std::string DiscPathOf(uint32_t index) {
  // Parents are not stored; the walk from the root finds the path of a folder index.
  std::vector<std::pair<uint32_t, std::string>> stack{{0, ""}};
  while (!stack.empty()) {
    auto [at, path] = stack.back();
    stack.pop_back();
    if (at == index) return path.empty() ? "/" : path;
    for (uint32_t child : gDisc.image.entries[at].children)
      if (gDisc.image.entries[child].folder) stack.push_back({child, path + "/" + gDisc.image.entries[child].name});
  }
  return "/";
}

// The folder of the image that holds SETUP.CTL: the root when it does, else the one folder
// that does. Several: one sentence naming them. None: the root (setup then says that the
// control file is missing, as for a folder without one).
bool DiscChooseFolder(const std::string& argument, std::string* folder) {
  if (DiscChild(0, "SETUP.CTL") >= 0) {
    *folder = "";
    return true;
  }
  std::vector<std::string> holders;
  for (uint32_t i = 0; i < gDisc.image.entries.size(); ++i) {
    if (!gDisc.image.entries[i].folder) continue;
    const long ctl = DiscChild(i, "SETUP.CTL");
    if (ctl >= 0 && !gDisc.image.entries[ctl].folder) holders.push_back(DiscPathOf(i));
  }
  if (holders.size() > 1) {
    std::string list;
    for (size_t i = 0; i < holders.size() && i < 5; ++i) list += (i ? ", " : "") + holders[i];
    if (holders.size() > 5) list += ", ...";
    return DiscRefuseStart("the disc image " + argument + " holds SETUP.CTL in several folders (" + list +
                           "); name the one to install from, for example: setup '" + argument + ":" + holders[0] +
                           "'");
  }
  *folder = holders.empty() ? "" : holders[0];
  return true;
}

}  // namespace

namespace host {

bool UseDiscImage(const char* argument, bool* handled, std::string* programFile) {
  *handled = false;
  std::string imagePath, folder;
  if (!DiscSplitArgument(argument, &imagePath, &folder)) return true;
  if (folder.empty() && !DiscHasImageName(imagePath) && !DiscLooksLikeImage(imagePath)) return true;
  *handled = true;
  char real[PATH_MAX];
  if (realpath(imagePath.c_str(), real) == nullptr)
    return DiscRefuseStart("the disc image " + imagePath + " cannot be used: " + strerror(errno));
  std::string problem;
  if (!DiscImageRead(imagePath, &gDisc.image, &problem))
    return DiscRefuseStart("the disc image " + imagePath + " cannot be used: " + problem);
  gDisc.folded.clear();
  for (const DiscEntry& entry : gDisc.image.entries) gDisc.folded.push_back(FoldName(entry.name));
  gDisc.root = real;
  gDisc.fd = SysOpen(gDisc.image.dataPath, O_RDONLY);
  if (gDisc.fd < 0)
    return DiscRefuseStart("the disc image " + imagePath + " cannot be used: " + strerror(errno));
  gDisc.active = true;
  if (!folder.empty()) {
    const long at = DiscFindInside(folder);
    if (at < 0 || !gDisc.image.entries[at].folder)
      return DiscRefuseStart("the disc image " + imagePath + " has no folder " + folder);
    folder = DiscPathOf(static_cast<uint32_t>(at));
    if (folder == "/") folder.clear();
  } else if (!DiscChooseFolder(imagePath, &folder)) {
    return false;
  }
  *programFile = gDisc.root + folder + "/setup";
  return true;
}

const std::string& DiscDriveRoot() {
  static const std::string none;
  return gDisc.active ? gDisc.root : none;
}

char DiscDriveLetter() {
  if (!gDisc.active) return 0;
  if (gDisc.letter == 0) {
    const std::string dosdevices = PrefixPath() + "/dosdevices/";
    struct stat st;
    for (char letter = 'd'; letter < 'z' && gDisc.letter == 0; ++letter)
      if (lstat((dosdevices + letter + ":").c_str(), &st) != 0) gDisc.letter = letter;
  }
  return gDisc.letter;
}

std::string DiscVolumeLabel() { return gDisc.active ? gDisc.image.volumeId : std::string(); }

bool DiscHolds(const std::string& hostPath) {
  if (!gDisc.active || hostPath.compare(0, gDisc.root.size(), gDisc.root) != 0) return false;
  return hostPath.size() == gDisc.root.size() || hostPath[gDisc.root.size()] == '/';
}

bool DiscListFolder(const std::string& hostPath, std::vector<std::string>* names) {
  const long at = DiscFind(hostPath);
  if (at < 0) return false;
  if (!gDisc.image.entries[at].folder) {
    errno = ENOTDIR;
    return false;
  }
  names->clear();
  for (uint32_t child : gDisc.image.entries[at].children) names->push_back(gDisc.image.entries[child].name);
  return true;
}

int DiscStat(const std::string& hostPath, struct stat* st) {
  const long at = DiscFind(hostPath);
  if (at < 0) return -1;
  DiscFillStat(static_cast<uint32_t>(at), st);
  return 0;
}

int DiscOpen(const std::string& hostPath, int flags) {
  const long at = DiscFind(hostPath);
  if (at < 0) return -1;
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC))) {
    errno = EROFS;
    return -1;
  }
  if (gDisc.image.entries[at].folder) {
    errno = EISDIR;
    return -1;
  }
  const int fd = fcntl(gDisc.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  std::unique_lock<std::shared_mutex> hold(gWindowsLock);
  gWindows[fd] = DiscWindow{static_cast<uint32_t>(at), 0};
  gWindowCount.store(gWindows.size());
  return fd;
}

bool DiscIsWindow(int fd) {
  if (gWindowCount.load() == 0) return false;
  std::shared_lock<std::shared_mutex> hold(gWindowsLock);
  return gWindows.count(fd) != 0;
}

long DiscWindowRead(int fd, void* buffer, size_t count) {
  DiscWindow& window = WindowOf(fd);
  const DiscEntry& entry = gDisc.image.entries[window.entry];
  const long n = DiscReadFileBytes(gDisc.image, fd, entry.lsn, entry.size, window.position, buffer, count);
  if (n > 0) window.position += static_cast<uint64_t>(n);
  return n;
}

int64_t DiscWindowSeek(int fd, int64_t offset, int whence) {
  DiscWindow& window = WindowOf(fd);
  const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(window.position)
                       : whence == SEEK_END ? static_cast<int64_t>(gDisc.image.entries[window.entry].size)
                                            : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    errno = EINVAL;
    return -1;
  }
  window.position = static_cast<uint64_t>(base + offset);
  return base + offset;
}

int DiscWindowStat(int fd, struct stat* st) {
  DiscFillStat(WindowOf(fd).entry, st);
  return 0;
}

int DiscWindowClose(int fd) {
  {
    std::unique_lock<std::shared_mutex> hold(gWindowsLock);
    gWindows.erase(fd);
    gWindowCount.store(gWindows.size());
  }
  return close(fd);
}

}  // namespace host
