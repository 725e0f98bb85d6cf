// Crash consistency: the real setup program installs a large product (an archive of many
// members and many copy commands) from drive D: and is killed with SIGKILL at random points.
// After each kill the registry file parses, the uninstall log on disk is whole records (but
// for a last one that the kill cut while it was written), and a later install of the same
// product runs to its end and leaves exactly what an install on a fresh machine leaves: what
// the killed run made is removed or replaced. The one thing a kill can leave unrecorded is a
// folder (the engine records a folder right after making it and a file right after opening
// it): killed in that instant, the folder stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit_status.h"
#include "platform/registry_store.h"
#include "setup/build_settings.h"
#include "support/consistency_checks.h"
#include "support/control_script.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "support/zip_builder.h"
#include "unpack/unpack.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kMembers = 400;      // archive members (in 20 folders)
constexpr int kCopies = 100;       // C commands
constexpr int kIterations = 12;    // killed runs at most
constexpr int kMinIterations = 3;  // killed runs at least, whatever the time
constexpr auto kBudget = std::chrono::seconds(25);  // for the killed runs (slow sanitizer builds)
constexpr unsigned kSeed = 20261215;

const std::string kAnswers =
    "dialog {kMainDialogTemplate}\n"
    "type {kIdFolderBox} C:\\QNB\n"
    "click {kIdInstall}\n"
    "dialog {kFinishedDialogTemplate}\n"
    "click {IDOK}\n"_ids;

class CrashInstall : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    dist_ = MapDrive('d');
    MakeDistribution();
    Answers(kAnswers);
  }

  void MakeDistribution() {
    ScrambleKey key;
    GenerateScrambleKey(kStandardScrambleSeed, &key);
    std::vector<ZipMember> members;
    for (int folder = 0; folder < 20; ++folder) {
      ZipMember dir;
      dir.name = "PART" + std::to_string(folder) + "/";
      members.push_back(dir);
    }
    for (int i = 0; i < kMembers; ++i) {
      ZipMember m;
      m.name = "PART" + std::to_string(i % 20) + "/FILE" + std::to_string(i) + ".DAT";
      m.data = std::string(1500 + (i * 37) % 2000, static_cast<char>('a' + i % 26)) + std::to_string(i);
      members.push_back(m);
    }
    WriteHostFile(dist_ + "/BIG.ZUP", ZipScramble(ZipBuild(members), key));
    std::string section = "\nS01=Big Game\nV=1.0\nF=Big Game\nZ=BIG.ZUP\nF=COPIES\n";
    for (int i = 0; i < kCopies; ++i) {
      std::string name = "C" + std::to_string(i) + ".TXT";
      WriteHostFile(dist_ + "/" + name, std::string(800, 'c') + name);
      section += "C=" + name + "=" + name + "\n";
    }
    section += "F=\nM=PART0\\FILE0.DAT=Big Game\n";
    WriteHostFile(dist_ + "/SETUP.CTL", SignedControlFile(section));
    fs::copy_file(SETUP_BINARY, dist_ + "/setup", fs::copy_options::overwrite_existing);
  }

  // Starts D:\setup with the answers in this prefix; returns its process id.
  pid_t Start() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("SETUP_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("SETUP_PREFIX=" + root_);
    env.push_back("SETUP_UI=script:" + root_ + "/answers.txt");
    env.push_back("SETUP_TRANSCRIPT=" + TranscriptPath());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = dist_ + "/setup";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
  }

  // Runs setup to its end; its exit status.
  int RunToEnd() {
    pid_t pid = Start();
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Starts setup and kills it after delay; true when the kill came before its end.
  bool RunAndKill(std::chrono::microseconds delay) {
    pid_t pid = Start();
    std::this_thread::sleep_for(delay);
    bool killed = kill(pid, SIGKILL) == 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return killed && WIFSIGNALED(status);
  }

  // A fresh machine: drive c: and the registry made anew (drive D: stays).
  void FreshMachine() {
    std::error_code ec;
    fs::remove_all(DriveC(), ec);
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.path().filename().string().rfind("registry.reg", 0) == 0) fs::remove(entry.path(), ec);
    std::remove(TranscriptPath().c_str());
  }

  // What an install leaves that this test compares: the install folder and the maker's
  // Start-menu folder. Links count by name only (they carry the target's times) and the log
  // by its set of records: an install that first removes an earlier one (which takes the
  // emptied install folder with it) records the install folder a second time.
  HostSnapshot Installed() {
    HostSnapshot all = SnapshotHostTree(DriveC(), {});
    HostSnapshot out;
    for (const auto& [path, content] : all) {
      if (path.rfind("QNB", 0) != 0 && path.find("Quenby Software") == std::string::npos) continue;
      bool link = path.size() > 4 && path.compare(path.size() - 4, 4, ".lnk") == 0;
      bool log = path.size() > 12 && path.compare(path.size() - 12, 12, "/unsetup.ctl") == 0;
      out[path] = link ? "link file" : log ? RecordSet(content) : content;
    }
    return out;
  }
  // The records that only one of two snapshots' logs holds.
  static std::string LogDifference(const HostSnapshot& a, const HostSnapshot& b) {
    const std::string name = "QNB/Big Game/unsetup.ctl";
    auto lines = [](const std::string& text) {
      std::set<std::string> out;
      for (size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) out.insert(text.substr(p, q - p));
      return out;
    };
    std::set<std::string> x = lines(a.count(name) ? a.at(name) : ""), y = lines(b.count(name) ? b.at(name) : "");
    std::string out;
    for (const std::string& r : x)
      if (!y.count(r)) out += "\n  log lacks " + r;
    for (const std::string& r : y)
      if (!x.count(r)) out += "\n  log also has " + r;
    return out;
  }
  // The one F record that the later log (record set) lacks against the reference; "" when
  // that is not the difference.
  static std::string Unrecorded(const std::string& reference, const std::string& later) {
    std::string missing;
    for (size_t p = 0, q; (q = reference.find('\n', p)) != std::string::npos; p = q + 1) {
      std::string r = reference.substr(p, q - p);
      if (later.find(r + "\n") == 0 || later.find("\n" + r + "\n") != std::string::npos) continue;
      if (!missing.empty() || r[0] != 'F') return "";
      missing = r;
    }
    return missing;
  }
  static std::string RecordSet(const std::string& log) {
    std::vector<std::string> records;
    std::string why;
    if (!LogRecordsWhole(log, &records, &why)) return "damaged log: " + why;
    std::set<std::string> unique;
    for (std::string r : records) {
      // A run killed between creating its uninstall entry and writing the entry's Folder
      // value leaves an entry that later installs pass over (as they pass over any entry
      // without a readable Folder); the next install is then recorded as QNB Big Game_2.
      if (r.rfind("KQNB Big Game_", 0) == 0) r = "KQNB Big Game";
      unique.insert(r);
    }
    std::string out;
    for (const std::string& r : unique) out += r + "\n";
    return out;
  }

  // The folders of the uninstall entries that later installs act on: those whose Folder and
  // Version values can both be read. (A run killed while it wrote an entry's values leaves
  // an entry without one of them, which every later install passes over.)
  std::vector<std::string> RecordedFolders() {
    RegistryTree tree;
    int line = 0;
    std::string reason;
    std::vector<std::string> folders;
    if (!RegistryParse(ReadHostFile(root_ + "/registry.reg"), &tree, &line, &reason)) return folders;
    for (const RegistryKey& key : tree.keys) {
      if (key.path.find("CurrentVersion\\Uninstall\\QNB ") == std::string::npos) continue;
      const RegistryValue* folder = RegistryFindValue(key, "Folder");
      if (folder != nullptr && RegistryFindValue(key, "Version") != nullptr)
        folders.push_back(std::string(folder->data.begin(), folder->data.end()).c_str());
    }
    return folders;
  }

  std::string dist_;
};

