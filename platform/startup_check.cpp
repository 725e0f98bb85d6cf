// The start-up check: before the program runs, the prefix and the drives it needs must be
// usable and the program's own folder (or the distribution folder given instead) must have
// a Windows name. Otherwise the program would
// only see a missing control file and blame it; here the cause is said in one sentence on
// standard error that names the path and the system's reason.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/disc_image.h"
#include "platform/host.h"

namespace {

bool StartupRefuse(const std::string& sentence) {
  fprintf(stderr, "setup: %s\n", sentence.c_str());
  return false;
}

// A drive link of a new prefix (c: or z:) must be there and lead to a folder.
bool StartupCheckDrive(const std::string& prefix, char letter, const char* usual) {
  const std::string link = prefix + "/dosdevices/" + letter + ":";
  struct stat st;
  if (lstat(link.c_str(), &st) != 0)
    return StartupRefuse("the prefix " + prefix + " has no drive " + letter + ": (" + link + ": " + strerror(errno) +
                         "); restore it with: ln -s " + usual + " '" + link + "'");
  if (stat(link.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const int err = errno;
    char target[PATH_MAX];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
    return StartupRefuse("the drive link " + link + " is broken: it points at " + to + " (" +
                         (S_ISDIR(st.st_mode) || err != 0 ? strerror(err) : "not a folder") + ")");
  }
  return true;
}

}  // namespace

namespace host {

namespace {
std::string gProgramFile;  // "<distribution folder>/setup", or "" for the program's own path
}  // namespace

bool UseDistributionFolder(const char* folder) {
  bool image = false;
  if (!UseDiscImage(folder, &image, &gProgramFile)) return false;
  if (image) return true;
  struct stat st;
  if (stat(folder, &st) != 0)
    return StartupRefuse(std::string("the distribution folder ") + folder + " cannot be used: " + strerror(errno));
  if (!S_ISDIR(st.st_mode))
    return StartupRefuse(std::string("the distribution folder ") + folder +
                         " cannot be used: it is not a folder, nor an ISO 9660 image or a .cue sheet (give the "
                         "folder that holds SETUP.CTL, or a disc image)");
  char real[PATH_MAX];
  if (realpath(folder, real) == nullptr)
    return StartupRefuse(std::string("the distribution folder ") + folder + " cannot be used: " + strerror(errno));
  gProgramFile = std::string(real) + (std::strcmp(real, "/") == 0 ? "setup" : "/setup");
  return true;
}

std::string ProgramFilePath() {
  if (!gProgramFile.empty()) return gProgramFile;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  return std::string(exe, static_cast<size_t>(n));
}

bool StartupCheck() {
  const std::string& prefix = PrefixPath();
  struct stat st;
  if (stat(prefix.c_str(), &st) != 0)
    return StartupRefuse("the prefix " + prefix + " cannot be made or read: " + strerror(errno));
  if (!S_ISDIR(st.st_mode)) return StartupRefuse("the prefix " + prefix + " cannot be used: it is not a folder");
  if (access(prefix.c_str(), R_OK | W_OK | X_OK) != 0)
    return StartupRefuse("the prefix " + prefix + " cannot be read and written: " + strerror(errno));
  const std::string dosdevices = prefix + "/dosdevices";
  if (stat(dosdevices.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return StartupRefuse("the prefix " + prefix + " has no drive folder " + dosdevices + ": " +
                         (errno != 0 ? strerror(errno) : "not a folder"));
  if (!StartupCheckDrive(prefix, 'c', "../drive_c") || !StartupCheckDrive(prefix, 'z', "/")) return false;
  const std::string exe = ProgramFilePath();
  if (exe.empty()) return true;  // the program then sees no module path, as the platform reports it
  std::string folder(exe);
  folder = folder.substr(0, folder.rfind('/') + 1);
  std::string ansi;
  if (!Utf8ToAnsi(folder, &ansi))
    return StartupRefuse("the distribution folder " + folder +
                         " has characters that the Windows code page 1252 cannot write; copy the distribution "
                         "to a folder with a plain-Latin name (for example /tmp/dist) and run setup from there");
  std::string win;
  if (!WindowsPathFromHost(exe, &win))
    return StartupRefuse("setup's folder " + folder + " lies on no drive of the prefix " + prefix +
                         "; map a drive to it (z: maps / in a new prefix: ln -s / '" + dosdevices + "/z:')");
  return true;
}

}  // namespace host
