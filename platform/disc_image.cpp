// The disc image reader: finds where an image's sectors lie (an .iso file; a .cue sheet's
// raw track file of 2352-byte frames, mode 1 or mode 2; a raw track given alone), lists its
// whole file system once through libiso9660 (Joliet names where present, else Rock Ridge,
// else ISO 9660 ones) and checks it, so that a damaged image is refused at start-up in one
// sentence instead of failing halfway through an install.
//
// The .cue sheet is read here, not by libcdio's cue driver: that driver takes the track file
// from the sheet's own file name (game.cue -> game.bin) instead of its FILE line. The track
// file is opened with libiso9660's fuzzy open, which finds the frame layout, and its
// superblock is read again with the Joliet extensions, which the fuzzy open leaves out. The
// layout is then checked against the sheet's: both must give the same volume descriptor.
#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/disc_image.h"
#include "platform/host.h"

namespace {

constexpr uint32_t kDescriptorSector = 16;    // the first volume descriptor
constexpr uint32_t kRawFrameSize = 2352;      // a raw CD frame
constexpr uint32_t kMode1DataOffset = 16;     // sync (12) + header (4)
constexpr uint32_t kMode2DataOffset = 24;     // sync + header + subheader (8), form 1
constexpr size_t kCueSheetLimit = 64 * 1024;  // a sheet is a few lines; more is not one
constexpr size_t kEntryLimit = 1000000;       // entries of one image at most
constexpr size_t kDepthLimit = 64;            // folder depth at most
constexpr uint32_t kFolderBytesLimit = 16 * 1024 * 1024;  // one directory's bytes at most
constexpr uint32_t kFramesPerSecond = 75;

struct IsoCloser {
  void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
using IsoHandle = std::unique_ptr<iso9660_t, IsoCloser>;

struct ListCloser {
  void operator()(CdioList_t* list) const { iso9660_filelist_free(list); }
};
using ListHandle = std::unique_ptr<CdioList_t, ListCloser>;

bool DiscRefuse(std::string* problem, const std::string& sentence) {
  *problem = sentence;
  return false;
}

bool DiscEndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != tail[i]) return false;
  }
  return true;
}

// libcdio reports on standard error by default; the reader says what went wrong itself.
void DiscQuietLog(cdio_log_level_t, const char*) {}

void DiscSilenceLibrary() {
  static bool done = false;
  if (!done) cdio_log_set_handler(DiscQuietLog);
  done = true;
}

// Reads the 2048 user bytes of logical sector lsn; false when the file has fewer.
bool DiscReadSector(int fd, const host::DiscImage& image, uint32_t lsn, unsigned char* out) {
  const uint64_t at = image.dataStart + static_cast<uint64_t>(lsn) * image.frameSize + image.dataOffset;
  const long n = host::SysReadAt(fd, out, host::kDiscSectorSize, static_cast<long long>(at));
  return n == static_cast<long>(host::kDiscSectorSize);
}

// True when sector 16 of the layout holds a volume descriptor ("CD001" behind its type).
bool DiscHasDescriptor(int fd, const host::DiscImage& image) {
  unsigned char sector[host::kDiscSectorSize];
  return DiscReadSector(fd, image, kDescriptorSector, sector) && std::memcmp(sector + 1, "CD001", 5) == 0;
}

// Tries the layouts a file given alone may have: ISO sectors, then raw mode 1 and mode 2
// frames from the start of the file.
bool DiscProbeLayout(int fd, host::DiscImage* image) {
  static const struct { uint32_t frame, offset; } kLayouts[] = {
      {host::kDiscSectorSize, 0}, {kRawFrameSize, kMode1DataOffset}, {kRawFrameSize, kMode2DataOffset}};
  for (const auto& layout : kLayouts) {
    image->frameSize = layout.frame;
    image->dataOffset = layout.offset;
    image->dataStart = 0;
    if (DiscHasDescriptor(fd, *image)) return true;
  }
  return false;
}

// ---- the .cue sheet ----

// The words of one sheet line; a quoted word keeps its blanks.
std::vector<std::string> CueWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) end = line.size();
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word.push_back(line[i++]);
    }
    words.push_back(word);
  }
  return words;
}

