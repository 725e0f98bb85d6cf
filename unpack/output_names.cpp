// Output names: turns a member's name into a Windows path under the destination folder,
// component by component, creating the folders (and telling the observer of each) on the
// way, and adapts components to 8.3 names on volumes that allow no more. No member name
// leads out of the destination: "..", "." and empty components are dropped, and "\" counts
// as a separator like "/" so that it cannot smuggle a ".." past the check.
#include <cctype>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

namespace {

constexpr size_t kMaxLongFolderPath = 257;  // longest long path a folder may give
constexpr uint32_t kFolderAttributeBits = 0x6F;
constexpr uint32_t kAttributeMask = 0x7F;
constexpr DWORD kShortNameLimit = 12;       // longest component of an 8.3 volume

bool NamesIsSeparator(char c) { return c == '/' || c == '\\'; }

// "X:" at p: a drive letter and its colon (p holds at least 2 readable bytes).
bool NamesIsDriveStart(const char* p) {
  return isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Whether path names an existing folder (a file, a missing path or a failed query: no).
bool NamesIsFolder(const char* path) {
  WinStat status;
  return StatPath(path, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

// Ends the member path being built. Its two buffers stay for the archive's next member
// (kPathEnd frees them): two allocations per member fewer.
void NamesEndPath(EngineState& e) {
  e.pathBuilding = false;
  e.longEnd = e.shortEnd = 0;
}

// Releases both build paths; the next member path allocates them again.
void NamesFreePaths(EngineState& e) {
  NamesEndPath(e);
  EngineFree(e.longPath);
  EngineFree(e.shortPath);
  e.longPath = e.shortPath = nullptr;
}

// Appends at most `limit` characters of text to a path buffer; true when text was cut.
bool NamesAppend(char* path, size_t* end, const char* text, size_t limit) {
  size_t n = strlen(text);
  bool cut = false;
  if (*end + n > limit) {
    n = *end < limit ? limit - *end : 0;
    cut = true;
  }
  memcpy(path + *end, text, n);
  *end += n;
  path[*end] = '\0';
  return cut;
}

// Whether the volume holding path allows no more than 8.3 names (asked once per drive).
bool NamesOnShortVolume(EngineState& e, const char* path) {
  return IsShortNameVolume(e, path) == 1 && e.shortNames;
}

// NamesOnShortVolume of a member name as stored. Without a drive, a name lies on the current
// folder's drive (when it makes a full path at all); once that drive's volume is known to
// allow long names, or could not be asked, the answer is no without making the full path.
bool NamesMemberOnShortVolume(EngineState& e, const char* name) {
  if (!NamesIsDriveStart(name)) {
    char current[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(sizeof current, current);
    if (n > 0 && n < sizeof current && NamesIsDriveStart(current)) {
      const int8_t kind = e.volumeKinds[tolower(static_cast<unsigned char>(current[0])) - 'a'];
      if (kind == 1 || kind == 3) return false;
    }
  }
  return NamesOnShortVolume(e, name);
}

// Sets e.root to the destination with one "/" behind it, or releases it (dest null).
// A missing destination folder is created, one level only, and reported to the observer; a
// drive alone ("D:") stays relative to that drive's current folder ("D:./"). The root is
// kept for the whole archive: it is the prefix every member path starts with, so no member
// path can name anything outside it. kUnpackDestMemory, or kUnpackSevere when the folder
// could not be made.
int PathRoot(EngineState& e, const char* dest) {
  if (dest == nullptr) {
    EngineFree(e.root);
    e.root = nullptr;
    e.rootLength = 0;
    return kUnpackOk;
  }
  if (e.root != nullptr || dest[0] == '\0') return kUnpackOk;
  size_t n = strlen(dest);
  char* root = static_cast<char*>(EngineAlloc(n + 3));
  if (root == nullptr) return kUnpackDestMemory;
  memcpy(root, dest, n + 1);
  const bool dropped = NamesIsSeparator(root[n - 1]);
  if (dropped) root[--n] = '\0';
  if (NamesIsDriveStart(root) && n == 2) {
    memcpy(root + 2, dropped ? "/" : "./", dropped ? 2 : 3);
  } else {
    if (n > 0 && !NamesIsFolder(root)) {
      if (_mkdir(root) != 0) {
        EngineFree(root);
        return kUnpackSevere;
      }
      EngineNoteFolder(e.observer, root);
    }
    memcpy(root + n, "/", 2);
  }
  e.root = root;
  e.rootLength = strlen(root);
  return kUnpackOk;
}

// Starts a member path: both build paths (the long one as named, the short one as created
// on the volume) hold the root. A volume label is never applied (kMapVolumeLabel).
int PathStart(EngineState& e) {
  NamesEndPath(e);
  if (e.longPath == nullptr) e.longPath = static_cast<char*>(EngineAlloc(kBuildPathSize));
  if (e.shortPath == nullptr) e.shortPath = static_cast<char*>(EngineAlloc(kBuildPathSize));
  if (e.longPath == nullptr || e.shortPath == nullptr) {
    NamesFreePaths(e);
    return kUnpackDestMemory;
  }
  if (e.current != nullptr && e.current->volumeLabel) return kMapVolumeLabel;
  const char* root = e.root != nullptr ? e.root : "";
  e.pathBuilding = true;
  NamesAppend(e.longPath, &e.longEnd, root, kBuildPathSize - 1);
  NamesAppend(e.shortPath, &e.shortEnd, root, kBuildPathSize - 1);
  return kUnpackOk;
}

// Appends one folder component, made 8.3 on a short-name volume, and makes sure the folder
// exists: created (and reported) when missing, refused when a file has its name.
// Invariant on success: shortPath names an existing folder and ends in "/". A long path
// past kMaxLongFolderPath is refused (kMapPathTooLong) before anything is created.
int PathAppendFolder(EngineState& e, const char* component) {
  NamesAppend(e.longPath, &e.longEnd, component, kBuildPathSize - 2);
  if (NamesOnShortVolume(e, e.longPath)) {
    MapToShortName(e, component);
  } else {
    NamesAppend(e.shortPath, &e.shortEnd, component, kBuildPathSize - 2);
  }
  if (e.longEnd > kMaxLongFolderPath) {
    WinStat status;
    const bool nonFolder = StatPath(e.shortPath, &status) == 0 &&
                           (status.st_mode & _S_IFMT) != _S_IFDIR;
    NamesEndPath(e);
    return nonFolder ? kUnpackSevere : kMapPathTooLong;
  }
  // The folders of the previous member path exist already (they were made or checked).
  const bool known = e.verifiedLength > e.shortEnd &&
                     memcmp(e.verifiedFolder, e.shortPath, e.shortEnd) == 0 &&
                     e.verifiedFolder[e.shortEnd] == '/';
  const DWORD attributes = known ? FILE_ATTRIBUTE_DIRECTORY : GetFileAttributesA(e.shortPath);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (_mkdir(e.shortPath) != 0) {
      NamesEndPath(e);
      return kUnpackSevere;
    }
    EngineNoteFolder(e.observer, e.shortPath);
    e.createdFolder = true;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    NamesEndPath(e);
    return kUnpackSevere;
  }
  NamesAppend(e.longPath, &e.longEnd, "/", kBuildPathSize - 1);
  NamesAppend(e.shortPath, &e.shortEnd, "/", kBuildPathSize - 1);
  return kUnpackOk;
}

// Appends the file name component, cut to the member path's room; kUnpackRemark when cut.
int PathAppendName(EngineState& e, const char* component) {
  bool cut = NamesAppend(e.longPath, &e.longEnd, component, kMaxMemberName);
  if (NamesOnShortVolume(e, e.longPath)) {
    MapToShortName(e, component);
    if (e.shortEnd > static_cast<size_t>(kMaxMemberName)) {
      e.shortEnd = kMaxMemberName;
      e.shortPath[e.shortEnd] = '\0';
      cut = true;
    }
  } else {
    cut = NamesAppend(e.shortPath, &e.shortEnd, component, kMaxMemberName) || cut;
  }
  return cut ? kUnpackRemark : kUnpackOk;
}

// Copies the short path into out (kMemberNameSize bytes); kMapPathTooLong when it does not fit.
int PathTake(EngineState& e, char* out) {
  int result = kUnpackOk;
  if (!e.pathBuilding || e.shortEnd > static_cast<size_t>(kMaxMemberName)) {
    result = kMapPathTooLong;
  } else {
    memcpy(out, e.shortPath, e.shortEnd + 1);
    const char* slash = strrchr(e.shortPath, '/');
    e.verifiedLength = slash != nullptr ? static_cast<size_t>(slash - e.shortPath) + 1 : 0;
    memcpy(e.verifiedFolder, e.shortPath, e.verifiedLength);
  }
  NamesEndPath(e);
  return result;
}

}  // namespace

// One entry for the path builder's modes; the state between calls lives in the archive's
// context (root, longPath/shortPath and their ends), and kPathEnd releases all of it.
int BuildOutputPath(EngineState& e, const char* text, PathMode mode, char* out) {
  switch (mode) {
    case kPathRoot: return PathRoot(e, text);
    case kPathStart: return PathStart(e);
    case kPathAppendFolder: return PathAppendFolder(e, text);
    case kPathAppendName: return PathAppendName(e, text);
    case kPathTakePath: return PathTake(e, out);
    case kPathEnd:
      NamesFreePaths(e);
      return PathRoot(e, nullptr);
  }
  return kPathUnknownMode;
}

namespace {

// An 8.3 name while it is formed from one component.
struct ShortNameDraft {
  char s[kMemberNameSize + 4];  // the name so far; terminated only where a step needs it
  size_t n = 0;                 // bytes used in s
  int lastDot = -1;             // index of the "_" that becomes the dot; -1 while none
  int provisional = -1;         // index of the "_" a leading dot stands at, until a later dot
};

// A dot after the first byte: it is the last dot so far, and a leading dot's stand-in goes.
void ShortNameInnerDot(ShortNameDraft* d) {
  if (d->provisional >= 0) {
    memmove(d->s + d->provisional, d->s + d->provisional + 1, d->n - d->provisional - 1);
    d->n -= 1;
    d->provisional = -1;
  }
  d->lastDot = static_cast<int>(d->n);
  d->s[d->n++] = '_';
}

// A dot as the first byte: "." gives nothing, ".." stays as it is (true: the name is
// complete), any other name starts "__" with the second "_" as a provisional dot.
bool ShortNameLeadingDot(const char* component, size_t length, ShortNameDraft* d) {
  if (length == 1) return false;
  if (length == 2 && component[1] == '.') {
    d->s[d->n++] = '.';
    d->s[d->n++] = '.';
    return true;
  }
  d->s[d->n++] = '_';
  d->provisional = static_cast<int>(d->n);
  d->lastDot = d->provisional;
  d->s[d->n++] = '_';
  return false;
}

// Copies component into the draft with "+,;=[]" and every dot as "_", noting the last dot.
void ShortNameMarkDots(const char* component, ShortNameDraft* d) {
  const size_t length = strnlen(component, kMemberNameSize);
  for (size_t i = 0; i < length; ++i) {
    const char c = component[i];
    if (c != '\0' && strchr("+,;=[]", c) != nullptr) {
      d->s[d->n++] = '_';
    } else if (c != '.') {
      d->s[d->n++] = c;
    } else if (i > 0) {
      ShortNameInnerDot(d);
    } else if (ShortNameLeadingDot(component, length, d)) {
      break;
    }
  }
  d->s[d->n] = '\0';
}

// A name without a dot: its last "_" takes the dot's place when base and extension then
// keep more of the name than a cut at 8 does; otherwise the name is cut at 8.
void ShortNameWithoutDot(ShortNameDraft* d) {
  const char* u = strrchr(d->s, '_');
  if (u != nullptr) {
    const size_t before = static_cast<size_t>(u - d->s);
    const size_t after = d->n - before - 1;
    if ((before < 8 ? before : 8) + (after < 3 ? after : 3) > 8) d->lastDot = static_cast<int>(before);
  }
  if (d->lastDot < 0 && d->n > 8) d->n = 8;
}

// Puts the dot in place and cuts the base to 8 and the extension to 3 characters; a space
// just before the dot becomes "_".
void ShortNameFitDot(ShortNameDraft* d) {
  size_t dot = static_cast<size_t>(d->lastDot);
  d->s[dot] = '.';
  if (dot > 8) {
    const size_t keep = (d->n - dot) < 4 ? d->n - dot : 4;
    memmove(d->s + 8, d->s + dot, keep);
    d->n = 8 + keep;
    dot = 8;
  } else if (d->n - dot - 1 > 3) {
    d->n = dot + 4;
  }
  if (dot > 0 && d->s[dot - 1] == ' ') d->s[dot - 1] = '_';
}

}  // namespace

// Appends an 8.3 form of component to shortPath: "+,;=[]" become "_", every "." but the
// last becomes "_" (a leading "." gives a "_" in front of the dot), the base keeps 8
// characters and the extension 3. Without a dot, the last "_" takes the dot's place when
// splitting there keeps more of the name than cutting it at 8. ".." stays as it is.
void MapToShortName(EngineState& e, const char* component) {
  ShortNameDraft draft;
  ShortNameMarkDots(component, &draft);
  if (draft.lastDot < 0) ShortNameWithoutDot(&draft);
  if (draft.lastDot >= 0) ShortNameFitDot(&draft);
  draft.s[draft.n] = '\0';
  NamesAppend(e.shortPath, &e.shortEnd, draft.s, kBuildPathSize - 2);
}

// 1 when the volume of path could be asked (e.shortNames then says whether it allows
// at most 12 characters per name), 0 for a UNC path or a volume that cannot be asked.
// The last drive asked is remembered, and every drive's answer is kept for the archive.
int IsShortNameVolume(EngineState& e, const char* path) {
  const bool slashes = (path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\');
  if (slashes && path[2] != '\0' && !NamesIsSeparator(path[2])) return 0;
  char full[MAX_PATH + 1];
  const char* p = path;
  if (!NamesIsDriveStart(path)) {
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return 0;
    p = full;
  }
  if (e.lastDrive[0] != '\0' && p[0] == e.lastDrive[0] && p[1] == e.lastDrive[1]) {
    return 1;
  }
  e.lastDrive[0] = p[0];
  e.lastDrive[1] = p[1];
  e.lastDrive[2] = '/';
  e.lastDrive[3] = '\0';
  // A volume is asked once per archive; its answer is kept per drive letter.
  int8_t& kind = e.volumeKinds[tolower(static_cast<unsigned char>(p[0])) - 'a'];
  if (kind == 0) {
    DWORD maxComponent = 0, flags = 0;
    const BOOL ok = GetVolumeInformationA(e.lastDrive, nullptr, 0, nullptr, &maxComponent, &flags, nullptr, 0);
    kind = !ok ? 3 : maxComponent <= kShortNameLimit ? 2 : 1;
  }
  if (kind == 3) {
    e.lastDrive[0] = '\0';
    return 0;
  }
  e.shortNames = kind == 2;
  return 1;
}

namespace {

// One character of a member name as a Windows file name may hold it: the byte to keep,
// 0 to drop a control character, "_" for a character Windows forbids (and for a space on
// an 8.3 volume).
char NamesMapCharacter(char c, bool spacesToUnderscore) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 1 && u <= 31) return 0;
  if (c == ' ' && spacesToUnderscore) return '_';
  if (strchr("*:<>?|\"", c) != nullptr) return '_';
  return c;
}

bool NamesIsDroppedComponent(const char* component) {
  return component[0] == '\0' || strcmp(component, ".") == 0 || strcmp(component, "..") == 0;
}

// A trailing ";" followed only by digits (or nothing) ends the component there.
void NamesStripVersion(char* component, int semicolon) {
  if (semicolon < 0) return;
  for (const char* p = component + semicolon + 1; *p; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p))) return;
  }
  component[semicolon] = '\0';
}

