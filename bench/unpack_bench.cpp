// The archive engine's benchmark. In one run, interleaved round by round, it measures:
// (a) our DEFLATE decoder against libdeflate and zlib's inflate on the same member streams
//     in memory,
// (b) our CRC-32 against zlib's crc32 on the corpus, window by window as extraction does,
// (c) UnpackArchive of the scrambled archive into /dev/shm against bsdtar extracting the
//     same archive unscrambled, and against cp -r of the same files,
// and prints each ratio as the median of the per-round ratios (with their minimum and
// maximum, so one noisy round cannot move it), the CPU model, whether the CRC-32 folded
// with carry-less multiplication, and the engine's peak heap during UnpackArchive.
// "bench_unpack --gbench [Google Benchmark flags]" runs (a) and (b) as Google Benchmarks.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "corpus.h"
#include "platform/host.h"
#include "setup/build_settings.h"
#include "setup/setup.h"
#include "support/zip_builder.h"
#include "unpack/engine.h"

namespace fs = std::filesystem;

// ---- every operator new counted, so the peak during UnpackArchive can be reported ----
namespace {
size_t NewInUse = 0, NewPeak = 0;
constexpr size_t kNewHeader = 16;
}  // namespace

void* operator new(size_t size) {
  unsigned char* p = static_cast<unsigned char*>(malloc(size + kNewHeader));
  if (p == nullptr) throw std::bad_alloc();
  memcpy(p, &size, sizeof size);
  NewInUse += size;
  NewPeak = std::max(NewPeak, NewInUse);
  return p + kNewHeader;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* p = static_cast<unsigned char*>(block) - kNewHeader;
  size_t size;
  memcpy(&size, p, sizeof size);
  NewInUse -= size;
  free(p);
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }

namespace {

struct MemberStream {
  std::string compressed;  // raw DEFLATE data
  size_t size;             // bytes it decodes to
};

struct BenchSetup {
  std::string work;        // /dev/shm/unpack-bench-<pid>
  std::vector<CorpusFile> files;
  std::vector<MemberStream> streams;
  std::string allBytes;    // every file's bytes, for the CRC measurement
  size_t totalBytes = 0;
};
BenchSetup Bench;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

int NullSink(void*, const unsigned char*, uint32_t) { return 0; }

// Our decoder over every member stream in memory; the output windows go to a sink that
// drops them. withCrc adds the CRC-32 of the output, as extraction does.
void OursDecodeAll(bool withCrc) {
  ArchiveInput input;
  memset(&input, 0, sizeof input);
  DecoderState d;
  memset(&d, 0, sizeof d);
  d.input = &input;
  d.outputFile = -1;
  d.outputWindow = static_cast<unsigned char*>(EngineAllocZeroed(kWindowSize));
  uint32_t* crcTable = CrcTableBuild();
  d.crcTable = crcTable;
  d.sink = NullSink;
  d.sinkSkipsCrc = !withCrc;
  for (const MemberStream& s : Bench.streams) {
    input.readPointer = reinterpret_cast<unsigned char*>(const_cast<char*>(s.compressed.data()));
    input.count = static_cast<int32_t>(s.compressed.size());
    input.memberBytesLeft = 0;
    input.leftoverCount = 0;
    d.memberCrc = 0;
    if (InflateMember(d) != kInflateOk) {
      fprintf(stderr, "our decoder failed on a corpus member\n");
      exit(1);
    }
    benchmark::DoNotOptimize(d.memberCrc);
  }
  ReleaseFixedTables(d);
  CrcTableRelease(crcTable);
  EngineFree(d.outputWindow);
}

// zlib's inflate over the same streams into a 32 KiB buffer, refilled as it fills.
void ZlibDecodeAll(bool withCrc) {
  static unsigned char out[kWindowSize];
  z_stream z;
  memset(&z, 0, sizeof z);
  inflateInit2(&z, -15);
  for (const MemberStream& s : Bench.streams) {
    inflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.compressed.data()));
    z.avail_in = static_cast<uInt>(s.compressed.size());
    uLong crc = 0;
    int r;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      r = inflate(&z, Z_NO_FLUSH);
      if (withCrc) crc = crc32(crc, out, static_cast<uInt>(sizeof out - z.avail_out));
    } while (r == Z_OK);
    if (r != Z_STREAM_END) {
      fprintf(stderr, "zlib failed on a corpus member\n");
      exit(1);
    }
    benchmark::DoNotOptimize(crc);
  }
  inflateEnd(&z);
}

