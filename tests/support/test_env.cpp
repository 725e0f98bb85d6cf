#include "support/test_env.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/resources.h"

namespace {

// The test program carries setup's resources as setup does, and hands them to the platform
// before any test runs, as setup's start-up code does.
[[maybe_unused]] const bool gResourcesHanded = (SetProgramResources(&kProgramResources), true);

}  // namespace

std::string MakeScratchFolder(const char* stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return "";
  return buffer.data();
}

bool MissingToolsFail(void) {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

CommandResult RunCommand(const std::string& command, Captured captured) {
  CommandResult r{-1, ""};
  FILE* pipe = popen((captured == Captured::kBothStreams ? command + " 2>&1" : command).c_str(), "r");
  if (!pipe) return r;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) r.output.append(chunk, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
