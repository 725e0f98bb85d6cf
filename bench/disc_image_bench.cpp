// Installing from a disc image against installing from a folder. In one run, interleaved
// round by round, the real setup program installs the demo distribution unattended into a
// fresh prefix (a) from its folder build/demo/dist, (b) from an ISO 9660 image of it made by
// xorriso, (c) from a BIN/CUE pair of that image (mode 1 raw frames); it prints the median
// wall time of each and the ratios image / folder. Target: (b) and (c) at most 1.1x (a).
// Usage: bench_disc_image [rounds (9)]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/disc_frames.h"

namespace fs = std::filesystem;

namespace {

std::string gWork;  // the scratch folder

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One unattended install of the demo from source into a fresh prefix: seconds taken.
double Install(const std::string& source) {
  const std::string prefix = gWork + "/prefix";
  fs::remove_all(prefix);
  const std::string command = "env -u DISPLAY SETUP_PREFIX='" + prefix + "' SETUP_TRANSCRIPT=/dev/null SETUP_UI=script:'" +
                              SETUP_SOURCE_DIR "/demo/answers.txt' '" SETUP_BINARY "' '" + source +
                              "' 2>/dev/null </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "bench_disc_image: setup %s failed (status %d)\n", source.c_str(), status);
    exit(1);
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
  const std::string dist = SETUP_BUILD_DIR "/demo/dist";
  char folder[] = "/tmp/bench-disc-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  gWork = folder;
  const std::string iso = gWork + "/demo.iso";
  const std::string make = "xorriso -as mkisofs -quiet -J -R -V QNBDEMO -o '" + iso + "' '" + dist + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) {
    fprintf(stderr, "bench_disc_image: xorriso could not make the image (is it installed?)\n");
    return 1;
  }
  WriteFile(gWork + "/demo.bin", RawTrack(ReadFile(iso), 1));
  WriteFile(gWork + "/demo.cue", "FILE \"demo.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string sources[] = {dist, iso, gWork + "/demo.cue"};
  const char* names[] = {"folder", "iso", "bin/cue"};
  std::vector<double> times[3];
  Install(dist);  // warms the page cache for all
  Install(iso);
  Install(gWork + "/demo.cue");
  for (int round = 0; round < rounds; ++round)
    for (int i = 0; i < 3; ++i) times[i].push_back(Install(sources[i]));
  const double folderMedian = Median(times[0]);
  printf("install of the demo, median of %d rounds, interleaved:\n", rounds);
  for (int i = 0; i < 3; ++i)
    printf("  %-8s %8.1f ms  %.3fx folder\n", names[i], Median(times[i]) * 1000, Median(times[i]) / folderMedian);
  fs::remove_all(gWork);
  return 0;
}