// libdeflate over the same streams, each into a buffer of its whole output (its interface
// decodes a member at once; it gets the best case).
void LibdeflateDecodeAll(bool withCrc) {
  static std::vector<unsigned char> out;
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (const MemberStream& s : Bench.streams) {
    if (out.size() < s.size + 1) out.resize(s.size + 1);
    size_t got = 0;
    if (libdeflate_deflate_decompress(d, s.compressed.data(), s.compressed.size(), out.data(), out.size(),
                                      &got) != LIBDEFLATE_SUCCESS ||
        got != s.size) {
      fprintf(stderr, "libdeflate failed on a corpus member\n");
      exit(1);
    }
    if (withCrc) benchmark::DoNotOptimize(libdeflate_crc32(0, out.data(), got));
  }
}

// CRC-32 as extraction computes it: over each 32 KiB window just written, hot in the cache.
// Each window of the corpus is copied into one buffer, then both CRCs run on it; only the
// CRC calls are timed. *ours and *zlib get the seconds; the result tells whether they agree.
bool CrcWindows(double* ours, double* zlib) {
  static unsigned char window[kWindowSize];
  uint32_t* table = CrcTableBuild();
  uint32_t a = 0;
  uLong z = 0;
  *ours = *zlib = 0;
  for (size_t at = 0; at < Bench.allBytes.size(); at += kWindowSize) {
    const size_t n = std::min<size_t>(kWindowSize, Bench.allBytes.size() - at);
    memcpy(window, Bench.allBytes.data() + at, n);
    auto t0 = std::chrono::steady_clock::now();
    a = UpdateCrc32(table, a, window, n);
    auto t1 = std::chrono::steady_clock::now();
    z = crc32(z, window, static_cast<uInt>(n));
    auto t2 = std::chrono::steady_clock::now();
    *ours += Seconds(t0, t1);
    *zlib += Seconds(t1, t2);
  }
  CrcTableRelease(table);
  return a == static_cast<uint32_t>(z);
}

uint32_t OursCrc(void) {
  uint32_t* table = CrcTableBuild();
  uint32_t c = UpdateCrc32(table, 0, reinterpret_cast<const unsigned char*>(Bench.allBytes.data()), Bench.allBytes.size());
  CrcTableRelease(table);
  return c;
}

uint32_t ZlibCrc(void) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Bench.allBytes.data()),
                                     static_cast<uInt>(Bench.allBytes.size())));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    perror(path.c_str());
    exit(1);
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Folders that runs which ended without cleaning up (killed, or failed) left in memory.
void RemoveAbandonedWork(void) {
  const std::string prefix = "unpack-bench-";
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = atol(name.c_str() + prefix.size());
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), error);
  }
}

