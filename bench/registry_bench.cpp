// The registry store's benchmark over a Wine prefix: system.reg files made like Wine's, of
// 9,000 keys (about a fresh prefix), 100,000 and 200,000 keys. Round by round it measures
//   store:  one cold load and one save through the calls (RegOpenKeyExA after the file was
//           replaced, then RegSetValueExA: read, parse, change, format, write, fsync, rename);
//   parse:  RegistryWineParse of the text in memory;
//   format: RegistryWineFormat of the parsed tree with one key changed;
//   copy:   the peer: reading the same file and writing it back the same atomic way (the I/O
//           that any store of that file pays);
// and prints the medians of elapsed time, the ratio store/copy, the CPU time per key, and how
// the CPU time per key of each size compares with the smallest's (x1.00 is linear growth; the
// median of the rounds' ratios, the sizes taking turns within each round).
// The store's time is one cold load and two saves (creating the key is saved on its own, as
// RegCreateKeyExA does), as setup does when it records the default install folder.
//
// bench_registry list [rounds] [entries ...] measures `setup --list` (ListInstalledProducts)
// over a system.reg whose uninstall list holds 1,000 and 10,000 other programs' entries and
// three of setup's (or the sizes given): one cold run, loading the file and enumerating the
// list, against the peer, RegistryWineParse of the same text alone (what any reader of the
// file pays). list/parse stays flat as the list grows when enumeration is linear.
// Usage: bench_registry [rounds (7)] [keys ...]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32.h"
#include "system/system.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A system.reg of n keys in Wine's form, about 190 bytes a key as in a fresh prefix.
std::string MakeSystemReg(int n) {
  std::string out = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n";
  char buf[512];
  for (int i = 0; i < n; ++i) {
    int kind = i % 4;
    snprintf(buf, sizeof buf,
             "[Software\\\\Classes\\\\CLSID\\\\{%08X-1FBE-11D0-8FF2-00A0D1%06X}\\\\InprocServer32] 1797353690\n"
             "#time=1dd8cb4ffe29ce2\n",
             i * 2654435761u, i);
    out += buf;
    if (kind == 0) out += "@=\"C:\\\\windows\\\\system32\\\\quartz.dll\"\n\"ThreadingModel\"=\"Both\"\n";
    if (kind == 1) out += "\"Attributes\"=dword:00000001\n\"Flags\"=hex:00,00,00,00,00,00,00,00,03,00,00,00,05,00,02,00,00,00,00,00\n";
    if (kind == 2) out += "\"Path\"=str(2):\"%SystemRoot%\\\\system32\"\n";
    out += "\n";
  }
  out.pop_back();
  return out;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void WriteAtomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || fsync(fd) != 0) abort();
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) abort();
  int dir = open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  fsync(dir);
  close(dir);
}

std::string ReadFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The process's CPU time in seconds: what the work costs, whatever else the machine runs.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One measured step's times over the rounds, in seconds.
struct Phase {
  std::vector<double> wall;  // elapsed time
  std::vector<double> cpu;   // CPU time of the process
};

struct Times {
  Phase store, parse, format, copy;
};

// Runs step and adds its elapsed and CPU time to phase.
template <typename Step>
void Measure(Phase* phase, Step step) {
  auto wall = Clock::now();
  double cpu = CpuSeconds();
  step();
  phase->cpu.push_back(CpuSeconds() - cpu);
  phase->wall.push_back(Seconds(wall, Clock::now()));
}

void Round(const std::string& prefix, const std::string& text, Times* t) {
  const std::string system = prefix + "/system.reg";
  // store: a cold load (the file was just replaced) and one save
  WriteAtomically(system, text);
  HKEY key = nullptr;
  Measure(&t->store, [&] {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QuenbySoftware", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
      abort();
    if (RegSetValueExA(key, "DefaultInstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\QNB"), 7) !=
        ERROR_SUCCESS)
      abort();
  });
  RegCloseKey(key);
  // parse and format in memory
  RegistryTree tree;
  Measure(&t->parse, [&] {
    RegistryAddKey(tree, "HKEY_LOCAL_MACHINE", nullptr);
    int line = 0;
    std::string reason;
    if (!RegistryWineParse(text, kWineSystem, &tree, &line, &reason)) abort();
  });
  RegistryKey* changed = &tree.keys[tree.keys.size() / 2];
  RegistrySetValue(tree, *changed, "x", REG_DWORD, {1, 0, 0, 0});
  std::string out;
  Measure(&t->format, [&] { out = RegistryWineFormat(tree, kWineSystem, 1800000000); });
  if (out.size() < text.size()) abort();
  // the peer: the same file read and written back atomically
  Measure(&t->copy, [&] { WriteAtomically(system, ReadFile(system)); });
}