// A member whose name ends in a separator is a folder entry: its folders were made while
// its components were appended, so only its attributes remain. kMapFolderCreated when this
// member created a folder, kMapFolderExisted when all were there.
int NamesFinishFolderEntry(EngineState& e) {
  int r = BuildOutputPath(e, nullptr, kPathTakePath, e.memberName);
  if (r != 0) return r;
  if (!e.createdFolder) return kMapFolderExisted;
  const uint32_t attributes = e.current->fileAttributes;
  if (attributes & kFolderAttributeBits) SetFileAttributesA(e.memberName, attributes & kAttributeMask);
  return kMapFolderCreated;
}

}  // namespace

// Turns e.memberName into the output path under the root, in place. Components are
// taken one by one: "", "." and ".." are dropped, "\" separates like "/", characters
// Windows forbids become "_", and a trailing ";digits" version is stripped from the file
// name. Every folder on the way exists afterwards. Results: kUnpackOk (memberName is the
// file to create), kMapFolderCreated or kMapFolderExisted (a folder entry, nothing to
// write), kMapVolumeLabel, or a failure (kMapPathTooLong, kUnpackSevere, kUnpackDestMemory).
int MapMemberName(EngineState& e) {
  e.createdFolder = false;
  int r = BuildOutputPath(e, nullptr, kPathStart);
  if (r != 0) return r;
  char name[kMemberNameSize];
  memcpy(name, e.memberName, sizeof name);
  name[kMaxMemberName] = '\0';
  const bool spaces = NamesMemberOnShortVolume(e, name);
  char component[kMemberNameSize];
  size_t n = 0;
  int semicolon = -1;
  for (const char* p = name; *p; ++p) {
    if (NamesIsSeparator(*p)) {
      component[n] = '\0';
      if (!NamesIsDroppedComponent(component)) {
        r = BuildOutputPath(e, component, kPathAppendFolder);
        if (r > 1) return r;
      }
      n = 0;
      semicolon = -1;
      continue;
    }
    const char c = NamesMapCharacter(*p, spaces);
    if (c == 0) continue;
    if (c == ';') semicolon = static_cast<int>(n);
    component[n++] = c;
  }
  component[n] = '\0';
  NamesStripVersion(component, semicolon);
  const size_t length = strlen(name);
  if (length > 0 && NamesIsSeparator(name[length - 1])) return NamesFinishFolderEntry(e);
  if (NamesIsDroppedComponent(component)) {
    NamesEndPath(e);
    return kUnpackSevere;
  }
  BuildOutputPath(e, component, kPathAppendName);
  return BuildOutputPath(e, nullptr, kPathTakePath, e.memberName);
}
