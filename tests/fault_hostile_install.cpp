// Hostile installs: what an archive, a planted uninstall log, a stray link or a second setup
// may try against the user's files. Each case of the table sets its trap on a fresh machine,
// installs the product (and installs it again, which removes the first install through its
// log), and then checks what survives and what the user was told: every file outside the
// product's folders and every registry key outside its own entries is as it was, and the
// messages are exactly the expected ones.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "setup/build_settings.h"
#include "setup/setup.h"
#include "support/consistency_checks.h"
#include "support/control_script.h"
#include "support/install_fixture.h"
#include "support/zip_builder.h"
#include "unpack/unpack.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSection[] =
    "S01=Puzzle\n"
    "V=1.0\n"
    "F=Puzzle\n"
    "C=README.TXT=README.TXT\n"
    "Z=GAME.ZUP\n";

// What an install of Puzzle may touch.
const std::vector<std::string> kTouchable = {
    "drive_c/QNB", "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quenby Software",
    "registry.reg", "transcript.txt", "answers.txt", "stderr.txt"};
const std::vector<std::string> kTouchableKeys = {
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QNB Puzzle",
    "HKEY_LOCAL_MACHINE\\Software\\QuenbySoftware"};

class HostileInstall : public InstallFixture {
 public:
  using InstallFixture::DistFile;
  using ScratchPrefix::HostPath;
  const std::string& Root() const { return root_; }

