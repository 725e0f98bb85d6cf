// mkdist's host file helpers: whole-file reads and atomic writes, folders, and the
// case-insensitive lookup of a Windows-style name that setup would make on this host.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/mkdist.h"

namespace {

// Reads errno at the moment of the call, so it has to run before fclose, unlink or another library
// call can overwrite the cause.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

// ASCII case folding: the tool's names are ASCII in practice; others compare exactly.
bool SameNameIgnoringCase(const char* a, const std::string& b) {
  return strcasecmp(a, b.c_str()) == 0;
}

}  // namespace

// Gives bare entry names, hidden ones included, sorted by byte value so that the order does not
// depend on the host's file system.
bool MkdistListFolder(const std::string& folder, std::vector<std::string>* names, MkdistReport* report) {
  names->clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    MkdistError(report, ErrnoText("cannot read folder", folder));
    return false;
  }
  while (struct dirent* e = readdir(dir)) {
    // A caller that recurses would revisit the same folder through "." and climb through "..", and
    // an empty folder would look occupied.
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

// Reads chunk by chunk until fread returns 0, so the size need not be known. On false, bytes may
// still hold what was read before the failure; an empty file gives true and no bytes.
bool MkdistReadFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
  bytes->clear();
  FILE* in = fopen(path.c_str(), "rbe");
  if (in == nullptr) {
    *error = ErrnoText("cannot open", path);
    return false;
  }
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  const bool failed = ferror(in) != 0;
  if (failed) *error = ErrnoText("cannot read", path);
  fclose(in);
  return !failed;
}

bool MkdistWriteFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     std::string* error) {
  // The temporary file lies beside path because rename cannot cross file systems. Until that
  // rename succeeds, path keeps its old content.
  std::string temp = path + ".mkdist-tmp";
  FILE* out = fopen(temp.c_str(), "wbe");
  if (out == nullptr) {
    *error = ErrnoText("cannot create", temp);
    return false;
  }
  const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fflush hands stdio's buffer to the kernel first, since the fsync below covers only data the
  // kernel already has.
  if (!written || fflush(out) != 0) {
    *error = ErrnoText("cannot write", temp);
    fclose(out);
    unlink(temp.c_str());
    return false;
  }
  const bool synced = fsync(fileno(out)) == 0;
  if (!synced) *error = ErrnoText("cannot write", temp);
  // fclose stands first in the condition so that the stream is closed even when fsync failed; the
  // message from fsync is then kept.
  if (fclose(out) != 0 || !synced) {
    if (synced) *error = ErrnoText("cannot write", temp);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = ErrnoText("cannot rename over", path);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool MkdistIsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MkdistIsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Parents are made first: "a/b/c" makes a, then a/b, then a/b/c. An empty path counts as present.
bool MkdistMakeFolders(const std::string& path, std::string* error) {
  if (path.empty() || MkdistIsFolder(path)) return true;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (!MkdistMakeFolders(path.substr(0, slash), error)) return false;
  }
  // EEXIST is no failure: for "a/" the recursion makes "a", and this mkdir then finds it there.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = ErrnoText("cannot create folder", path);
    return false;
  }
  return true;
}

// Resolves one path part at a time below base and returns the host's own spelling, or "" when a
// part is missing. Leading, doubled and trailing separators are skipped, so an empty name returns
// base itself.
std::string MkdistFindEntry(const std::string& base, const std::string& windowsName) {
  std::string current = base;
  size_t start = 0;
  // After the last part start becomes size + 1, which ends the loop: "GAME\a.dat" has 10
  // characters, so start goes 0, 5, 11.
  while (start <= windowsName.size()) {
    size_t end = windowsName.find_first_of("\\/", start);
    if (end == std::string::npos) end = windowsName.size();
    std::string part = windowsName.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return "";  // names in a distribution never climb out of it
    DIR* dir = opendir(current.c_str());
    if (!dir) return "";
    std::string found;
    while (struct dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, part.c_str()) == 0) {
        found = entry->d_name;
        break;
      }
      // Keeps the first match that differs only in case but reads on, because an exact match later
      // in the folder wins.
      if (found.empty() && SameNameIgnoringCase(entry->d_name, part)) found = entry->d_name;
    }
    closedir(dir);
    if (found.empty()) return "";
    current += "/" + found;
  }
  return current;
}
