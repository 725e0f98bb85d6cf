// Fuzz target: the input is an archive file as it lies on the medium (scrambled with the
// standard keystream); it is unpacked into a scratch folder of a scratch prefix. Any crash,
// sanitizer report or hang is a finding, and so is a file or folder that appears anywhere
// on drive C: outside the destination folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/host.h"
#include "setup/build_settings.h"
#include "setup/setup.h"
#include "unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInput = 16384;  // keeps a 1:1000 expanding input's output small
constexpr char kArchive[] = "C:\\in.zup";
constexpr char kDestination[] = "C:\\out";

std::string DriveC;                 // host folder of drive C:
std::set<std::string> EntriesBefore;  // everything on C: before the first run

std::set<std::string> FuzzListDrive(void) {
  std::set<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(DriveC, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    if (path.rfind(DriveC + "/out", 0) == 0 || path == DriveC + "/in.zup") continue;
    entries.insert(path);
  }
  return entries;
}

void FuzzSetUp(void) {
  const char* base = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/unpack-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  setenv("SETUP_PREFIX", pattern.c_str(), 1);
  setenv("SETUP_TRANSCRIPT", (pattern + "/transcript.txt").c_str(), 1);
  host::PrefixReset();
  host::PrefixPath();
  host::SetCurrentFolder("C:\\");
  DriveC = host::DriveRoot('c');
  GenerateScrambleKey(kStandardScrambleSeed, &ActiveScrambleKey);
  EntriesBefore = FuzzListDrive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DriveC.empty()) FuzzSetUp();
  if (size > kMaxInput) return 0;
  std::error_code ec;
  fs::remove_all(DriveC + "/out", ec);
  fs::remove_all(DriveC + "/in.zup.pk", ec);
  FILE* file = fopen((DriveC + "/in.zup").c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(data, 1, size, file);
  fclose(file);
  char path[kPathSize];
  snprintf(path, sizeof path, "%s", kArchive);
  UnpackObserver observer = {};
  UnpackArchive(path, kDestination, ActiveScrambleKey, observer);
  if (FuzzListDrive() != EntriesBefore) {
    fprintf(stderr, "the archive wrote outside the destination folder\n");
    abort();
  }
  return 0;
}
