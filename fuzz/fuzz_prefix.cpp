// The scratch machine of the fuzz targets (see fuzz_prefix.h).
#include "fuzz_prefix.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "setup/setup.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;  // the prefix folder; empty until started

// Leaves drive c: as the prefix's only drive.
void FuzzDropOtherDrives() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(gRoot + "/dosdevices", ec)) {
    if (entry.path().filename() != "c:") fs::remove(entry.path(), ec);
  }
}

}  // namespace

const std::string& FuzzPrefixStart() {
  if (!gRoot.empty()) return gRoot;
  // A memory file system when there is one: the registry store flushes every change, which
  // costs a disk write per call elsewhere. The mkdist check's own scratch goes there too.
  std::error_code shm;
  if (fs::is_directory("/dev/shm", shm) && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/setup-fuzz-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (mkdtemp(name.data()) == nullptr) abort();
  std::string folder = name.data();
  gRoot = folder + "/prefix";
  setenv("SETUP_PREFIX", gRoot.c_str(), 1);
  setenv("SETUP_TRANSCRIPT", "/dev/null", 1);
  setenv("SETUP_DISPLAY", "1024x768x32", 1);
  unsetenv("SETUP_FAULT");
  unsetenv("SETUP_WINVER");
  std::string answers = folder + "/answers.txt";
  std::ofstream(answers).close();
  if (!ScriptBackendOpen(answers.c_str())) abort();
  host::PrefixReset();
  host::PrefixPath();
  FuzzDropOtherDrives();
  host::SetCurrentFolder("C:\\");
  // The folder goes when the fuzzer ends normally; after a crash it stays for a look.
  static struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ec;
      if (!folder.empty()) fs::remove_all(folder, ec);
    }
  } cleanup;
  cleanup.folder = folder;
  return gRoot;
}

void FuzzPrefixRenew() {
  FuzzPrefixStart();
  std::error_code ec;
  fs::remove_all(gRoot + "/drive_c", ec);
  fs::remove(gRoot + "/registry.reg", ec);
  host::PrefixReset();
  host::PrefixPath();
  FuzzDropOtherDrives();
  host::SetCurrentFolder("C:\\");
}

std::string FuzzHostPath(const std::string& winPathOnC) {
  std::string tail = winPathOnC.size() > 3 ? winPathOnC.substr(3) : "";
  for (char& c : tail)
    if (c == '\\') c = '/';
  return FuzzPrefixStart() + "/drive_c" + (tail.empty() ? "" : "/" + tail);
}

bool FuzzWriteHostFile(const std::string& hostPath, const uint8_t* data, size_t size) {
  std::error_code ec;
  fs::create_directories(fs::path(hostPath).parent_path(), ec);
  FILE* out = fopen(hostPath.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = size == 0 || fwrite(data, 1, size, out) == size;
  return fclose(out) == 0 && ok;
}

void FuzzLoadScript(const uint8_t* data, size_t size) {
  free(Script.text);
  Script.text = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (size) memcpy(Script.text, data, size);
  Script.size = static_cast<uint32_t>(size);
  Script.cursor = 0;
}