void Prepare(void) {
  // One folder per process: two runs at once on a shared machine must not delete each
  // other's files.
  RemoveAbandonedWork();
  Bench.work = "/dev/shm/unpack-bench-" + std::to_string(getpid());
  fs::remove_all(Bench.work);
  fs::create_directories(Bench.work);
  Bench.files = CorpusMake();
  std::vector<ZipMember> members;
  for (const CorpusFile& f : Bench.files) {
    ZipMember m;
    m.name = f.name;
    m.data = f.data;
    m.level = 6;
    m.hostSystem = 0;
    members.push_back(m);
    Bench.streams.push_back({ZipDeflate(f.data, 6), f.data.size()});
    Bench.allBytes += f.data;
    WriteFile(Bench.work + "/files/" + f.name, f.data);
  }
  Bench.totalBytes = Bench.allBytes.size();
  // The archive as zlib compresses each member (the same streams as above).
  for (size_t i = 0; i < members.size(); ++i) members[i].compressed = Bench.streams[i].compressed;
  const std::string plain = ZipBuild(members);
  WriteFile(Bench.work + "/corpus.zip", plain);
  ScrambleKey key;
  GenerateScrambleKey(kStandardScrambleSeed, &key);
  WriteFile(Bench.work + "/corpus.zup", ZipScramble(plain, key));
  ActiveScrambleKey = key;
  // A prefix whose drive D: is the work folder.
  const std::string prefix = Bench.work + "/prefix";
  setenv("SETUP_PREFIX", prefix.c_str(), 1);
  setenv("SETUP_TRANSCRIPT", (prefix + "-transcript.txt").c_str(), 1);
  host::PrefixReset();
  host::PrefixPath();
  fs::create_directory_symlink(Bench.work, prefix + "/dosdevices/d:");
  printf("corpus: %zu files, %.1f MiB, archive %.1f MiB (deflated, level 6)\n", Bench.files.size(),
         Bench.totalBytes / 1048576.0, plain.size() / 1048576.0);
}

double TimeCommand(const std::string& command) {
  auto a = std::chrono::steady_clock::now();
  if (system(command.c_str()) != 0) {
    fprintf(stderr, "failed: %s\n", command.c_str());
    exit(1);
  }
  return Seconds(a, std::chrono::steady_clock::now());
}

struct UnpackRun {
  double seconds;
  size_t enginePeak;  // bytes through EngineAlloc
  size_t newPeak;     // bytes through operator new (the platform's strings and caches)
};

// UnpackArchive of the corpus on `threads` threads ("" for the default: every online CPU)
// into the folder `out` under the work folder. Each run the summary times has a folder of
// its own, as bsdtar and cp -r have: each then first removes the tree it made a round
// before, never one made just now (removing a tree just written slows the run after it).
UnpackRun TimeUnpack(const char* threads = "", const char* out = "out-ours") {
  if (*threads != '\0') {
    setenv("SETUP_THREADS", threads, 1);
  } else {
    unsetenv("SETUP_THREADS");
  }
  fs::remove_all(Bench.work + "/" + out);
  EngineHeapResetPeak();
  const size_t engineBase = EngineHeapInUse();
  const size_t newBase = NewInUse;
  NewPeak = NewInUse;
  char path[kPathSize];
  snprintf(path, sizeof path, "D:\\corpus.zup");
  char destination[kPathSize];
  snprintf(destination, sizeof destination, "D:\\%s", out);
  auto a = std::chrono::steady_clock::now();
  UnpackObserver observer = {};
  const int r = UnpackArchive(path, destination, ActiveScrambleKey, observer);
  const double s = Seconds(a, std::chrono::steady_clock::now());
  if (r != 0) {
    fprintf(stderr, "UnpackArchive gave %d\n", r);
    exit(1);
  }
  return {s, EngineHeapPeak() - engineBase, NewPeak - newBase};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <typename F>
double TimeIt(F f) {
  auto a = std::chrono::steady_clock::now();
  f();
  return Seconds(a, std::chrono::steady_clock::now());
}

void VerifyOnce(void) {
  TimeUnpack();
  if (system(("diff -r " + Bench.work + "/files " + Bench.work + "/out-ours >/dev/null").c_str()) != 0) {
    fprintf(stderr, "UnpackArchive's output differs from the corpus\n");
    exit(1);
  }
  if (OursCrc() != ZlibCrc()) {
    fprintf(stderr, "CRC-32 values differ\n");
    exit(1);
  }
}

// Per-round ratios peer time / our time (above 1: we are faster), reported as their median
// with the smallest and largest.
struct PairedRatio {
  std::vector<double> ratios;
  void Add(double peerSeconds, double ourSeconds) { ratios.push_back(peerSeconds / ourSeconds); }
  double Median() const { return ::Median(ratios); }
  double Min() const { return *std::min_element(ratios.begin(), ratios.end()); }
  double Max() const { return *std::max_element(ratios.begin(), ratios.end()); }
};

std::string CpuModel(void) {
  FILE* f = fopen("/proc/cpuinfo", "r");
  std::string model = "unknown";
  if (f == nullptr) return model;
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, "model name", 10) == 0) {
      const char* colon = strchr(line, ':');
      if (colon != nullptr) model = colon + 2;
      if (!model.empty() && model.back() == '\n') model.pop_back();
      break;
    }
  }
  fclose(f);
  return model;
}

