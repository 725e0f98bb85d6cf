// Fuzz target: a disc image as outside bytes. The first byte chooses the kind: even, the
// rest is an .iso file; odd, the rest up to the first 0xFF byte is a .cue sheet and what
// follows it the track file "track.bin" beside it (the sheet may name that, or anything).
// The image is listed and checked by DiscImageRead; when it is taken, every file of it is
// read whole through its window, as the engine reads an archive.
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_prefix.h"
#include "platform/disc_image.h"
#include "platform/host.h"

namespace {

void FuzzReadEveryFile(const host::DiscImage& image) {
  const int fd = host::SysOpen(image.dataPath, O_RDONLY);
  if (fd < 0) return;
  std::vector<unsigned char> buffer(40000);
  for (const host::DiscEntry& entry : image.entries) {
    if (entry.folder) continue;
    for (uint64_t at = 0; at < entry.size;) {
      const long n = host::DiscReadFileBytes(image, fd, entry.lsn, entry.size, at, buffer.data(), buffer.size());
      if (n <= 0) break;
      at += static_cast<uint64_t>(n);
    }
  }
  host::SysClose(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string folder = FuzzPrefixStart() + "/image";
  const bool cue = data[0] & 1;
  ++data;
  --size;
  std::string path;
  if (!cue) {
    path = folder + "/disc.iso";
    if (!FuzzWriteHostFile(path, data, size)) return 0;
  } else {
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
    const size_t sheet = split ? static_cast<size_t>(split - data) : size;
    path = folder + "/disc.cue";
    if (!FuzzWriteHostFile(path, data, sheet)) return 0;
    const size_t rest = split ? size - sheet - 1 : 0;
    if (!FuzzWriteHostFile(folder + "/track.bin", split ? split + 1 : data, rest)) return 0;
  }
  host::DiscImage image;
  std::string problem;
  if (host::DiscImageRead(path, &image, &problem)) FuzzReadEveryFile(image);
  return 0;
}
