// The registry store's benchmark over a Wine prefix: system.reg files of 9,000 keys (about a
// fresh prefix) and 100,000 keys, made like Wine's. Round by round it measures
//   store:  one cold load and one save through the calls (RegOpenKeyExA after the file was
//           replaced, then RegSetValueExA: read, parse, change, format, write, fsync, rename);
//   parse:  RegistryWineParse of the text in memory;
//   format: RegistryWineFormat of the parsed tree with one key changed;
//   copy:   the peer: reading the same file and writing it back the same atomic way (the I/O
//           that any store of that file pays);
// and prints medians, the ratio store/copy, and how the times grow from 9,000 to 100,000 keys.
// The store's time is one cold load and two saves (creating the key is saved on its own, as
// RegCreateKeyExA does), as setup does when it records the default install folder.
// Usage: bench_registry [rounds (7)]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32.h"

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

struct Times {
  std::vector<double> store, parse, format, copy;
};

void Round(const std::string& prefix, const std::string& text, Times* t) {
  const std::string system = prefix + "/system.reg";
  // store: a cold load (the file was just replaced) and one save
  WriteAtomically(system, text);
  auto a = Clock::now();
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QuenbySoftware", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    abort();
  if (RegSetValueExA(key, "DefaultInstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\QNB"), 7) != ERROR_SUCCESS)
    abort();
  auto b = Clock::now();
  RegCloseKey(key);
  t->store.push_back(Seconds(a, b));
  // parse and format in memory
  a = Clock::now();
  RegistryTree tree;
  RegistryAddKey(tree, "HKEY_LOCAL_MACHINE", nullptr);
  int line = 0;
  std::string reason;
  if (!RegistryWineParse(text, kWineSystem, &tree, &line, &reason)) abort();
  b = Clock::now();
  t->parse.push_back(Seconds(a, b));
  RegistryKey* changed = &tree.keys[tree.keys.size() / 2];
  RegistrySetValue(tree, *changed, "x", REG_DWORD, {1, 0, 0, 0});
  a = Clock::now();
  std::string out = RegistryWineFormat(tree, kWineSystem, 1800000000);
  b = Clock::now();
  t->format.push_back(Seconds(a, b));
  if (out.size() < text.size()) abort();
  // the peer: the same file read and written back atomically
  a = Clock::now();
  WriteAtomically(system, ReadFile(system));
  b = Clock::now();
  t->copy.push_back(Seconds(a, b));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 7;
  const std::vector<int> sizes = {9000, 100000};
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
  unsetenv("WINEPREFIX");
  // One size after the other: the store keeps one prefix's tree per run, and dropping the
  // other size's tree would be timed with the first call.
  for (size_t i = 0; i < sizes.size(); ++i) {
    setenv("SETUP_PREFIX", prefixes[i].c_str(), 1);
    host::PrefixReset();
    for (int r = 0; r <= rounds; ++r) {
      Times t;
      Round(prefixes[i], texts[i], r == 0 ? &t : &times[i]);  // round 0 warms up
    }
  }
  printf("registry store over Wine's system.reg, %d rounds, medians (%s)\n", rounds, base.c_str());
  printf("%8s %9s %12s %10s %10s %10s %11s\n", "keys", "bytes", "load+save", "parse", "format", "copy", "store/copy");
  for (size_t i = 0; i < sizes.size(); ++i) {
    printf("%8d %9zu %10.1f ms %7.1f ms %7.1f ms %7.1f ms %10.2fx\n", sizes[i], texts[i].size(),
           Median(times[i].store) * 1e3, Median(times[i].parse) * 1e3, Median(times[i].format) * 1e3,
           Median(times[i].copy) * 1e3, Median(times[i].store) / Median(times[i].copy));
  }
  double keys = static_cast<double>(sizes[1]) / sizes[0];
  printf("growth from %d to %d keys (x%.1f keys): load+save x%.1f, parse x%.1f, format x%.1f, copy x%.1f\n",
         sizes[0], sizes[1], keys, Median(times[1].store) / Median(times[0].store),
         Median(times[1].parse) / Median(times[0].parse), Median(times[1].format) / Median(times[0].format),
         Median(times[1].copy) / Median(times[0].copy));
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
