// Disc images as distribution folders: an ISO 9660 file, or a .cue sheet with its raw .bin
// track, read without mounting. The reader (disc_image.cpp) lists the whole file system once,
// through libiso9660, and checks it; the image drive (disc_drive.cpp) then serves it as a
// read-only drive of the prefix whose files are windows onto the image file. Only
// platform/*.cpp include this header.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// ---- the reader (disc_image.cpp) ----
constexpr uint32_t kDiscSectorSize = 2048;  // user data of one sector

// One file or folder of the image. Names are UTF-8, as the image's best name set gives them
// (Joliet, else Rock Ridge, else ISO 9660), with an ISO version suffix (";1") dropped.
struct DiscEntry {
  std::string name;               // "" for the root
  bool folder = false;
  uint32_t lsn = 0;               // first logical sector of the data
  uint32_t size = 0;              // bytes (a folder's: its directory's)
  int64_t time = 0;               // recording time, seconds since 1970 (UTC)
  std::vector<uint32_t> children; // indexes into DiscImage::entries, folders only
};

// A listed and checked image. Logical sector s starts at byte dataStart + s * frameSize of
// dataPath; a sector's 2048 bytes of user data lie dataOffset bytes into its frame.
struct DiscImage {
  std::string imagePath;   // the file given: the .iso or the .cue
  std::string dataPath;    // the file the sectors are in: the .iso or the .bin
  uint64_t dataSize = 0;   // bytes of dataPath
  uint64_t dataStart = 0;  // where logical sector 0's frame starts
  uint32_t frameSize = kDiscSectorSize;  // 2048, or 2352 for a raw track
  uint32_t dataOffset = 0;               // 0; 16 in a mode 1 frame, 24 in a mode 2 one
  std::string volumeId;    // the volume label
  std::vector<DiscEntry> entries;  // entries[0] is the root folder
};

// True when the file at path looks like a disc image this reader takes: its name ends in
// .cue, or it holds an ISO 9660 volume descriptor at sector 16.
bool DiscLooksLikeImage(const std::string& path);
// Lists and checks the image at path (an .iso, or a .cue naming its .bin). False with one
// sentence in *problem, for example "it is not an ISO 9660 image or a .cue sheet", when the
// image cannot be used: not an image, truncated, a folder that leads back into itself, a file
// whose data lies past the end of the image, a .cue naming a missing or unusable track file.
bool DiscImageRead(const std::string& path, DiscImage* image, std::string* problem);

// ---- the image drive (disc_drive.cpp) ----
// Uses the image named by argument ("game.iso", "game.cue", or "game.iso:/FOLDER" for the
// folder of the image that holds SETUP.CTL) as the distribution: the image becomes a drive
// and setup runs as if its program file lay in that folder. False after one sentence on
// standard error. *handled is false when argument names no image (it may be a folder);
// *programFile is where the program file would lie ("<image path>/FOLDER/setup").
bool UseDiscImage(const char* argument, bool* handled, std::string* programFile);
// The host folder "<image path>" that stands for the image drive's root, or "" with no image.
const std::string& DiscDriveRoot();
// The drive letter ('d'..'y') of the image, or 0 with no image; the first letter from d on
// that the prefix does not use.
char DiscDriveLetter();
// The volume label of the image drive.
std::string DiscVolumeLabel();
// True when hostPath lies on the image drive (the root included).
bool DiscHolds(const std::string& hostPath);
// The entries of the image folder at hostPath, as names; false when it is no folder there.
bool DiscListFolder(const std::string& hostPath, std::vector<std::string>* names);

// Behind the Sys* calls: the image's answer for a path on the image drive, and the windows.
int DiscStat(const std::string& hostPath, struct stat* st);  // 0, or -1 with errno
int DiscOpen(const std::string& hostPath, int flags);        // a descriptor, or -1 with errno
bool DiscIsWindow(int fd);
long DiscWindowRead(int fd, void* buffer, size_t count);
int64_t DiscWindowSeek(int fd, int64_t offset, int whence);
int DiscWindowStat(int fd, struct stat* st);
int DiscWindowClose(int fd);

// Reads count bytes of an image file (first sector lsn, size bytes) from byte offset `at`
// of the file into buffer, through the descriptor fd of the image's data file: the bytes
// read (fewer at the file's end), or -1 with errno set.
long DiscReadFileBytes(const DiscImage& image, int fd, uint32_t lsn, uint32_t size, uint64_t at, void* buffer,
                       size_t count);

}  // namespace host
