// Windows paths on the host: parsing against the Windows current folder, resolution through
// the prefix's drives with case-insensitive lookup of each component, and the mapping of a
// host path back to a drive. ".." never climbs above a drive's root.
//
// Resolution costs time linear in a path's depth: every entry found is remembered in a tree
// of resolved names (one node per folder entry, children by the name asked for), so a path
// whose folders were seen before is walked in memory, and only its new components are looked
// up on the host. The platform's own creations and removals keep the tree right
// (NoteDirectoryChanged); a missing component ends the lookups, since nothing below it exists.
//
// Below a fenced folder (FenceFolderLinks) no path passes through a symbolic link: the
// resolution fails as for a missing folder, so nothing is read or written on the far side.
//
// While folder listings are held (HoldFolderListings), a listing read or checked during the
// hold answers for the last component of a path without asking the host whether the folder
// changed, and the platform's own creations and removals update it in memory: creating a
// file in a folder whose listing is known then costs no lookup at all. Components that a
// path passes through are still checked on the host as before, so the fence sees every link.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/disc_image.h"
#include "platform/host.h"
#include "platform/win32.h"

namespace {

// One entry of a folder listing: its host name, and whether it is a symbolic link (as the
// folder read told it, or as the platform made it; unknown when neither could tell).
enum class EntryKind : signed char { kUnknown, kLink, kOther };
struct ListedEntry {
  std::string name;
  EntryKind kind;
};

// Folded name -> actual host entry of one folder, valid while the folder's change time is
// the one recorded, or, while listings are held, for the rest of the hold it was read or
// checked in (heldIn).
struct FolderListing {
  struct timespec mtime;
  unsigned heldIn = 0;
  std::unordered_map<std::string, ListedEntry> names;
};
std::unordered_map<std::string, FolderListing> gListings;
constexpr size_t kListingCacheLimit = 256;  // folders remembered at most

unsigned gListingHolds = 0;       // nested holds of HoldFolderListings
unsigned gListingGeneration = 0;  // counts the outermost holds; a listing trusts only its own

std::string gCurrentFolder;  // Windows current folder; empty until first use

// One resolved entry: its host path and whether it is a symbolic link. Children are keyed by
// the name exactly as asked for (the same entry asked in two cases has two nodes, since the
// host may hold both names).
struct ResolvedNode {
  ResolvedNode* parent = nullptr;  // null for a drive root
  std::string key;                 // the name this node is found by in its parent
  std::string hostPath;
  bool isLink = false;
  std::unordered_map<std::string, std::unique_ptr<ResolvedNode>> children;
};
std::unordered_map<std::string, std::unique_ptr<ResolvedNode>> gResolvedRoots;  // by drive root
// Host path -> the nodes that stand for it, so a removal on the host drops them.
std::unordered_multimap<std::string, ResolvedNode*> gNodesByHostPath;
size_t gResolvedCount = 0;
constexpr size_t kResolvedLimit = 200000;  // nodes remembered at most; then the tree starts anew

// Fenced folders, as a drive letter and folded components.
std::vector<std::vector<std::string>> gFences;

bool IsInvalidNameByte(unsigned char c, bool wildcards) {
  if (c < 32) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|':
      return true;
    case '*': case '?':
      return !wildcards;
    default:
      return false;
  }
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool ListingHeld(const FolderListing& listing) {
  return gListingHolds > 0 && listing.heldIn == gListingGeneration;
}

EntryKind KindOfType(unsigned char type) {
  return type == DT_LNK ? EntryKind::kLink : type == DT_UNKNOWN ? EntryKind::kUnknown : EntryKind::kOther;
}

FolderListing* ListingFor(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  const unsigned heldIn = gListingHolds > 0 ? gListingGeneration : 0;
  auto it = gListings.find(folder);
  if (it != gListings.end() && SameTime(it->second.mtime, st.st_mtim)) {
    it->second.heldIn = heldIn;
    return &it->second;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  if (gListings.size() >= kListingCacheLimit) gListings.clear();
  FolderListing& listing = gListings[folder];
  listing.mtime = st.st_mtim;
  listing.heldIn = heldIn;
  listing.names.clear();
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names.emplace(host::FoldName(name), ListedEntry{name, KindOfType(entry->d_type)});
  }
  closedir(dir);
  return &listing;
}

bool IsLinkOnHost(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The entry a held listing of folder gives for utf8 (true), or that it has none (false).
// An entry listed in another case yields to one of the exact name, as on the host.
bool LookupHeldListing(const std::string& folder, const FolderListing& listing, const std::string& utf8,
                       std::string* name, bool* isLink) {
  auto it = listing.names.find(host::FoldName(utf8));
  if (it == listing.names.end()) return false;
  const ListedEntry& entry = it->second;
  if (entry.name != utf8) {
    struct stat st;
    if (lstat((folder + "/" + utf8).c_str(), &st) == 0) {
      *isLink = S_ISLNK(st.st_mode);
      return true;
    }
  }
  *name = entry.name;
  *isLink = entry.kind == EntryKind::kUnknown ? IsLinkOnHost(folder + "/" + entry.name) : entry.kind == EntryKind::kLink;
  return true;
}

// The host name of component `utf8` inside host folder `folder`: the existing entry that
// matches without regard to case (true, with *isLink), or the name as given (false). The
// last component of a path is answered by a held listing of its folder when there is one.
bool LookupComponent(const std::string& folder, const std::string& utf8, bool last, std::string* name,
                     bool* isLink) {
  *name = utf8;
  if (last && gListingHolds > 0) {
    auto held = gListings.find(folder.empty() ? "/" : folder);
    if (held != gListings.end() && ListingHeld(held->second)) {
      return LookupHeldListing(folder, held->second, utf8, name, isLink);
    }
  }
  std::string exact = folder + "/" + utf8;
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) {
    *isLink = S_ISLNK(st.st_mode);
    return true;
  }
  FolderListing* listing = ListingFor(folder.empty() ? "/" : folder);
  if (listing == nullptr) return false;
  auto it = listing->names.find(host::FoldName(utf8));
  if (it == listing->names.end()) return false;
  *name = it->second.name;
  *isLink = IsLinkOnHost(folder + "/" + *name);
  return true;
}

void ForgetNode(ResolvedNode* node) {
  auto range = gNodesByHostPath.equal_range(node->hostPath);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == node) {
      gNodesByHostPath.erase(it);
      break;
    }
  }
  for (auto& child : node->children) ForgetNode(child.second.get());
  --gResolvedCount;
}