  void SetUp() override {
    InstallFixture::SetUp();
    GenerateScrambleKey(kStandardScrambleSeed, &StandardScrambleKey);
    // Other makers' entries and files, and a file outside every drive but z:.
    for (const char* name : {"QNB Other", "{FOREIGN-APP}"}) {
      HKEY key = nullptr;
      std::string path = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(key, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Games"), 9);
      RegCloseKey(key);
    }
    WriteHostFile(HostPath("C:\\Games\\OTHER.EXE"), "another maker's game");
    fs::create_directories(root_ + "/outside/dir");
    WriteHostFile(root_ + "/outside/victim.txt", "the user's own file");
    DistFile("README.TXT", "read me");
    Archive({});
  }

  // GAME.ZUP: GAME.EXE, LEVELS/L1.DAT and the extra members given.
  void Archive(const std::vector<ZipMember>& extra) {
    std::vector<ZipMember> members(2);
    members[0].name = "GAME.EXE";
    members[0].data = std::string(5000, 'G');
    members[1].name = "LEVELS/L1.DAT";
    members[1].data = "level one";
    members.insert(members.end(), extra.begin(), extra.end());
    DistFile("GAME.ZUP", ZipScramble(ZipBuild(members), StandardScrambleKey));
  }

  // The Windows path of a host path, through z: (which maps to the host's root).
  static std::string OnZ(const std::string& hostPath) {
    std::string win = "Z:" + hostPath;
    for (char& c : win)
      if (c == '/') c = '\\';
    return win;
  }

  // A log that names what it likes, as someone else would plant it.
  std::string PlantedLog() const {
    std::string log;
    for (std::string record : {std::string("APuzzle"), "D" + OnZ(root_ + "/outside/victim.txt"), std::string("DC:\\Games\\OTHER.EXE"),
                               std::string("DC:\\QNB\\Puzzle\\..\\..\\Games\\OTHER.EXE"), std::string("FC:\\Games"),
                               "F" + OnZ(root_ + "/outside/dir"), std::string("KQNB Other"), std::string("K{FOREIGN-APP}")})
      log += record + '\0';
    return log;
  }

  // Installs the product as the main dialog does, with its standard error kept.
  int InstallPuzzle(const std::string& section = kSection) {
    ResetProgramState();
    snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
    snprintf(::Install.installFolder, kPathSize, "C:\\QNB");
    ::Install.productKind = kKindS;
    LoadScriptText(section);
    Script.cursor = static_cast<uint32_t>(section.find('=') + 1);
    fflush(stderr);
    int saved = dup(2);
    int file = open((root_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(file, 2);
    close(file);
    int result = InstallProduct();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return result;
  }

  std::string Stderr() const { return HostExists(root_ + "/stderr.txt") ? ReadHostFile(root_ + "/stderr.txt") : ""; }
  HostSnapshot Outside() { return SnapshotHostTree(root_, kTouchable); }
  std::string RegistryRest() { return RegistryOutside(root_ + "/registry.reg", kTouchableKeys); }
  std::vector<std::string> LogOnDisk() {
    std::vector<std::string> records;
    std::string why;
    EXPECT_TRUE(LogRecordsWhole(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl")), &records, &why)) << why;
    return records;
  }
};

// One hostile case: its trap, the section it installs, and what the user must be told by the
// first and the second install.
struct HostileCase {
  const char* name;
  std::function<void(HostileInstall&)> beforeFirst;   // the trap, on the fresh machine
  std::function<void(HostileInstall&)> beforeSecond;  // or between the installs
  std::string section;
  int firstResult, secondResult;
  std::vector<std::string> firstMessages, secondMessages;
  int skippedRecords;  // lines on standard error for records the removal left alone
  bool sameAgain;      // the second install leaves the product folders as the first did
  std::function<void(HostileInstall&)> afterFirst;  // what the first install left, when it matters
};

std::vector<HostileCase> Cases() {
  const std::string unpackError = SetupMessage("Error unpacking GAME.ZUP");
  const std::string noSpace = SetupMessage("Not enough disk space to unpack GAME.ZUP:\n1 MB needed, 0 MB free.");
  const std::string diskFull = SetupMessage("Error unpacking GAME.ZUP\nNo space left on device: the disk is full");
  // A copy onto the open log fails (the file is held), and says so.
  const std::string logHeld = SetupMessage("Error copying file:\nC:\\QNB\\Puzzle\\unsetup.ctl\nDevice or resource busy");
  return {
      {"a planted log as an archive member",
       [](HostileInstall& t) {
         ZipMember planted;
         planted.name = "UnSetup.CTL";
         planted.data = t.PlantedLog();
         t.Archive({planted});
       },
       nullptr, kSection, 0, 0, {unpackError}, {unpackError}, 0, true, nullptr},
      {"a planted log as a copy",
       [](HostileInstall& t) { t.DistFile("EVIL.BIN", t.PlantedLog()); },
       nullptr, std::string(kSection) + "C=EVIL.BIN=unsetup.ctl\n", 0, 0, {logHeld}, {logHeld}, 0, true, nullptr},
      {"a log naming outside files, folders and foreign keys",
       [](HostileInstall& t) {  // and a folder link in the product folder that leads outside
         fs::create_directories(t.HostPath("C:\\QNB\\Puzzle"));
         fs::create_directory_symlink(t.Root() + "/outside", t.HostPath("C:\\QNB\\Puzzle\\LINKED"));
       },
       [](HostileInstall& t) {
         std::string log = ReadHostFile(t.HostPath("C:\\QNB\\Puzzle\\unsetup.ctl"));
         std::string planted = t.PlantedLog();
         log += planted.substr(planted.find('\0') + 1);  // its records after the A record
         log += std::string("DC:\\QNB\\Puzzle\\LINKED\\victim.txt") + '\0';
         WriteHostFile(t.HostPath("C:\\QNB\\Puzzle\\unsetup.ctl"), log);
       },
       kSection, 1, 1, {}, {SetupMessage("Error in UNSETUP.CTL file.")}, 7, true, nullptr},
      {"dangling, file and folder links in the product folder",
       [](HostileInstall& t) {
         fs::create_directories(t.HostPath("C:\\QNB\\Puzzle"));
         fs::create_directory_symlink(t.Root() + "/outside/dir", t.HostPath("C:\\QNB\\Puzzle\\LEVELS"));
         fs::create_symlink(t.Root() + "/outside/made-through-link.exe", t.HostPath("C:\\QNB\\Puzzle\\GAME.EXE"));
         fs::create_symlink(t.Root() + "/outside/victim.txt", t.HostPath("C:\\QNB\\Puzzle\\README.TXT"));
       },
       // The copy is not written through the README.TXT link and says so. The removal
       // deletes that link itself (the log names it), and the second copy makes a plain
       // file there; GAME.EXE was never made, so its link stays and fails the member.
       nullptr, kSection, 0, 0,
       {SetupMessage("Error copying file:\nC:\\QNB\\Puzzle\\README.TXT\nToo many levels of symbolic links")},
       {unpackError}, 0, false, nullptr},
      {"a bomb: 8 MiB behind a declared 4 bytes",
       [](HostileInstall& t) {
         ZipMember bomb;
         bomb.name = "BOMB.DAT";
         bomb.data = "tiny";
         bomb.compressed = ZipDeflate(std::string(8 << 20, '\0'), 9);
         t.Archive({bomb});
       },
       nullptr, kSection, 0, 0, {unpackError}, {unpackError}, 0, true,
       [](HostileInstall& t) {  // cut at its declared size, and the members around it whole
         EXPECT_EQ(fs::file_size(t.HostPath("C:\\QNB\\Puzzle\\BOMB.DAT")), 4u);
         EXPECT_EQ(ReadHostFile(t.HostPath("C:\\QNB\\Puzzle\\LEVELS\\L1.DAT")), "level one");
       }},
      {"an archive larger than the free space",
       [](HostileInstall&) { host::FaultLimitFreeSpace(4096); },
       nullptr, kSection, 0, 0, {noSpace}, {noSpace}, 0, true,
       [](HostileInstall& t) {  // nothing of the archive was written
         EXPECT_FALSE(HostExists(t.HostPath("C:\\QNB\\Puzzle\\GAME.EXE")));
         EXPECT_FALSE(HostExists(t.HostPath("C:\\QNB\\Puzzle\\LEVELS")));
       }},
      {"a disk that fills in the middle of a member",
       [](HostileInstall& t) {
         ZipMember big;
         big.name = "BIG.DAT";
         big.data = std::string(200000, 'B');
         t.Archive({big});
         host::FaultFillDiskAfter(64 * 1024);
       },
       [](HostileInstall&) { host::FaultDisarm(); },  // room again: the reinstall completes
       kSection, 0, 1, {diskFull}, {}, 0, false,
       [](HostileInstall& t) {  // the partial file is gone, the members before it whole
         EXPECT_FALSE(HostExists(t.HostPath("C:\\QNB\\Puzzle\\BIG.DAT")));
         EXPECT_EQ(ReadHostFile(t.HostPath("C:\\QNB\\Puzzle\\GAME.EXE")), std::string(5000, 'G'));
       }},
      {"a tree 128 folders deep",
       [](HostileInstall& t) {
         std::vector<ZipMember> deep;
         std::string chain;
         for (int level = 0; level < 128; ++level) {
           chain += std::string(1, static_cast<char>('a' + level % 26)) + "/";
           ZipMember m;
           m.name = chain + "f.dat";
           m.data = "deep";
           deep.push_back(m);
         }
         t.Archive(deep);
       },
       // The members too deep for a path fail as too long, and only they.
       nullptr, kSection, 0, 0, {unpackError}, {unpackError}, 0, true, nullptr},
  };
}

TEST_F(HostileInstall, NothingOutsideTheProductIsWrittenOrRemoved) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.beforeFirst) c.beforeFirst(*this);
    Messages();
    HostSnapshot outside = Outside();
    std::string registryRest = RegistryRest();

    EXPECT_EQ(InstallPuzzle(c.section), c.firstResult);
    EXPECT_EQ(Messages(), c.firstMessages);
    std::vector<std::string> first = LogOnDisk();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "APuzzle");
    EXPECT_EQ(first[4], "KQNB Puzzle");
    for (const std::string& record : first) EXPECT_EQ(record.find("outside"), std::string::npos) << record;
    std::string firstTree = HostTree(DriveC() + "/QNB");
    if (c.afterFirst) c.afterFirst(*this);

    if (c.beforeSecond) c.beforeSecond(*this);
    EXPECT_EQ(InstallPuzzle(c.section), c.secondResult);
    EXPECT_EQ(Messages(), c.secondMessages);
    // The removal undid exactly the first install, and the second made the same again.
    if (c.sameAgain) {
      EXPECT_EQ(HostTree(DriveC() + "/QNB"), firstTree);
    }
    int skipped = 0;
    for (size_t at = Stderr().find("left alone"); at != std::string::npos; at = Stderr().find("left alone", at + 1))
      ++skipped;
    EXPECT_EQ(skipped, c.skippedRecords) << Stderr();

    EXPECT_EQ(SnapshotDifferences(outside, Outside()), "");
    EXPECT_EQ(RegistryRest(), registryRest);
    EXPECT_EQ(ReadHostFile(root_ + "/outside/victim.txt"), "the user's own file");
  }
}

// A second setup for the same prefix waits a little, says in one sentence that another setup
// is using the prefix, and ends with status 1 without reading or writing anything there.
TEST_F(HostileInstall, ASecondSetupForTheSamePrefixWaitsThenGivesUp) {
  int lock = open((root_ + "/quenby-setup.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);  // the first setup, in the middle of its run
  fs::copy_file(SETUP_BINARY, HostPath("C:\\DIST\\setup"), fs::copy_options::overwrite_existing);
  WriteHostFile(HostPath("C:\\DIST\\SETUP.CTL"), "");
  HostSnapshot before = Outside();
  std::string registry = ReadHostFile(root_ + "/registry.reg");
  std::string command = "env -u DISPLAY SETUP_PREFIX='" + root_ + "' SETUP_TRANSCRIPT='" + TranscriptPath() +
                        "' SETUP_UI=script:'" + root_ + "/answers.txt' timeout 60 '" + HostPath("C:\\DIST\\setup") +
                        "' 2>'" + root_ + "/stderr.txt'";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(lock);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_GE(waited, 2.0);
  std::string said = Stderr();
  EXPECT_NE(said.find("another setup is using the prefix " + root_), std::string::npos) << said;
  EXPECT_EQ(Transcript(), "");  // not even the control file's message: it never started
  EXPECT_EQ(ReadHostFile(root_ + "/registry.reg"), registry);
  EXPECT_EQ(SnapshotDifferences(before, Outside()), "");
}

}  // namespace