// Makes prefix the one the store works on, and loads its registry.
void UsePrefix(const std::string& prefix) {
  setenv("SETUP_PREFIX", prefix.c_str(), 1);
  host::PrefixReset();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key) != ERROR_SUCCESS) abort();
  RegCloseKey(key);
}

// The CPU time per key of each step (microseconds, medians), and each size's against the
// smallest's. CPU time, unlike elapsed time, does not grow when other programs share the
// machine, so the ratios show how the work grows.
void PrintPerKey(const std::vector<int>& sizes, const std::vector<Times>& times) {
  auto perKey = [&](size_t i, Phase Times::*phase) { return Median((times[i].*phase).cpu) / sizes[i] * 1e6; };
  Phase Times::*phases[] = {&Times::store, &Times::parse, &Times::format, &Times::copy};
  printf("CPU time per key (us) %7s %10s %10s %10s\n", "load+save", "parse", "format", "copy");
  for (size_t i = 0; i < sizes.size(); ++i) {
    printf("%8d keys      ", sizes[i]);
    for (auto phase : phases) printf(" %10.2f", perKey(i, phase));
    printf("\n");
  }
  printf("CPU time per key against %d keys, median of the rounds' ratios (x1.00: linear growth)\n", sizes[0]);
  for (size_t i = 1; i < sizes.size(); ++i) {
    printf("%8d keys (x%4.1f)", sizes[i], static_cast<double>(sizes[i]) / sizes[0]);
    for (auto phase : phases) {
      const std::vector<double>& big = (times[i].*phase).cpu;
      const std::vector<double>& small = (times[0].*phase).cpu;
      std::vector<double> ratios;
      for (size_t r = 0; r < big.size(); ++r) ratios.push_back(big[r] / sizes[i] / (small[r] / sizes[0]));
      printf("     x%5.2f", Median(ratios));
    }
    printf("\n");
  }
}

// A system.reg whose uninstall list holds n entries of other programs and three of setup's.
std::string MakeUninstallReg(int n) {
  std::string out = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n";
  char buf[512];
  auto entry = [&](const std::string& name, const char* folder) {
    snprintf(buf, sizeof buf,
             "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\%s] 1797353690\n"
             "#time=1dd8cb4ffe29ce2\n\"DisplayName\"=\"%s\"\n\"Folder\"=\"%s\"\n\"Version\"=\"1.0\"\n\n",
             name.c_str(), name.c_str(), folder);
    out += buf;
  };
  for (int i = 0; i < n; ++i) entry("{" + std::to_string(100000 + i) + "-Other Program}", "C:\\\\Program Files\\\\Other");
  for (const char* game : {"QNB Puzzle", "QNB Tile Tumble", "QNB Starship Quarry"}) entry(game, "C:\\\\QNB\\\\Game");
  return out;
}