TEST_F(CrashInstall, KilledInstallsLeaveTheMachineConsistent) {
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunToEnd(), kExitInstalled) << Transcript();
  auto clean = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  HostSnapshot reference = Installed();
  ASSERT_GT(reference.size(), static_cast<size_t>(kMembers + kCopies));
  ASSERT_EQ(RecordedFolders(), std::vector<std::string>{"C:\\QNB\\Big Game"});

  std::mt19937 random(kSeed);
  std::uniform_int_distribution<long> when(0, clean.count());
  int killedRuns = 0;
  int unrecordedFolders = 0;
  auto loopStart = std::chrono::steady_clock::now();
  for (int i = 0; i < kIterations; ++i) {
    if (i >= kMinIterations && std::chrono::steady_clock::now() - loopStart > kBudget) break;
    FreshMachine();
    std::chrono::microseconds delay(when(random));
    std::string where = "run " + std::to_string(i) + ", killed after " + std::to_string(delay.count()) + " us";
    killedRuns += RunAndKill(delay);

    std::string why;
    EXPECT_TRUE(RegistryFileParses(root_ + "/registry.reg", &why)) << where << ": " << why;
    std::string log = HostPath("C:\\QNB\\Big Game\\unsetup.ctl");
    std::vector<std::string> records;
    if (HostExists(log)) {
      // The kill may have cut the record being written; the next install's removal does not
      // act on it, and the comparison below shows that it named nothing that went.
      std::string cut;
      EXPECT_TRUE(LogRecordsWhole(ReadHostFile(log), &records, &why, &cut)) << where << ": " << why;
      if (!records.empty()) {
        EXPECT_EQ(records[0], "ABig Game") << where;
      }
      if (!cut.empty()) std::cout << "  " << where << ": the log's last record was cut: " << cut << "\n";
    }

    EXPECT_EQ(RunToEnd(), kExitInstalled) << where << "\n" << Transcript();
    HostSnapshot after = Installed();
    std::string logName = "QNB/Big Game/unsetup.ctl";
    std::string lacks = Unrecorded(reference[logName], after[logName]);
    if (!lacks.empty()) {
      // Killed between making a folder and writing its F record, or between making a file
      // in it and writing the file's D record: the folder stays (the file is replaced and
      // recorded by the later install) and the later install, finding the folder there,
      // does not record it. Nothing else may be lost.
      ++unrecordedFolders;
      std::cout << "  " << where << ": folder made but not recorded: " << lacks << "\n";
      after[logName] = reference[logName];
    }
    EXPECT_EQ(SnapshotDifferences(reference, after), "") << where << LogDifference(reference, after);
    std::vector<std::string> folders = RecordedFolders();
    EXPECT_EQ(folders, std::vector<std::string>{"C:\\QNB\\Big Game"}) << where;
    if (HasFailure()) break;
  }
  EXPECT_GT(killedRuns, 0) << "no run was killed before its end";
  EXPECT_LE(unrecordedFolders, kIterations / 2) << "most kills must leave every folder recorded";
}

}  // namespace