void ForgetAllResolved() {
  gResolvedRoots.clear();
  gNodesByHostPath.clear();
  gResolvedCount = 0;
}

// The root node of a drive whose host folder is root.
ResolvedNode* ResolvedRoot(const std::string& root) {
  auto& slot = gResolvedRoots[root];
  if (!slot) {
    slot.reset(new ResolvedNode);
    slot->hostPath = root;
  }
  return slot.get();
}

// How many leading components of path lie at or above the deepest fence that contains it;
// 0 when no fence contains it (links are then followed everywhere).
size_t FencedDepth(const host::WinPath& path) {
  size_t deepest = 0;
  for (const std::vector<std::string>& fence : gFences) {
    if (fence.empty() || fence[0][0] != path.drive || fence.size() - 1 > path.parts.size()) continue;
    bool inside = true;
    for (size_t i = 1; i < fence.size() && inside; ++i) inside = host::FoldName(host::AnsiToUtf8(path.parts[i - 1])) == fence[i];
    if (inside) deepest = std::max(deepest, fence.size());
  }
  return deepest;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return "";
  return buffer;
}

}  // namespace

namespace host {

std::string WinPath::Text() const {
  std::string out;
  out.push_back(drive);
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('\\');
    out += parts[i];
  }
  return out;
}

std::string FoldName(const std::string& utf8) {
  std::string out = utf8;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char t = static_cast<unsigned char>(out[i + 1]);
      if (t >= 0x80 && t <= 0x9E && t != 0x97) out[i + 1] = static_cast<char>(t + 0x20);
      ++i;
    } else if (c == 0xC5 && i + 1 < out.size()) {
      unsigned char t = static_cast<unsigned char>(out[i + 1]);
      if (t == 0xA0 || t == 0x92 || t == 0xBD) out[i + 1] = static_cast<char>(t + 1);
      if (t == 0xB8) { out[i] = static_cast<char>(0xC3); out[i + 1] = static_cast<char>(0xBF); }
      ++i;
    }
  }
  return out;
}

const std::string& CurrentFolder() {
  if (gCurrentFolder.empty()) {
    char cwd[PATH_MAX];
    std::string win;
    if (getcwd(cwd, sizeof cwd) != nullptr && WindowsPathFromHost(cwd, &win)) {
      gCurrentFolder = win;
    } else {
      gCurrentFolder = "C:\\";
    }
  }
  return gCurrentFolder;
}

void SetCurrentFolder(const std::string& winPath) { gCurrentFolder = winPath; }

