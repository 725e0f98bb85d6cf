// Fuzz target: the input is an archive file as it lies on the medium (scrambled with the
// standard keystream); it is unpacked into a scratch folder of a scratch prefix, once with
// the program's decoder and once with the reference decoder. Any crash, sanitizer report or
// hang is a finding, and so is a file or folder that appears anywhere on drive C: outside
// the destination folders, and any difference between the two extractions (result, names,
// bytes). The program's decoder runs on one thread and on four; the two runs must agree
// byte for byte, with the same observer calls in the same order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/host.h"
#include "setup/build_settings.h"
#include "setup/setup.h"
#include "unpack/engine.h"
#include "unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInput = 16384;  // keeps a 1:1000 expanding input's output small
constexpr char kArchive[] = "C:\\in.zup";
constexpr char kDestination[] = "C:\\out";
constexpr char kReferenceDestination[] = "C:\\ref";
constexpr char kParallelDestination[] = "C:\\par";

std::string DriveC;                 // host folder of drive C:
std::set<std::string> EntriesBefore;  // everything on C: before the first run

std::set<std::string> FuzzListDrive(void) {
  std::set<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(DriveC, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    if (path.rfind(DriveC + "/out", 0) == 0 || path.rfind(DriveC + "/ref", 0) == 0 ||
        path.rfind(DriveC + "/par", 0) == 0 ||
        path == DriveC + "/in.zup")
      continue;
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

// Every file and folder under a destination, by relative path, with its bytes.
std::map<std::string, std::string> FuzzListOutput(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string bytes = "<folder>";
    if (it->is_regular_file(ec)) {
      FILE* f = fopen(it->path().c_str(), "rb");
      bytes.clear();
      char chunk[4096];
      size_t n;
      while (f != nullptr && (n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
      if (f != nullptr) fclose(f);
    }
    entries[it->path().string().substr(folder.size())] = bytes;
  }
  return entries;
}

// What the observer was told, in order, with the destination folder cut off each path.
struct FuzzCalls {
  size_t prefix;
  std::string calls;
};

void FuzzNote(FuzzCalls* c, char kind, const char* path) {
  const size_t n = strlen(path);
  c->calls += kind;
  c->calls += n >= c->prefix ? path + c->prefix : path;
  c->calls += '\n';
}

int FuzzUnpack(int (*decoder)(DecoderState&), const char* destination, const char* threads,
               std::string* calls = nullptr) {
  std::error_code ec;
  fs::remove_all(DriveC + "/in.zup.pk", ec);
  MemberDecoder = decoder;
  setenv("SETUP_THREADS", threads, 1);
  char path[kPathSize];
  snprintf(path, sizeof path, "%s", kArchive);
  FuzzCalls seen = {strlen(destination), ""};
  UnpackObserver observer = {};
  observer.context = &seen;
  observer.folderMade = [](void* c, const char* p) { FuzzNote(static_cast<FuzzCalls*>(c), 'D', p); };
  observer.fileMade = [](void* c, const char* p) { FuzzNote(static_cast<FuzzCalls*>(c), 'F', p); };
  observer.bytesWritten = [](void* c, uint64_t n) {
    static_cast<FuzzCalls*>(c)->calls += "B" + std::to_string(n) + "\n";
  };
  const int result = UnpackArchive(path, destination, ActiveScrambleKey, observer);
  MemberDecoder = InflateMember;
  if (calls != nullptr) *calls = seen.calls;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DriveC.empty()) FuzzSetUp();
  if (size > kMaxInput) return 0;
  std::error_code ec;
  fs::remove_all(DriveC + "/out", ec);
  fs::remove_all(DriveC + "/ref", ec);
  fs::remove_all(DriveC + "/par", ec);
  FILE* file = fopen((DriveC + "/in.zup").c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(data, 1, size, file);
  fclose(file);
  const int reference = FuzzUnpack(InflateMemberReference, kReferenceDestination, "1");
  std::string sequentialCalls, parallelCalls;
  const int result = FuzzUnpack(InflateMember, kDestination, "1", &sequentialCalls);
  const std::map<std::string, std::string> output = FuzzListOutput(DriveC + "/out");
  if (result != reference || output != FuzzListOutput(DriveC + "/ref")) {
    fprintf(stderr, "the decoder and the reference decoder disagree (results %d and %d)\n", result, reference);
    abort();
  }
  const int parallel = FuzzUnpack(InflateMember, kParallelDestination, "4", &parallelCalls);
  if (parallel != result || parallelCalls != sequentialCalls || FuzzListOutput(DriveC + "/par") != output) {
    fprintf(stderr, "the run on four threads differs from the run on one (results %d and %d)\n", parallel, result);
    abort();
  }
  if (FuzzListDrive() != EntriesBefore) {
    fprintf(stderr, "the archive wrote outside the destination folder\n");
    abort();
  }
  return 0;
}
