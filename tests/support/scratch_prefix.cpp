/*
 * Gives each test its own throwaway prefix on the host's disk and sets the setup program's global
 * records back to zero. SetUp makes the folder and points the environment at it before it resets
 * the platform layer's prefix; TearDown deletes the folder and clears the environment again. In
 * between, tests feed input through Answers and read results through Transcript, Lines and the
 * host file helpers, which go straight to the disk. ResetProgramState runs at both ends, because
 * the records are globals that outlive a test.
 */
#include "support/scratch_prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "setup/setup.h"

namespace fs = std::filesystem;

void ScratchPrefix::SetUp() {
  root_ = MakeScratchFolder("setup-test");
  ASSERT_FALSE(root_.empty());
  setenv("SETUP_PREFIX", root_.c_str(), 1);
  setenv("SETUP_TRANSCRIPT", TranscriptPath().c_str(), 1);
  host::PrefixReset();
  host::PrefixPath();
  host::SetCurrentFolder("C:\\");
  host::FaultDisarm();
  ResetProgramState();
  Answers("");
}

void ScratchPrefix::TearDown() {
  host::FaultDisarm();
  ResetProgramState();
  // A test may have taken rights away from files or folders. The owner's rights come back from the
  // root down, each folder before increment enters it, or remove_all could not empty them.
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // fs::permissions follows links, so without this check z: would change the mode of the host's
    // own root folder.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
  unsetenv("SETUP_PREFIX");
  unsetenv("SETUP_TRANSCRIPT");
  host::PrefixReset();
}

std::string ScratchPrefix::HostPath(const std::string& winPathOnC) const {
  // Drops the three characters of "C:\": "C:\QNB\a.dat" becomes DriveC() + "/QNB/a.dat", and "C:\"
  // alone gives DriveC() with no slash after it.
  std::string tail = winPathOnC.size() > 3 ? winPathOnC.substr(3) : "";
  std::replace(tail.begin(), tail.end(), '\\', '/');
  return DriveC() + (tail.empty() ? "" : "/" + tail);
}

std::string ScratchPrefix::Transcript() const { return HostExists(TranscriptPath()) ? ReadHostFile(TranscriptPath()) : ""; }

std::vector<std::string> ScratchPrefix::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  std::string all = Transcript();
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    std::string line = all.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    // A last line without a newline still counts; at then moves to the end and stops the loop.
    at = end == std::string::npos ? all.size() : end + 1;
  }
  return out;
}

void ScratchPrefix::Answers(const std::string& lines) {
  std::string path = root_ + "/answers.txt";
  WriteHostFile(path, lines);
  ScriptBackendOpen(path.c_str());
}

std::string ScratchPrefix::MapDrive(char letter) {
  std::string folder = root_ + "/drive_" + std::string(1, letter);
  fs::create_directories(folder);
  std::string link = root_ + "/dosdevices/" + std::string(1, letter) + ":";
  // symlink fails on a name that exists, so an earlier mapping of the letter goes first.
  unlink(link.c_str());
  EXPECT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  return folder;
}

std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened reads as "", just like an empty one; HostExists tells them apart.
  out << in.rdbuf();
  return out.str();
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HostExists(const std::string& hostPath) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still exists here.
  return lstat(hostPath.c_str(), &st) == 0;
}

std::string HostTree(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    names.push_back(rel);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

void ResetProgramState() {
  // Heap blocks are freed while the records still point to them; the memset calls then leave null
  // pointers, so a second reset frees nothing twice.
  CreatedFolderListClear();
  std::free(Install.createdFolders.entries);
  for (int i = 0; i < Install.keepList.count; ++i) std::free(Install.keepList.entries[i]);
  if (Install.uninstallLog != nullptr && Install.uninstallLog != INVALID_HANDLE_VALUE) CloseHandle(Install.uninstallLog);
  std::memset(&Install, 0, sizeof Install);
  std::free(Script.text);
  std::memset(&Script, 0, sizeof Script);
  std::memset(ScratchPath, 0, sizeof ScratchPath);
  std::memset(ScriptBuffer, 0, sizeof ScriptBuffer);
  std::memset(MessageBuffer, 0, sizeof MessageBuffer);
  std::memset(ProductSectionTable, 0, sizeof ProductSectionTable);
  std::memset(SourceFolder, 0, sizeof SourceFolder);
  SetupCancelled = 0;
  InstallAttemptCount = 0;
  MainDialogWindow = nullptr;
  ProductReport = nullptr;
  SyntaxErrorReport = nullptr;
  InstallProgressHook = {};
  std::free(Outcome.products);
  std::memset(&Outcome, 0, sizeof Outcome);
}
