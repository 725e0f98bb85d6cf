// The bundled demo distribution, installed as a new user would: the distribution built by
// the build (build/demo/dist) is put on drive D: of a fresh prefix, like a CD, and the real
// setup program runs unattended from answer files. Checked: the installed files against the
// demo's sources, the uninstall logs, the registry file, the Start-menu links, reinstalling
// the same version and a newer one with kept player files, and a damaged archive as both
// mkdist check and setup see it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "setup/build_settings.h"
#include "support/lnk_reader.h"
#include "support/resource_names.h"
#include "support/scratch_prefix.h"
#include "unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemoDist = std::string(SETUP_BUILD_DIR) + "/demo/dist";
const std::string kDemoSource = std::string(SETUP_SOURCE_DIR) + "/demo/source";

class DemoInstall : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    ASSERT_TRUE(fs::exists(kDemoDist + "/SETUP.CTL")) << "build the demo first (cmake --build build)";
    cd_ = MapDrive('d');
    fs::copy(kDemoDist, cd_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // Runs D:\setup with the answers; returns its exit status. The transcript starts afresh.
  int Setup(const std::string& answers) {
    WriteHostFile(root_ + "/answers.txt", answers);
    std::remove(TranscriptPath().c_str());
    std::string command = "env -u DISPLAY SETUP_PREFIX='" + root_ + "' SETUP_TRANSCRIPT='" + TranscriptPath() +
                          "' SETUP_UI=script:'" + root_ + "/answers.txt' '" + cd_ + "/setup' 2>'" + root_ +
                          "/stderr.txt'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Installed(const std::string& rel) const { return ReadHostFile(DriveC() + "/QNB/" + rel); }
  std::string Registry() const { return ReadHostFile(root_ + "/registry.reg"); }
  std::string LinkFolder() const {
    return DriveC() + "/ProgramData/Microsoft/Windows/Start Menu/Programs/Quenby Software";
  }

  // Changes a line of the distribution's control file and signs it again with mkdist.
  void EditControlFile(const std::string& from, const std::string& to) {
    std::string text = ReadHostFile(cd_ + "/SETUP.CTL");
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    WriteHostFile(cd_ + "/SETUP.CTL", text);
    ASSERT_EQ(std::system(("'" + std::string(MKDIST_BINARY) + "' sign '" + cd_ + "/SETUP.CTL' >/dev/null").c_str()), 0);
  }

  std::string cd_;  // host folder of drive D:
};

std::string DemoAnswers() { return ReadHostFile(std::string(SETUP_SOURCE_DIR) + "/demo/answers.txt"); }

// The records of an uninstall log, letter and text, one per line.
std::string LogRecords(const std::string& log) {
  std::string out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\0', start);
    if (end == std::string::npos) return out + "(no final NUL)\n";
    out += log.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

TEST_F(DemoInstall, UnattendedInstallOfTheDemo) {
  ASSERT_EQ(Setup(DemoAnswers()), kExitInstalled) << ReadHostFile(root_ + "/stderr.txt");
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("dialog {kMainDialogTemplate} open"_ids), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("item {kIdSharewareList} 0 unselected \"Marble Mayhem\""_ids), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("item {kIdSharewareList} 1 selected \"Tile Tumble\""_ids), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("dialog {kFinishedDialogTemplate} open"_ids), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("message "), std::string::npos) << "no message box expected:\n" << transcript;

  // Every file as the demo's sources hold it; the shareware Marble Mayhem is not installed.
  struct File {
    const char* installed;
    const char* source;
  } files[] = {
      {"Marble Mayhem Deluxe/MARBLE.EXE", "MARBLED/MARBLE.EXE"},
      {"Marble Mayhem Deluxe/LEVELS/BOARD03.DAT", "MARBLED/LEVELS/BOARD03.DAT"},
      {"Marble Mayhem Deluxe/SCORES.DAT", "SCORES.NEW"},
      {"Starship Quarry/QUARRY.EXE", "STARQ/QUARRY.EXE"},
      {"Starship Quarry/MANUAL/INDEX.TXT", "MANUAL/MANUAL/INDEX.TXT"},
      {"Starship Quarry/PILOTS.DAT", "PILOTS.NEW"},
      {"Tile Tumble/ORDER.TXT", "ORDER.TXT"},
      {"Music/MUSIC.TXT", "MUSIC/MUSIC.TXT"},
      {"CommonUI/FONTS/QNBSANS.FNT", "COMMONUI/FONTS/QNBSANS.FNT"},
  };
  for (const File& f : files) {
    EXPECT_EQ(Installed(f.installed), ReadHostFile(kDemoSource + "/" + f.source)) << f.installed;
  }
  EXPECT_TRUE(HostExists(DriveC() + "/QNB/Marble Mayhem Deluxe/GFX/MARBLES.BMP"));
  // Tile Tumble's program file is made by the demo's generator (it carries the game's icon).
  EXPECT_EQ(Installed("Tile Tumble/TILES.EXE"), ReadHostFile(std::string(SETUP_BUILD_DIR) + "/demo/source/TILES/TILES.EXE"));
  EXPECT_TRUE(fs::is_directory(DriveC() + "/QNB/Marble Mayhem Deluxe/SAVE"));
  EXPECT_FALSE(HostExists(DriveC() + "/QNB/Marble Mayhem"));

  // The log: its first records, then what the script made, in order (the engine's folder
  // records join the components below the destination with "/").
  const std::string links = "DC:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quenby Software\\";
  EXPECT_EQ(LogRecords(Installed("Tile Tumble/unsetup.ctl")),
            "ATile Tumble\nFC:\\QNB\nFC:\\QNB\\Tile Tumble\nDC:\\QNB\\Tile Tumble\\unsetup.ctl\nKQNB Tile Tumble\n"
            "DC:\\QNB\\Tile Tumble\\unsetup.exe\n"
            "FC:\\QNB\\Tile Tumble/GFX\nDC:\\QNB\\Tile Tumble\\GFX\\TILES.BMP\n"
            "DC:\\QNB\\Tile Tumble\\README.TXT\nDC:\\QNB\\Tile Tumble\\TILES.EXE\n"
            "DC:\\QNB\\Tile Tumble\\ORDER.TXT\n" +
                links + "Tile Tumble (Demo).lnk\n" + links + "How to Order Tile Tumble.lnk\n");

  std::string registry = Registry();
  for (const char* line : {"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QNB Marble Mayhem Deluxe]",
                           "\"Folder\"=\"C:\\\\QNB\\\\Marble Mayhem Deluxe\"", "\"Version\"=\"1.2\"",
                           "\"UninstallString\"=\"C:\\\\QNB\\\\Starship Quarry\\\\unsetup.exe\"",
                           "\"DefaultInstallPath\"=\"C:\\\\QNB\""}) {
    bool found = false;
    for (size_t at = 0; !found && (at = registry.find('\n', at)) != std::string::npos; ++at) {
      found = strncasecmp(registry.c_str() + at + 1, line, strlen(line)) == 0;
    }
    EXPECT_TRUE(found) << line << "\n" << registry;
  }

  LnkFile link;
  std::string error;
  ASSERT_TRUE(LnkReadFile(LinkFolder() + "/Starship Quarry Manual.lnk", &link, &error)) << error;
  EXPECT_EQ(link.localBasePath, "C:\\QNB\\Starship Quarry\\MANUAL\\INDEX.TXT");
  EXPECT_EQ(LnkUtf8(link.workingDir), "C:\\QNB\\Starship Quarry");
  EXPECT_EQ(LnkUtf8(link.name), "Starship Quarry Manual");
  EXPECT_TRUE(HostExists(LinkFolder() + "/Marble Mayhem Deluxe.lnk"));
}

TEST_F(DemoInstall, SameVersionAgainReplacesSilently) {
  ASSERT_EQ(Setup(DemoAnswers()), kExitInstalled);
  std::string firstLog = Installed("Marble Mayhem Deluxe/unsetup.ctl");
  WriteHostFile(DriveC() + "/QNB/Marble Mayhem Deluxe/SCORES.DAT", "player's scores");
  WriteHostFile(DriveC() + "/QNB/Marble Mayhem Deluxe/README.TXT", "changed by hand");

  ASSERT_EQ(Setup(DemoAnswers()), kExitInstalled);
  std::string transcript = Transcript();
  EXPECT_EQ(transcript.find("message "), std::string::npos) << "no question for the same version:\n" << transcript;
  EXPECT_EQ(Installed("Marble Mayhem Deluxe/README.TXT"), ReadHostFile(kDemoSource + "/MARBLED/README.TXT"));
  // The same version is removed without keeping player data, so the scores start afresh.
  EXPECT_EQ(Installed("Marble Mayhem Deluxe/SCORES.DAT"), ReadHostFile(kDemoSource + "/SCORES.NEW"));
  EXPECT_EQ(Installed("Marble Mayhem Deluxe/unsetup.ctl"), firstLog) << "the log is replaced, not extended";
  std::string registry = Registry();
  EXPECT_EQ(registry.find("Marble Mayhem Deluxe_2"), std::string::npos) << registry;
}

TEST_F(DemoInstall, NewerVersionAsksAndKeepsThePlayersFiles) {
  ASSERT_EQ(Setup(DemoAnswers()), kExitInstalled);
  WriteHostFile(DriveC() + "/QNB/Marble Mayhem Deluxe/SCORES.DAT", "player's scores");
  WriteHostFile(DriveC() + "/QNB/Marble Mayhem Deluxe/SAVE/SLOT1.SAV", "saved game");
  EditControlFile("V=1.2", "V=1.3");

  std::string noAnswers = "dialog {kMainDialogTemplate}\nclick {kIdInstall}\nanswer no Version 1.2 already exists in that folder.\n"
                          "dialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids;
  ASSERT_EQ(Setup(noAnswers), kExitNotInstalled) << Transcript();  // one chosen product was not installed
  EXPECT_NE(Registry().find("\"Version\"=\"1.2\""), std::string::npos) << "No leaves version 1.2 in place";

  std::string yesAnswers = "dialog {kMainDialogTemplate}\nclick {kIdInstall}\n"
                           "answer yes Version 1.2 already exists in that folder.\n"
                           "dialog {kFinishedDialogTemplate}\nclick {IDOK}\n"_ids;
  ASSERT_EQ(Setup(yesAnswers), kExitInstalled) << Transcript();
  std::string transcript = Transcript();
  EXPECT_NE(transcript.find("-> yes"), std::string::npos) << transcript;
  EXPECT_EQ(Installed("Marble Mayhem Deluxe/SCORES.DAT"), "player's scores");
  EXPECT_EQ(Installed("Marble Mayhem Deluxe/SAVE/SLOT1.SAV"), "saved game");
  EXPECT_EQ(Installed("Marble Mayhem Deluxe/MARBLE.EXE"), ReadHostFile(kDemoSource + "/MARBLED/MARBLE.EXE"));
  EXPECT_NE(Registry().find("\"Version\"=\"1.3\""), std::string::npos) << Registry();
}

TEST_F(DemoInstall, DamagedArchiveIsNamedByCheckAndBySetup) {
  // One byte of QUARRY.EXE's data, found in the archive read with Starship Quarry's key (L02).
  std::string archive = cd_ + "/STARQ.ZUP";
  std::string bytes = ReadHostFile(archive);
  ScrambleKey key;
  GenerateScrambleKey(ProductScrambleSeed(2), &key);
  std::string plain = bytes;
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(plain[i] ^ key.bytes[i % 256]);
  size_t header = plain.find(std::string("PK\x03\x04", 4));
  while (header != std::string::npos && plain.compare(header + 30, 10, "QUARRY.EXE") != 0) {
    header = plain.find(std::string("PK\x03\x04", 4), header + 4);
  }
  ASSERT_NE(header, std::string::npos);
  size_t data = header + 30 + 10 + static_cast<unsigned char>(plain[header + 28]) +
                256 * static_cast<unsigned char>(plain[header + 29]);
  bytes[data + 5] = static_cast<char>(bytes[data + 5] ^ 0x20);
  WriteHostFile(archive, bytes);

  CommandResult check = RunCommand("'" + std::string(MKDIST_BINARY) + "' check '" + cd_ + "'");
  EXPECT_NE(check.status, 0);
  EXPECT_NE(check.output.find("error: STARQ.ZUP: "), std::string::npos) << check.output;

  ASSERT_EQ(Setup(DemoAnswers()), kExitNotInstalled);
  EXPECT_NE(Transcript().find("\"Error unpacking STARQ.ZUP\""), std::string::npos) << Transcript();
  EXPECT_TRUE(HostExists(DriveC() + "/QNB/Tile Tumble/TILES.EXE")) << "the other products install";
}

}  // namespace