void PrintRatio(const char* what, const PairedRatio& r, const char* target) {
  printf("    %-34s median %.3f  (min %.3f, max %.3f)  %s\n", what, r.Median(), r.Min(), r.Max(), target);
}

int RunSummary(int rounds) {
  Prepare();
  VerifyOnce();
  std::vector<double> ours, zlib, libdeflate, crcOurs, crcZlib, unpack, unpackOne, bsdtar, copy;
  PairedRatio vsLibdeflate, vsZlib, crcVsZlib, withCrcVsLibdeflate, withCrcVsZlib, unpackVsBsdtar, unpackVsCopy,
      oneVsBsdtar, oneVsCopy;
  size_t enginePeak = 0, newPeak = 0, onePeak = 0;
  const unsigned threads = UnpackThreadCount();
  const std::string w = Bench.work;
  for (int i = 0; i < rounds; ++i) {
    const double o = TimeIt([] { OursDecodeAll(false); });
    const double l = TimeIt([] { LibdeflateDecodeAll(false); });
    const double z = TimeIt([] { ZlibDecodeAll(false); });
    ours.push_back(o);
    libdeflate.push_back(l);
    zlib.push_back(z);
    vsLibdeflate.Add(l, o);
    vsZlib.Add(z, o);
    const double oc = TimeIt([] { OursDecodeAll(true); });
    const double lc = TimeIt([] { LibdeflateDecodeAll(true); });
    const double zc = TimeIt([] { ZlibDecodeAll(true); });
    withCrcVsLibdeflate.Add(lc, oc);
    withCrcVsZlib.Add(zc, oc);
    double co = 0, cz = 0;
    if (!CrcWindows(&co, &cz)) {
      fprintf(stderr, "CRC-32 values differ\n");
      exit(1);
    }
    crcOurs.push_back(co);
    crcZlib.push_back(cz);
    crcVsZlib.Add(cz, co);
    UnpackRun u1 = TimeUnpack("1", "out-ours-1");
    unpackOne.push_back(u1.seconds);
    onePeak = std::max(onePeak, u1.enginePeak);
    UnpackRun u = TimeUnpack();
    unpack.push_back(u.seconds);
    enginePeak = std::max(enginePeak, u.enginePeak);
    newPeak = std::max(newPeak, u.newPeak);
    fs::remove_all(w + "/out-bsdtar");
    fs::create_directories(w + "/out-bsdtar");
    const double b = TimeCommand("bsdtar -xf " + w + "/corpus.zip -C " + w + "/out-bsdtar");
    bsdtar.push_back(b);
    fs::remove_all(w + "/out-cp");
    const double c = TimeCommand("cp -r " + w + "/files " + w + "/out-cp");
    copy.push_back(c);
    // Extraction ratios as our time / peer time (below 1: we are faster).
    unpackVsBsdtar.Add(u.seconds, b);
    unpackVsCopy.Add(u.seconds, c);
    oneVsBsdtar.Add(u1.seconds, b);
    oneVsCopy.Add(u1.seconds, c);
  }
  const double mib = Bench.totalBytes / 1048576.0;
  auto rate = [&](const std::vector<double>& s) { return mib / Median(s); };
  printf("cpu: %s; CRC-32 method: %s\n", CpuModel().c_str(),
         Crc32UsesCarryless() ? "carry-less multiplication folding (PCLMULQDQ)" : "table (slicing by 16)");
  printf("rounds: %d, interleaved; speeds are medians, ratios the median of per-round ratios\n", rounds);
  printf("(a) decoder   ours %7.1f MiB/s   libdeflate %7.1f MiB/s   zlib inflate %7.1f MiB/s\n", rate(ours),
         rate(libdeflate), rate(zlib));
  PrintRatio("ours vs libdeflate (speed)", vsLibdeflate, "target >= 1.0 (one core)");
  PrintRatio("ours vs zlib inflate (speed)", vsZlib, "target >= 1.6");
  PrintRatio("with CRC-32: ours vs libdeflate", withCrcVsLibdeflate, "");
  PrintRatio("with CRC-32: ours vs zlib + crc32", withCrcVsZlib, "");
  printf("(b) CRC-32    ours %7.1f MiB/s   zlib crc32 %7.1f MiB/s\n", rate(crcOurs), rate(crcZlib));
  PrintRatio("ours vs zlib crc32 (speed)", crcVsZlib, "target >= 2.0 with PCLMULQDQ");
  printf("(c) extraction   UnpackArchive: 1 thread %.3f s, %u threads %.3f s   bsdtar -xf %.3f s   cp -r %.3f s "
         "(medians)\n", Median(unpackOne), threads, Median(unpack), Median(bsdtar), Median(copy));
  PrintRatio("1 thread: UnpackArchive / bsdtar", oneVsBsdtar, "");
  PrintRatio("1 thread: UnpackArchive / cp -r", oneVsCopy, "");
  PrintRatio("all threads: UnpackArchive / bsdtar", unpackVsBsdtar, "target <= 0.35");
  PrintRatio("all threads: UnpackArchive / cp -r", unpackVsCopy, "target <= 1.25");
  // The workers' share: what the engine holds beyond the run on one thread, per worker.
  const double perWorker = threads > 1 ? (static_cast<double>(enginePeak) - onePeak) / threads : 0;
  printf("heap during UnpackArchive: engine peak %.1f KiB on 1 thread, %.1f KiB on %u; per worker %.1f KiB "
         "(target <= 160 KiB); operator new peak %.1f KiB\n",
         onePeak / 1024.0, enginePeak / 1024.0, threads, perWorker / 1024.0, newPeak / 1024.0);
  fs::remove_all(w);
  return 0;
}