// `setup --list` against parsing the same file, cold, for each size; standard output (the
// listing) goes to /dev/null while it runs.
int ListBench(int rounds, std::vector<int> sizes) {
  if (sizes.empty()) sizes = {1000, 10000};
  std::string base = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  char pattern[64];
  snprintf(pattern, sizeof pattern, "%s/bench-list-XXXXXX", base.c_str());
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  std::vector<std::string> texts, prefixes;
  for (int n : sizes) {
    texts.push_back(MakeUninstallReg(n));
    prefixes.push_back(root + "/p" + std::to_string(n));
    fs::create_directories(prefixes.back());
  }
  const std::string idle = root + "/idle";
  fs::create_directories(idle);
  WriteAtomically(idle + "/system.reg", MakeSystemReg(1));
  unsetenv("WINEPREFIX");
  fflush(stdout);
  const int savedOut = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  std::vector<Phase> list(sizes.size()), parse(sizes.size());
  for (int r = 0; r <= rounds; ++r) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      UsePrefix(idle);
      // Written and aged, so the store reads it once rather than checking a just-written file.
      WriteAtomically(prefixes[i] + "/system.reg", texts[i]);
      struct timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
      utimensat(AT_FDCWD, (prefixes[i] + "/system.reg").c_str(), old, 0);
      setenv("SETUP_PREFIX", prefixes[i].c_str(), 1);
      host::PrefixReset();
      Phase warmUp;
      dup2(null, 1);
      Measure(r == 0 ? &warmUp : &list[i], [&] { ListInstalledProducts(); });
      fflush(stdout);
      dup2(savedOut, 1);
      Measure(r == 0 ? &warmUp : &parse[i], [&] {
        RegistryTree tree;
        RegistryAddKey(tree, "HKEY_LOCAL_MACHINE", nullptr);
        int line = 0;
        std::string reason;
        if (!RegistryWineParse(texts[i], kWineSystem, &tree, &line, &reason)) abort();
      });
    }
  }
  close(null);
  close(savedOut);
  printf("setup --list over a Wine system.reg, %d rounds, medians of elapsed time (%s)\n", rounds, base.c_str());
  printf("%8s %9s %10s %10s %11s %14s\n", "entries", "bytes", "list", "parse", "list/parse", "list per entry");
  for (size_t i = 0; i < sizes.size(); ++i) {
    double l = Median(list[i].wall), p = Median(parse[i].wall);
    printf("%8d %9zu %7.1f ms %7.1f ms %10.2fx %11.2f us\n", sizes[i], texts[i].size(), l * 1e3, p * 1e3, l / p,
           l / sizes[i] * 1e6);
  }
  for (size_t i = 1; i < sizes.size(); ++i) {
    std::vector<double> ratios;
    for (size_t r = 0; r < list[i].cpu.size(); ++r)
      ratios.push_back(list[i].cpu[r] / sizes[i] / (list[0].cpu[r] / sizes[0]));
    printf("CPU time per entry, %d against %d entries: x%.2f (x1.00: linear growth)\n", sizes[i], sizes[0],
           Median(ratios));
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "list") {
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(atoi(argv[i]));
    return ListBench(argc > 2 ? atoi(argv[2]) : 7, sizes);
  }
  int rounds = argc > 1 ? atoi(argv[1]) : 7;
  std::vector<int> sizes = {9000, 100000, 200000};
  if (argc > 2) sizes.clear();
  for (int i = 2; i < argc; ++i) sizes.push_back(atoi(argv[i]));
  std::string base = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  char pattern[64];
  snprintf(pattern, sizeof pattern, "%s/bench-registry-XXXXXX", base.c_str());
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string root = pattern;
  std::vector<std::string> texts, prefixes;
  std::vector<Times> times(sizes.size());
  for (int n : sizes) {
    texts.push_back(MakeSystemReg(n));
    prefixes.push_back(root + "/p" + std::to_string(n));
    fs::create_directories(prefixes.back());
    WriteAtomically(prefixes.back() + "/system.reg", texts.back());
  }
  // A prefix with a one-key registry, loaded before every round: the store keeps the tree of
  // the prefix it used last, and no round is to pay for freeing another size's tree.
  const std::string idle = root + "/idle";
  fs::create_directories(idle);
  WriteAtomically(idle + "/system.reg", MakeSystemReg(1));
  unsetenv("WINEPREFIX");
  // The sizes take turns within each round, so a change of the machine's load falls on all.
  for (int r = 0; r <= rounds; ++r) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      UsePrefix(idle);
      UsePrefix(prefixes[i]);
      Times warmUp;
      Round(prefixes[i], texts[i], r == 0 ? &warmUp : &times[i]);
    }
  }
  printf("registry store over Wine's system.reg, %d rounds, medians of elapsed time (%s)\n", rounds, base.c_str());
  printf("%8s %9s %12s %10s %10s %10s %11s\n", "keys", "bytes", "load+save", "parse", "format", "copy", "store/copy");
  for (size_t i = 0; i < sizes.size(); ++i) {
    printf("%8d %9zu %10.1f ms %7.1f ms %7.1f ms %7.1f ms %10.2fx\n", sizes[i], texts[i].size(),
           Median(times[i].store.wall) * 1e3, Median(times[i].parse.wall) * 1e3,
           Median(times[i].format.wall) * 1e3, Median(times[i].copy.wall) * 1e3,
           Median(times[i].store.wall) / Median(times[i].copy.wall));
  }
  PrintPerKey(sizes, times);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