namespace {

// Sets out's drive and the parts a path without both a drive and a root starts from (those
// of the current folder, when it is on the same drive), and returns what follows the drive.
std::string PathStartFrom(const std::string& s, WinPath* out, DWORD* error) {
  unsigned char first = static_cast<unsigned char>(s[0]);
  bool hasDrive = s.size() >= 2 && s[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
  std::string rest = hasDrive ? s.substr(2) : s;
  bool rooted = !rest.empty() && rest[0] == '\\';
  WinPath base;  // the current folder, always of the form "X:\...", so this recursion ends
  if (!(hasDrive && rooted)) ParseWindowsPath(CurrentFolder().c_str(), &base, error, false);
  if (hasDrive) {
    out->drive = static_cast<char>(first & ~0x20);
    if (!rooted && base.drive == out->drive) out->parts = base.parts;
  } else {
    out->drive = base.drive ? base.drive : 'C';
    if (!rooted) out->parts = base.parts;
  }
  return rest;
}

// The texts between backslashes, empty ones kept: a\b\ gives "a", "b" and "".
std::vector<std::string> PathSplitComponents(const std::string& rest) {
  std::vector<std::string> raw;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    raw.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return raw;
}

// True when only empty components follow index k.
bool PathLastComponent(const std::vector<std::string>& raw, size_t k) {
  for (size_t j = k + 1; j < raw.size(); ++j)
    if (!raw[j].empty()) return false;
  return true;
}

// Appends raw's components to out->parts: empty ones and "." are skipped, ".." drops the
// last part (never above the root), and a name loses its trailing dots and spaces, as on
// Windows. Fails with ERROR_INVALID_NAME on a byte Windows refuses in a name; '*' and '?'
// pass only in the last component, and only when wildcards is true.
bool PathAppendComponents(const std::vector<std::string>& raw, bool wildcards, WinPath* out,
                          DWORD* error) {
  for (size_t k = 0; k < raw.size(); ++k) {
    std::string part = raw[k];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out->parts.empty()) out->parts.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (part.empty()) continue;
    bool allowWildcards = wildcards && PathLastComponent(raw, k);
    for (unsigned char c : part) {
      if (IsInvalidNameByte(c, allowWildcards)) {
        *error = ERROR_INVALID_NAME;
        return false;
      }
    }
    out->parts.push_back(part);
  }
  return true;
}

}  // namespace