bool CueUpperEquals(const std::string& word, const char* upper) {
  if (word.size() != std::strlen(upper)) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

// "mm:ss:ff" as a count of frames; false when it is not one.
bool CueFrames(const std::string& text, uint64_t* frames) {
  unsigned m = 0, s = 0, f = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s >= 60 || f >= kFramesPerSecond ||
      m > 99)
    return false;
  *frames = (static_cast<uint64_t>(m) * 60 + s) * kFramesPerSecond + f;
  return true;
}

// What the sheet says of its first track.
struct CueTrack {
  std::string file;         // the track file, as the FILE line names it
  std::string mode;         // MODE1/2352, ...
  uint64_t startFrame = 0;  // INDEX 01 of the track
  bool found = false;
};

// Reads the first TRACK of the sheet text with its FILE and INDEX 01.
bool CueFirstTrack(const std::string& text, CueTrack* track, std::string* problem) {
  std::string file;
  bool inFirst = false, indexed = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> words = CueWords(text.substr(start, end - start));
    start = end + 1;
    if (words.empty()) continue;
    if (CueUpperEquals(words[0], "FILE") && words.size() >= 2) {
      if (inFirst) break;
      file = words[1];
    } else if (CueUpperEquals(words[0], "TRACK") && words.size() >= 3) {
      if (inFirst) break;
      if (file.empty()) return DiscRefuse(problem, "its first TRACK comes before any FILE line");
      inFirst = true;
      track->file = file;
      track->mode = words[2];
      track->found = true;
    } else if (inFirst && CueUpperEquals(words[0], "INDEX") && words.size() >= 3 && words[1] == "01") {
      if (!CueFrames(words[2], &track->startFrame))
        return DiscRefuse(problem, "its INDEX 01 time \"" + words[2] + "\" is not minutes:seconds:frames");
      indexed = true;
    }
  }
  if (!track->found) return DiscRefuse(problem, "it is not an ISO 9660 image or a .cue sheet with a track");
  if (!indexed) track->startFrame = 0;
  return true;
}

// The frame layout of a track mode; false for modes that hold no ISO 9660 data.
bool CueLayout(const std::string& mode, host::DiscImage* image) {
  if (CueUpperEquals(mode, "MODE1/2352")) {
    image->frameSize = kRawFrameSize;
    image->dataOffset = kMode1DataOffset;
  } else if (CueUpperEquals(mode, "MODE2/2352")) {
    image->frameSize = kRawFrameSize;
    image->dataOffset = kMode2DataOffset;
  } else if (CueUpperEquals(mode, "MODE1/2048")) {
    image->frameSize = host::kDiscSectorSize;
    image->dataOffset = 0;
  } else {
    return false;
  }
  return true;
}

bool DiscReadSmallFile(const std::string& path, size_t limit, std::string* text, std::string* problem) {
  const int fd = host::SysOpen(path, O_RDONLY);
  if (fd < 0) return DiscRefuse(problem, std::string("it cannot be read: ") + strerror(errno));
  char buffer[4096];
  long n;
  while ((n = host::SysRead(fd, buffer, sizeof buffer)) > 0 && text->size() <= limit) text->append(buffer, n);
  const int err = errno;
  close(fd);
  if (n < 0) return DiscRefuse(problem, std::string("it cannot be read: ") + strerror(err));
  if (text->size() > limit) return DiscRefuse(problem, "it is too large to be a .cue sheet");
  return true;
}

// Fills dataPath and the layout from the sheet at cuePath.
bool DiscReadCue(const std::string& cuePath, host::DiscImage* image, std::string* problem) {
  std::string text;
  if (!DiscReadSmallFile(cuePath, kCueSheetLimit, &text, problem)) return false;
  if (text.find('\0') != std::string::npos)
    return DiscRefuse(problem, "it is not a .cue sheet (it holds binary data)");
  CueTrack track;
  if (!CueFirstTrack(text, &track, problem)) return false;
  if (!CueLayout(track.mode, image))
    return DiscRefuse(problem, "its first track is " + track.mode +
                                   ", not a data track (MODE1/2352, MODE2/2352 or MODE1/2048)");
  const size_t slash = cuePath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : cuePath.substr(0, slash + 1);
  image->dataPath = !track.file.empty() && track.file[0] == '/' ? track.file : folder + track.file;
  image->dataStart = track.startFrame * image->frameSize;
  struct stat st;
  if (stat(image->dataPath.c_str(), &st) != 0)
    return DiscRefuse(problem, "it names the track file " + image->dataPath + ", which cannot be opened: " +
                                   strerror(errno));
  if (!S_ISREG(st.st_mode))
    return DiscRefuse(problem, "it names the track file " + image->dataPath + ", which is not a file");
  return true;
}