void BM_OurDecoder(benchmark::State& state) {
  for (auto _ : state) OursDecodeAll(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bench.totalBytes));
}
void BM_ZlibInflate(benchmark::State& state) {
  for (auto _ : state) ZlibDecodeAll(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bench.totalBytes));
}
void BM_OurCrc32(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OursCrc());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bench.totalBytes));
}
void BM_ZlibCrc32(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ZlibCrc());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bench.totalBytes));
}
void BM_Libdeflate(benchmark::State& state) {
  for (auto _ : state) LibdeflateDecodeAll(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bench.totalBytes));
}
BENCHMARK(BM_OurDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--gbench") == 0) {
    Prepare();
    argv[1] = argv[0];
    int n = argc - 1;
    benchmark::Initialize(&n, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    fs::remove_all(Bench.work);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--unpack-once") == 0) {  // for profiling the extraction alone
    Prepare();
    // "--unpack-once N [T]" repeats it N times (on T threads), so a profile of the run is
    // mostly extraction.
    const int times = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    const char* threads = argc > 3 ? argv[3] : "";
    for (int i = 0; i < times; ++i) printf("UnpackArchive %.3f s\n", TimeUnpack(threads).seconds);
    fs::remove_all(Bench.work);
    return 0;
  }
  const int rounds = argc > 1 ? atoi(argv[1]) : 7;
  return RunSummary(rounds > 0 ? rounds : 7);
}
