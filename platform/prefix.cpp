// The prefix: the folder that holds the drives (dosdevices symlinks) and the registry the
// program sees, like a Wine prefix. A prefix of setup's own is created with drive c: and z:
// on first use; a Wine prefix is used as Wine made it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disc_image.h"
#include "platform/host.h"
#include "platform/win32_files.h"

namespace {

std::string gPrefix;  // cached prefix path; empty until first use
bool gPrefixWine = false;         // the cached prefix is a Wine prefix
const char* gPrefixSource = "";   // what chose it
bool gPrefixFromProgram = false;  // the program's own folder lies in the prefix to use

// The nearest folder above the program file that holds dosdevices: the prefix the program
// was installed into; "" when there is none.
std::string PrefixHoldingProgram() {
  std::string folder = host::ProgramFilePath();
  while (true) {
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0) return "";
    folder.erase(slash);
    struct stat st;
    if (stat((folder + "/dosdevices").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
  }
}

bool HoldsWineRegistry(const std::string& folder) {
  struct stat st;
  return stat((folder + "/system.reg").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Mirrors the directory-tree creation of `mkdir -p`.
void MakeTree(const std::string& path) {
  std::string part;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    part = path.substr(0, pos);
    if (!part.empty()) host::SysMkdir(part, 0755);
  }
}

// Drive roots remembered while HoldDriveLetters holds them (holds nest); empty otherwise.
struct HeldDriveRoots {
  int holds = 0;
  bool known[26] = {};
  std::string roots[26];
};
HeldDriveRoots gHeldRoots;

std::string DriveRootLookUp(char letter);

std::string UserName() {
  const char* user = getenv("USER");
  if (user == nullptr || *user == 0 || strchr(user, '/') != nullptr) return "user";
  return user;
}

const char kCommonPrograms[] = "ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const char kUserProgramsTail[] = "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";

std::string HostForm(const std::string& winTail) {
  std::string out = winTail;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

void CreatePrefix(const std::string& prefix) {
  MakeTree(prefix + "/dosdevices");
  MakeTree(prefix + "/drive_c");
  std::string c = prefix + "/dosdevices/c:";
  std::string z = prefix + "/dosdevices/z:";
  struct stat st;
  if (lstat(c.c_str(), &st) != 0) host::SysSymlink("../drive_c", c);
  if (lstat(z.c_str(), &st) != 0) host::SysSymlink("/", z);
  std::string driveC = host::DriveRoot('c');
  if (driveC.empty()) return;
  MakeTree(driveC + "/" + HostForm(kCommonPrograms));
  MakeTree(driveC + "/users/" + UserName() + "/" + HostForm(kUserProgramsTail));
}

// Removes "." and "name/.." pairs without asking the file system (dosdevices/../drive_c
// becomes drive_c), so that host paths stay readable in messages and tests.
std::string PrefixLexicalClean(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

namespace host {

// The prefix, in this order: SETUP_PREFIX; WINEPREFIX; for an installed uninstall program,
// the prefix its own file lies in; ~/.wine when it is a Wine prefix;
// else setup's own under $XDG_DATA_HOME. A folder that holds system.reg is a Wine prefix:
// Wine made it, and setup leaves its layout alone.
const std::string& PrefixPath() {
  if (!gPrefix.empty()) return gPrefix;
  const char* env = getenv("SETUP_PREFIX");
  const char* wine = getenv("WINEPREFIX");
  const char* home = getenv("HOME");
  std::string prefix;
  if (env != nullptr && *env != 0) {
    prefix = env;
    gPrefixSource = "SETUP_PREFIX";
  } else if (wine != nullptr && *wine != 0) {
    prefix = wine;
    gPrefixSource = "WINEPREFIX";
  } else if (gPrefixFromProgram && !(prefix = PrefixHoldingProgram()).empty()) {
    gPrefixSource = "the program's own folder";
  } else if (home != nullptr && *home == '/' && HoldsWineRegistry(std::string(home) + "/.wine")) {
    prefix = std::string(home) + "/.wine";
    gPrefixSource = "~/.wine";
  } else {
    gPrefixSource = "";
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr && *data == '/') {
      prefix = std::string(data) + "/quenby-setup";
    } else {
      prefix = std::string(home && *home ? home : "/tmp") + "/.local/share/quenby-setup";
    }
  }
  if (prefix[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) prefix = std::string(cwd) + "/" + prefix;
  }
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  gPrefix = prefix;
  gPrefixWine = HoldsWineRegistry(gPrefix);
  if (!gPrefixWine) CreatePrefix(gPrefix);
  return gPrefix;
}

void PreferPrefixOfProgram() {
  gPrefixFromProgram = true;
  gPrefix.clear();
}

bool PrefixIsWine() {
  PrefixPath();
  return gPrefixWine;
}

std::string PrefixDescription() {
  const std::string& prefix = PrefixPath();
  std::string what = gPrefixWine ? "the Wine prefix " : "setup's own prefix ";
  std::string why = *gPrefixSource ? std::string(" (from ") + gPrefixSource + ")" : "";
  return "setup: installing into " + what + prefix + why;
}

void PrefixReset() {
  gPrefix.clear();
  // Another prefix has other drives: what a hold remembered is looked up again.
  const int holds = gHeldRoots.holds;
  gHeldRoots = HeldDriveRoots();
  gHeldRoots.holds = holds;
}

std::string DriveRoot(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return "";
  if (letter == DiscDriveLetter()) return DiscDriveRoot();
  if (gHeldRoots.holds == 0) return DriveRootLookUp(letter);
  const int i = letter - 'a';
  if (!gHeldRoots.known[i]) {
    gHeldRoots.roots[i] = DriveRootLookUp(letter);
    gHeldRoots.known[i] = true;
  }
  return gHeldRoots.roots[i];
}

}  // namespace host

namespace {

// The drive's host folder as the prefix's dosdevices entry names it now: a link's target
// (relative ones taken from dosdevices/), or a plain folder standing in for the drive; ""
// when there is none or it is not a folder.
std::string DriveRootLookUp(char letter) {
  using host::PrefixPath;
  std::string dosdevices = PrefixPath() + "/dosdevices/";
  std::string link = dosdevices + letter + ":";
  char target[PATH_MAX];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  std::string root;
  if (n > 0) {
    target[n] = 0;
    root = target[0] == '/' ? std::string(target) : PrefixLexicalClean(dosdevices + target);
  } else {
    struct stat st;
    if (stat(link.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    root = link;  // a plain folder standing in for a drive
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return root;
}

}  // namespace

// While held, DriveRoot answers from what it looked up first (two system calls less per
// path resolved); the last hold's end forgets it all.
BOOL HoldDriveLetters(BOOL hold) {
  if (hold) {
    gHeldRoots.holds += 1;
    return TRUE;
  }
  if (gHeldRoots.holds == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (--gHeldRoots.holds == 0) gHeldRoots = HeldDriveRoots();
  return TRUE;
}

namespace host {

DWORD DriveMask() {
  DWORD mask = 0;
  for (char letter = 'a'; letter <= 'z'; ++letter)
    if (!DriveRoot(letter).empty()) mask |= 1u << (letter - 'a');
  return mask;
}

void StartMenuFolders(std::string* common, std::string* user) {
  PrefixPath();
  *common = std::string("C:\\") + kCommonPrograms;
  *user = "C:\\users\\" + UserName() + "\\" + kUserProgramsTail;
}

}  // namespace host