// ---- the file system ----

int64_t DiscTime(const struct tm& recorded) {
  struct tm t = recorded;
  t.tm_isdst = -1;
  const time_t seconds = mktime(&t);
  return seconds == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(seconds);
}

// The name of a listed entry without its ISO version suffix (";1") and, for an ISO name
// without extension ("README.;1"), without the dot that stands for the missing extension.
std::string DiscEntryName(const char* raw) {
  std::string name = raw;
  const size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos && semicolon + 1 < name.size() &&
      name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
    name.erase(semicolon);
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

// The byte just after the last byte of user data that an extent of size bytes from sector
// lsn needs in the data file.
uint64_t DiscExtentEnd(const host::DiscImage& image, uint32_t lsn, uint32_t size) {
  const uint64_t sectors = (static_cast<uint64_t>(size) + host::kDiscSectorSize - 1) / host::kDiscSectorSize;
  const uint64_t lastBytes = size - (sectors - 1) * host::kDiscSectorSize;
  return image.dataStart + (lsn + sectors - 1) * image.frameSize + image.dataOffset + lastBytes;
}

struct DiscWalk {
  iso9660_t* iso;
  host::DiscImage* image;
  std::unordered_set<uint32_t> folderSectors;  // first sectors of the folders listed
  std::string* problem;
};

std::string DiscShownPath(const std::string& path) { return path.empty() ? "/" : path; }

bool DiscCheckExtent(DiscWalk& walk, const std::string& path, uint32_t lsn, uint32_t size, bool folder) {
  if (size == 0) return true;
  if (folder && size > kFolderBytesLimit)
    return DiscRefuse(walk.problem, "it is damaged: the folder " + DiscShownPath(path) + " claims " +
                                        std::to_string(size) + " bytes of entries");
  if (DiscExtentEnd(*walk.image, lsn, size) > walk.image->dataSize)
    return DiscRefuse(walk.problem, "it is damaged or truncated: the " + std::string(folder ? "folder " : "file ") +
                                        DiscShownPath(path) + " lies past the end of the image");
  return true;
}

bool DiscWalkFolder(DiscWalk& walk, uint32_t index, const std::string& path, size_t depth);

// Adds one listed entry of the folder at index (whose path is path) and walks it when it is
// a folder.
bool DiscAddEntry(DiscWalk& walk, uint32_t index, const std::string& path, const iso9660_stat_t* stat,
                  size_t depth) {
  const std::string raw = stat->filename;
  if (raw == ".") walk.folderSectors.insert(stat->lsn);  // the folder itself, the root's included
  if (raw == "." || raw == ".." || raw.empty()) return true;
  const std::string name = DiscEntryName(stat->filename);
  const std::string entryPath = path + "/" + name;
  if (name.empty() || name.find('/') != std::string::npos)
    return DiscRefuse(walk.problem, "it is damaged: the folder " + DiscShownPath(path) + " holds an entry named \"" +
                                        raw + "\"");
  if (walk.image->entries.size() >= kEntryLimit)
    return DiscRefuse(walk.problem, "it is damaged: it lists more than " + std::to_string(kEntryLimit) + " entries");
  const bool folder = stat->type == iso9660_stat_s::_STAT_DIR;
  if (!DiscCheckExtent(walk, entryPath, stat->lsn, stat->size, folder)) return false;
  host::DiscEntry entry;
  entry.name = name;
  entry.folder = folder;
  entry.lsn = stat->lsn;
  entry.size = stat->size;
  entry.time = DiscTime(stat->tm);
  const uint32_t at = static_cast<uint32_t>(walk.image->entries.size());
  walk.image->entries.push_back(entry);
  walk.image->entries[index].children.push_back(at);
  if (!folder) return true;
  if (!walk.folderSectors.insert(stat->lsn).second)
    return DiscRefuse(walk.problem, "it is damaged: its folder " + entryPath +
                                        " leads back into a folder already listed (a directory loop)");
  return DiscWalkFolder(walk, at, entryPath, depth + 1);
}

// Lists the folder at index, whose path in the image is path ("" for the root).
bool DiscWalkFolder(DiscWalk& walk, uint32_t index, const std::string& path, size_t depth) {
  if (depth > kDepthLimit)
    return DiscRefuse(walk.problem, "it is damaged: its folder " + path + " lies more than " +
                                        std::to_string(kDepthLimit) + " folders deep");
  // libiso9660 finds folders by the names it lists, so the path is made of those.
  ListHandle list(iso9660_ifs_readdir(walk.iso, (path + "/").c_str()));
  if (!list) return DiscRefuse(walk.problem, "it is damaged or truncated: the folder " + DiscShownPath(path) +
                                                 " cannot be read");
  CdioListNode_t* node;
  _CDIO_LIST_FOREACH(node, list.get()) {
    const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
    if (!DiscAddEntry(walk, index, path, stat, depth)) return false;
  }
  return true;
}

// The first sector and size of the root folder, from the "." entry of its listing's
// descriptor; checked against the image before libiso9660 reads the folder whole.
bool DiscCheckRootDescriptors(int fd, host::DiscImage* image, std::string* problem) {
  unsigned char sector[host::kDiscSectorSize];
  for (uint32_t lsn = kDescriptorSector; lsn < kDescriptorSector + 32; ++lsn) {
    if (!DiscReadSector(fd, *image, lsn, sector) || std::memcmp(sector + 1, "CD001", 5) != 0)
      return DiscRefuse(problem, "it is damaged or truncated: its volume descriptors end without a terminator");
    if (sector[0] == 255) return true;
    if (sector[0] != 1 && sector[0] != 2) continue;
    const unsigned char* root = sector + 156;  // the root's directory record
    const uint32_t rootLsn = root[2] | root[3] << 8 | root[4] << 16 | static_cast<uint32_t>(root[5]) << 24;
    const uint32_t rootSize = root[10] | root[11] << 8 | root[12] << 16 | static_cast<uint32_t>(root[13]) << 24;
    if (rootSize > kFolderBytesLimit || DiscExtentEnd(*image, rootLsn, rootSize) > image->dataSize)
      return DiscRefuse(problem, "it is damaged or truncated: its root folder lies past the end of the image");
  }
  return DiscRefuse(problem, "it is damaged: its volume descriptors have no terminator");
}

// Opens the data file through libiso9660 with the layout found, Joliet included.
IsoHandle DiscOpenLibrary(const host::DiscImage& image) {
  DiscSilenceLibrary();
  if (image.frameSize == host::kDiscSectorSize && image.dataStart == 0)
    return IsoHandle(iso9660_open_ext(image.dataPath.c_str(), ISO_EXTENSION_ALL));
  IsoHandle iso(iso9660_open_fuzzy_ext(image.dataPath.c_str(), ISO_EXTENSION_ALL, 20));
  if (iso && !iso9660_ifs_read_superblock(iso.get(), ISO_EXTENSION_ALL)) iso.reset();
  return iso;
}

// True when libiso9660 reads sector 16 as this reader's layout does.
bool DiscLibraryAgrees(iso9660_t* iso, int fd, const host::DiscImage& image) {
  unsigned char ours[host::kDiscSectorSize], theirs[host::kDiscSectorSize];
  return DiscReadSector(fd, image, kDescriptorSector, ours) &&
         iso9660_iso_seek_read(iso, theirs, kDescriptorSector, 1) == static_cast<long>(host::kDiscSectorSize) &&
         std::memcmp(ours, theirs, sizeof ours) == 0;
}

bool DiscReadFileSystem(int fd, host::DiscImage* image, std::string* problem) {
  if (!DiscCheckRootDescriptors(fd, image, problem)) return false;
  IsoHandle iso = DiscOpenLibrary(*image);
  if (!iso) return DiscRefuse(problem, "it is damaged: its ISO 9660 volume descriptor cannot be read");
  if (!DiscLibraryAgrees(iso.get(), fd, *image))
    return DiscRefuse(problem, "its sectors are not laid out as its .cue sheet says");
  char* label = nullptr;
  if (iso9660_ifs_get_volume_id(iso.get(), &label) && label != nullptr) image->volumeId = label;
  free(label);
  while (!image->volumeId.empty() && image->volumeId.back() == ' ') image->volumeId.pop_back();
  image->entries.assign(1, host::DiscEntry());
  image->entries[0].folder = true;
  DiscWalk walk{iso.get(), image, {}, problem};
  return DiscWalkFolder(walk, 0, "", 0);
}

}  // namespace