bool ParseWindowsPath(const char* winPath, WinPath* out, DWORD* error, bool wildcards) {
  *out = WinPath();
  if (winPath == nullptr || *winPath == 0) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::string s(winPath);
  std::replace(s.begin(), s.end(), '/', '\\');
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {  // UNC and device paths
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::string rest = PathStartFrom(s, out, error);
  out->trailingSlash = !rest.empty() && rest.back() == '\\';
  return PathAppendComponents(PathSplitComponents(rest), wildcards, out, error);
}

bool ResolveParsedPath(const WinPath& path, std::string* hostPath, DWORD* error) {
  std::string root = DriveRoot(path.drive);
  if (root.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (root == DiscDriveRoot()) {  // the image finds its own names, without regard to case
    for (const std::string& part : path.parts) root += "/" + AnsiToUtf8(part);
    *hostPath = root;
    return true;
  }
  // Components from index fenceFrom on lie below a fenced folder: a link there that the path
  // goes through (any component but the last) is not entered.
  const size_t fenced = gFences.empty() ? 0 : FencedDepth(path);
  const size_t fenceFrom = fenced == 0 ? path.parts.size() : fenced - 1;
  if (gResolvedCount > kResolvedLimit) ForgetAllResolved();
  ResolvedNode* node = ResolvedRoot(root);
  std::string folder = root;
  size_t i = 0;
  for (; i < path.parts.size(); ++i) {
    std::string utf8 = AnsiToUtf8(path.parts[i]);
    auto it = node->children.find(utf8);
    ResolvedNode* next = it == node->children.end() ? nullptr : it->second.get();
    if (next == nullptr) {
      std::string name;
      bool isLink = false;
      const bool last = i + 1 == path.parts.size();
      if (!LookupComponent(folder == "/" ? "" : folder, utf8, last, &name, &isLink)) break;
      auto made = std::unique_ptr<ResolvedNode>(new ResolvedNode);
      made->parent = node;
      made->key = utf8;
      made->hostPath = (folder == "/" ? "" : folder) + "/" + name;
      made->isLink = isLink;
      next = made.get();
      gNodesByHostPath.emplace(next->hostPath, next);
      ++gResolvedCount;
      node->children.emplace(utf8, std::move(made));
    }
    if (next->isLink && i >= fenceFrom && i + 1 < path.parts.size()) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    node = next;
    folder = next->hostPath;
  }
  // From the first missing component on, nothing exists: the names stay as given.
  for (; i < path.parts.size(); ++i) folder = (folder == "/" ? "" : folder) + "/" + AnsiToUtf8(path.parts[i]);
  *hostPath = folder;
  return true;
}

int FenceRelation(const char* winPath) {
  if (gFences.empty()) return 0;
  WinPath parsed;
  DWORD error = 0;
  if (!ParseWindowsPath(winPath, &parsed, &error)) return 0;
  const size_t fenced = FencedDepth(parsed);
  if (fenced == 0) return 0;
  return parsed.parts.size() >= fenced ? 2 : 1;
}

bool SetLinkFence(const char* winFolder, bool fence) {
  WinPath parsed;
  DWORD error = 0;
  if (!ParseWindowsPath(winFolder, &parsed, &error)) return false;
  std::vector<std::string> key(1, std::string(1, parsed.drive));
  for (const std::string& part : parsed.parts) key.push_back(FoldName(AnsiToUtf8(part)));
  if (fence) {
    gFences.push_back(key);
    return true;
  }
  for (size_t i = gFences.size(); i-- > 0;) {
    if (gFences[i] == key) {
      gFences.erase(gFences.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool ResolveWindowsPath(const char* winPath, std::string* hostPath, DWORD* error, bool wildcards) {
  WinPath parsed;
  if (!ParseWindowsPath(winPath, &parsed, error, wildcards)) return false;
  return ResolveParsedPath(parsed, hostPath, error);
}

bool WindowsPathFromHost(const std::string& hostPath, std::string* winPath) {
  std::string real = RealPath(hostPath);
  if (real.empty()) real = hostPath;
  char bestDrive = 0;
  size_t bestLength = 0;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    std::string root = DriveRoot(letter);
    if (root.empty()) continue;
    std::string target = RealPath(root);
    if (target.empty()) continue;
    bool inside = real == target || target == "/" ||
                  (real.compare(0, target.size(), target) == 0 && real[target.size()] == '/');
    if (inside && (bestDrive == 0 || target.size() > bestLength)) {
      bestDrive = letter;
      bestLength = target == "/" ? 0 : target.size();
    }
  }
  if (bestDrive == 0) return false;
  std::string tail = real.substr(bestLength);
  std::string ansi;
  Utf8ToAnsi(tail, &ansi);
  std::string out;
  out.push_back(static_cast<char>(bestDrive - 'a' + 'A'));
  out += ":";
  for (char c : ansi) out.push_back(c == '/' ? '\\' : c);
  if (out.size() == 2) out += "\\";
  *winPath = out;
  return true;
}

void NoteDirectoryChanged(const std::string& entryHostPath, bool added, EntryMade made) {
  if (!added) {  // the entry and everything resolved or listed below it are gone
    auto range = gNodesByHostPath.equal_range(entryHostPath);
    std::vector<ResolvedNode*> gone;
    for (auto it = range.first; it != range.second; ++it) gone.push_back(it->second);
    for (ResolvedNode* node : gone) {
      ForgetNode(node);
      node->parent->children.erase(node->key);  // frees node and its subtree
    }
    for (auto it = gListings.begin(); it != gListings.end();) {
      const std::string& folder = it->first;
      const bool below = folder.compare(0, entryHostPath.size(), entryHostPath) == 0 &&
                         (folder.size() == entryHostPath.size() || folder[entryHostPath.size()] == '/');
      it = below ? gListings.erase(it) : std::next(it);
    }
  }
  size_t slash = entryHostPath.rfind('/');
  if (slash == std::string::npos) return;
  std::string folder = slash == 0 ? "/" : entryHostPath.substr(0, slash);
  // A folder made during a hold is known to be empty: its listing needs no read.
  if (added && made == EntryMade::kFolder && gListingHolds > 0 && gListings.size() < kListingCacheLimit) {
    FolderListing& fresh = gListings[entryHostPath];
    fresh.mtime = {};  // never read: a check outside the hold reads it
    fresh.heldIn = gListingGeneration;
    fresh.names.clear();
  }
  auto it = gListings.find(folder);
  if (it == gListings.end()) return;
  std::string name = entryHostPath.substr(slash + 1);
  if (!ListingHeld(it->second)) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
      gListings.erase(it);
      return;
    }
    it->second.mtime = st.st_mtim;
  }
  if (added) {
    const EntryKind kind = made == EntryMade::kUnknown ? EntryKind::kUnknown : EntryKind::kOther;
    it->second.names.emplace(FoldName(name), ListedEntry{name, kind});
  } else {
    it->second.names.erase(FoldName(name));
  }
}

}  // namespace host

// Holds nest; the first hold starts a new generation, so that listings trusted in an earlier
// hold are checked again before they are trusted in this one.
BOOL HoldFolderListings(BOOL hold) {
  if (hold) {
    if (gListingHolds++ == 0) ++gListingGeneration;
    return TRUE;
  }
  if (gListingHolds == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  --gListingHolds;
  return TRUE;
}
