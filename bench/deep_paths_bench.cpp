// Deep paths: the cost of resolving a Windows path must grow with its depth, not with its
// square. In one run, interleaved round by round, it measures:
// (a) UnpackArchive of 1,000 members spread over 1 to 128 nested one-letter folders (the
//     deepest fail as too long), against the same 1,000 members in one folder;
// (b) RemovePreviousInstall of a 2,000-record log of files and folders in that deep tree,
//     against a log of as many records in one folder;
// and prints the medians and the ratio deep / flat. Targets: (a) and (b) deep under 1 s.
// Usage: bench_deep_paths [rounds (5)]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "setup/build_settings.h"
#include "setup/setup.h"
#include "support/zip_builder.h"
#include "system/system.h"
#include "unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMembers = 1000;
constexpr int kDepth = 128;
constexpr int kLogRecords = 2000;

std::string gRoot;  // the scratch prefix

std::string HostC(const std::string& tail) { return gRoot + "/drive_c/" + tail; }

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// "a/b/c/..." of the given depth, each a one-letter folder, with "/" at the end.
std::string Chain(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) {
    out.push_back(static_cast<char>('a' + i % 26));
    out.push_back('/');
  }
  return out;
}

std::string MakeArchive(bool deep) {
  std::vector<ZipMember> members(kMembers);
  for (int i = 0; i < kMembers; ++i) {
    members[i].name = (deep ? Chain(1 + i % kDepth) : std::string("flat/")) + "f" + std::to_string(i) + ".dat";
    members[i].data = std::string(500, static_cast<char>('A' + i % 26));
  }
  return ZipScramble(ZipBuild(members), StandardScrambleKey);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeUnpack(const char* archive, const char* dest) {
  fs::remove_all(HostC("OUT"));
  char path[kPathSize];
  snprintf(path, sizeof path, "%s", archive);
  UnpackObserver observer = {};
  auto start = std::chrono::steady_clock::now();
  UnpackArchive(path, dest, StandardScrambleKey, observer);
  return Seconds(start);
}

// Lays out an earlier install of kLogRecords records under C:\OLD (deep or flat) with its log.
void MakeEarlierInstall(bool deep) {
  fs::remove_all(HostC("OLD"));
  std::string log = std::string("APuzzle") + '\0' + "FC:\\OLD" + '\0' + "DC:\\OLD\\unsetup.ctl" + '\0' + "KQNB Puzzle" + '\0';
  int records = 4;
  std::string folder = "C:\\OLD";
  std::string host = HostC("OLD");
  fs::create_directories(host);
  for (int level = 0; deep && level < kDepth - 8; ++level) {  // leaves room for the file names
    folder += "\\" + std::string(1, static_cast<char>('a' + level % 26));
    host += "/" + std::string(1, static_cast<char>('a' + level % 26));
    fs::create_directories(host);
    log += "F" + folder + '\0';
    ++records;
  }
  for (int i = 0; records < kLogRecords; ++i, ++records) {
    std::string name = "f" + std::to_string(i) + ".dat";
    WriteFile(host + "/" + name, "x");
    log += "D" + folder + "\\" + name + '\0';
  }
  WriteFile(HostC("OLD/unsetup.ctl"), log);
}

double TimeRemoval(HKEY root) {
  HKEY entry = nullptr;
  RegCreateKeyExA(root, "QNB Puzzle", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &entry, nullptr);
  RegCloseKey(entry);
  auto start = std::chrono::steady_clock::now();
  RemovePreviousInstall(root, "C:\\OLD", 0, "QNB Puzzle");
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/deep-paths-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return 1;
  gRoot = pattern;
  setenv("SETUP_PREFIX", gRoot.c_str(), 1);
  setenv("SETUP_TRANSCRIPT", (gRoot + "/transcript.txt").c_str(), 1);
  host::PrefixReset();
  host::PrefixPath();
  host::SetCurrentFolder("C:\\");
  WriteFile(gRoot + "/answers.txt", "");
  ScriptBackendOpen((gRoot + "/answers.txt").c_str());
  GenerateScrambleKey(kStandardScrambleSeed, &StandardScrambleKey);
  WriteFile(HostC("DEEP.ZUP"), MakeArchive(true));
  WriteFile(HostC("FLAT.ZUP"), MakeArchive(false));
  HKEY root = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &root, nullptr);

  std::vector<double> deepUnpack, flatUnpack, deepRemoval, flatRemoval;
  for (int r = 0; r < rounds; ++r) {
    deepUnpack.push_back(TimeUnpack("C:\\DEEP.ZUP", "C:\\OUT"));
    flatUnpack.push_back(TimeUnpack("C:\\FLAT.ZUP", "C:\\OUT"));
    MakeEarlierInstall(true);
    deepRemoval.push_back(TimeRemoval(root));
    MakeEarlierInstall(false);
    flatRemoval.push_back(TimeRemoval(root));
  }
  RegCloseKey(root);
  printf("%d rounds, medians:\n", rounds);
  printf("  unpack %d members, 1..%d folders deep: %.3f s   in one folder: %.3f s   ratio %.2f\n", kMembers, kDepth,
         Median(deepUnpack), Median(flatUnpack), Median(deepUnpack) / Median(flatUnpack));
  printf("  remove a %d-record log, %d folders deep: %.3f s   in one folder: %.3f s   ratio %.2f\n", kLogRecords,
         kDepth - 8, Median(deepRemoval), Median(flatRemoval), Median(deepRemoval) / Median(flatRemoval));
  fs::remove_all(gRoot);
  return 0;
}