namespace host {

bool DiscLooksLikeImage(const std::string& path) {
  if (DiscEndsWith(path, ".cue")) return true;
  const int fd = SysOpen(path, O_RDONLY);
  if (fd < 0) return false;
  DiscImage probe;
  const bool image = DiscProbeLayout(fd, &probe);
  close(fd);
  return image;
}

bool DiscImageRead(const std::string& path, DiscImage* image, std::string* problem) {
  *image = DiscImage();
  image->imagePath = path;
  image->dataPath = path;
  if (DiscEndsWith(path, ".cue") && !DiscReadCue(path, image, problem)) return false;
  const int fd = SysOpen(image->dataPath, O_RDONLY);
  if (fd < 0) return DiscRefuse(problem, "it cannot be read: " + std::string(strerror(errno)));
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  image->dataSize = ok ? static_cast<uint64_t>(st.st_size) : 0;
  const bool fromCue = image->dataPath != path;
  if (ok && fromCue && !DiscHasDescriptor(fd, *image))
    ok = DiscRefuse(problem, "its track file " + image->dataPath + " holds no ISO 9660 file system in " +
                                 (image->frameSize == kRawFrameSize ? "2352-byte" : "2048-byte") + " frames");
  else if (ok && !fromCue && !DiscProbeLayout(fd, image))
    ok = DiscRefuse(problem, "it is not an ISO 9660 image or a .cue sheet");
  else if (ok)
    ok = DiscReadFileSystem(fd, image, problem);
  close(fd);
  return ok;
}

long DiscReadFileBytes(const DiscImage& image, int fd, uint32_t lsn, uint32_t size, uint64_t at, void* buffer,
                       size_t count) {
  if (at >= size) return 0;
  if (count > size - at) count = static_cast<size_t>(size - at);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  // Raw frames are read a run at a time and their user data picked out.
  static thread_local std::vector<unsigned char> frames;
  while (done < count) {
    const uint64_t offset = at + done;
    const uint64_t sector = lsn + offset / kDiscSectorSize;
    const uint32_t within = static_cast<uint32_t>(offset % kDiscSectorSize);
    const size_t want = count - done;
    ssize_t n;
    if (image.frameSize == kDiscSectorSize) {
      const uint64_t from = image.dataStart + sector * image.frameSize + within;
      n = SysReadAt(fd, out + done, want, static_cast<long long>(from));
      if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
      continue;
    }
    const size_t sectors = std::min<size_t>((within + want + kDiscSectorSize - 1) / kDiscSectorSize, 64);
    frames.resize(sectors * image.frameSize);
    const uint64_t frameStart = image.dataStart + sector * image.frameSize;
    n = SysReadAt(fd, frames.data(), frames.size(), static_cast<long long>(frameStart));
    if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
    size_t taken = 0;
    for (size_t s = 0; s < sectors && done < count; ++s) {
      const size_t begin = s * image.frameSize + image.dataOffset + (s == 0 ? within : 0);
      const size_t end = s * image.frameSize + image.dataOffset + kDiscSectorSize;
      if (end > static_cast<size_t>(n)) break;
      const size_t take = std::min(end - begin, count - done);
      std::memcpy(out + done, frames.data() + begin, take);
      done += take;
      taken += take;
    }
    if (taken == 0) break;
  }
  return static_cast<long>(done);
}

}  // namespace host
