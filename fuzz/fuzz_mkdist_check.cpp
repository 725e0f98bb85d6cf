// Fuzz target: `mkdist check` on a distribution folder made from the input. The input is
// up to three files separated by the line "@@@@": SETUP.CTL, the archive A.ZUP and the
// picture SETUPBK.ZUB (a missing part leaves that file out). The check reads the control
// file with setup's own reader and interpreter in skip mode, tests the archives its sections
// name and looks at the picture, inside a scratch prefix of its own.
//
// The reporting functions of the tool's front end (tools/mkdist_main.cpp, which also holds
// its main) are given here, counting without printing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_prefix.h"
#include "platform/host.h"
#include "tools/mkdist.h"

void MkdistError(MkdistReport* report, const std::string&) { ++report->errors; }
void MkdistWarning(MkdistReport* report, const std::string&) { ++report->warnings; }
void MkdistNote(const std::string&) {}

namespace {

constexpr char kSeparator[] = "\n@@@@\n";
const char* const kFiles[] = {"SETUP.CTL", "A.ZUP", "SETUPBK.ZUB"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dist = [] {
    std::string folder = FuzzPrefixStart() + "/../dist";
    std::filesystem::create_directories(folder);
    return folder;
  }();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (const char* name : kFiles) {
    std::string path = dist + "/" + name;
    std::remove(path.c_str());
    if (at > input.size()) continue;
    size_t end = input.find(kSeparator, at);
    if (end == std::string::npos) end = input.size();
    FuzzWriteHostFile(path, reinterpret_cast<const uint8_t*>(input.data()) + at, end - at);
    at = end + sizeof kSeparator - 1;
  }
  // Each check makes and removes a scratch prefix of its own; forget the last one.
  host::PrefixReset();
  MkdistReport report;
  report.quiet = true;
  MkdistCheckDistribution(dist, &report);
  host::PrefixReset();
  return 0;
}
