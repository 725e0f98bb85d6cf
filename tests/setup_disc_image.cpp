// Installing from a disc image: the demo distribution made into ISO 9660 images by xorriso
// and genisoimage (Joliet, Rock Ridge, plain ISO names) and into BIN/CUE pairs whose raw
// 2352-byte frames the test writes itself, each installed by the real setup program and
// compared with the same distribution installed from its folder: the same files, logs,
// registry records and transcript. Then the folder of an image that several folders share,
// and a table of damaged images, each refused in one sentence with status 1 and nothing
// installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/exit_status.h"
#include "support/disc_frames.h"
#include "support/scratch_prefix.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemoDist = std::string(SETUP_BUILD_DIR) + "/demo/dist";
const std::string kDemoAnswers = std::string(SETUP_SOURCE_DIR) + "/demo/answers.txt";
constexpr size_t kSector = 2048;

uint32_t Le32(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
         static_cast<unsigned char>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Writes value both-endian (ISO 9660's 7.3.3) at `at`.
void PutBoth32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
    (*bytes)[at + 7 - i] = static_cast<char>(value >> (8 * i));
  }
}

// The offset of the directory record named `name` in the root folder of a plain ISO 9660
// image (no Joliet tree), found from the primary volume descriptor.
size_t RootRecord(const std::string& iso, const std::string& name) {
  const uint32_t root = Le32(iso, 16 * kSector + 156 + 2);
  size_t at = root * kSector;
  while (at < (root + 1) * kSector && iso[at] != 0) {
    const size_t length = static_cast<unsigned char>(iso[at]);
    const size_t nameLength = static_cast<unsigned char>(iso[at + 32]);
    if (iso.compare(at + 33, nameLength, name) == 0) return at;
    at += length;
  }
  ADD_FAILURE() << name << " is not in the image's root";
  return 0;
}

class DiscImageInstall : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    ASSERT_TRUE(fs::exists(kDemoDist + "/SETUP.CTL")) << "build the demo first (cmake --build build)";
  }

  // An image of folder made by a command line ("xorriso -as mkisofs -J -R"), at path.
  void MakeImage(const std::string& tool, const std::string& folder, const std::string& path) {
    const std::string program = tool.substr(0, tool.find(' '));
    if (RunCommand("command -v " + program).status != 0) SETUP_CANNOT_RUN(program + " is not installed");
    const CommandResult made = RunCommand(tool + " -quiet -V QNBDEMO -o '" + path + "' '" + folder + "'");
    ASSERT_EQ(made.status, 0) << made.output;
  }

  // A .cue sheet at cuePath with a raw track of the image in trackName, beside it.
  void MakeBinCue(const std::string& iso, int mode, const std::string& cuePath, const std::string& trackName) {
    const std::string folder = fs::path(cuePath).parent_path().string();
    WriteHostFile(folder + "/" + trackName, RawTrack(ReadHostFile(iso), mode));
    WriteHostFile(cuePath, "FILE \"" + trackName + "\" BINARY\r\n  TRACK 01 MODE" + std::to_string(mode) +
                               "/2352\r\n    INDEX 01 00:00:00\r\n");
  }

  // Runs setup on the argument with the demo's answers into a prefix of its own, which is
  // made on first use; returns the exit status.
  int Setup(const std::string& prefix, const std::string& argument) {
    const std::string command = "env -u DISPLAY SETUP_PREFIX='" + prefix + "' SETUP_TRANSCRIPT='" + prefix +
                                ".transcript' SETUP_UI=script:'" + kDemoAnswers + "' '" SETUP_BINARY "' '" +
                                argument + "' >'" + prefix + ".stderr' 2>&1 </dev/null";
    std::remove((prefix + ".transcript").c_str());
    return RunCommand(command).status;
  }

  // What an install left: every file under drive c: with its bytes (a shortcut's copy of
  // its target's times blanked: the target is made anew by each install), the registry
  // and the transcript.
  std::map<std::string, std::string> Installed(const std::string& prefix) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix + "/drive_c")) {
      const std::string relative = entry.path().string().substr(prefix.size());
      if (entry.is_directory()) {
        files[relative + "/"] = "";
        continue;
      }
      std::string bytes = ReadHostFile(entry.path().string());
      if (entry.path().extension() == ".lnk" && bytes.size() >= 0x34) bytes.replace(0x1C, 24, 24, '\0');
      files[relative] = bytes;
    }
    files["registry.reg"] = ReadHostFile(prefix + "/registry.reg");
    files["transcript"] = ReadHostFile(prefix + ".transcript");
    return files;
  }

  std::map<std::string, std::string> FromFolder() {
    const std::string prefix = root_ + "/from-folder";
    EXPECT_EQ(Setup(prefix, kDemoDist), kExitInstalled) << ReadHostFile(prefix + ".stderr");
    return Installed(prefix);
  }

  // Installs from the image into a prefix of its own and checks the result against the
  // install from the folder.
  void ExpectSameAsFolder(const std::string& image, const std::map<std::string, std::string>& folder) {
    SCOPED_TRACE(image);
    const std::string prefix = root_ + "/from-" + fs::path(image).filename().string();
    ASSERT_EQ(Setup(prefix, image), kExitInstalled) << ReadHostFile(prefix + ".stderr");
    const std::map<std::string, std::string> installed = Installed(prefix);
    EXPECT_EQ(installed.size(), folder.size());
    for (const auto& [path, bytes] : folder) {
      auto it = installed.find(path);
      if (it == installed.end()) {
        ADD_FAILURE() << path << " was not installed";
      } else {
        EXPECT_TRUE(it->second == bytes) << path << " differs";
      }
    }
    EXPECT_NE(installed.at("transcript").find("notify mkdir \"C:\\\\QNB\\\\Tile Tumble\""), std::string::npos);
  }
};

TEST_F(DiscImageInstall, EachKindOfImageInstallsWhatTheFolderInstalls) {
  const std::map<std::string, std::string> folder = FromFolder();
  ASSERT_GT(folder.size(), 20u);
  const std::string images = root_ + "/images";
  fs::create_directories(images);
  struct Case {
    const char* tool;
    const char* image;
  } cases[] = {
      {"xorriso -as mkisofs -J -R", "joliet-rock.iso"},
      {"genisoimage -J", "joliet.iso"},           // long names from the Joliet tree only
      {"genisoimage -r", "rock-ridge.iso"},       // from Rock Ridge only
      {"genisoimage", "plain.iso"},               // ISO 9660 names with ";1"
  };
  for (const Case& c : cases) {
    MakeImage(c.tool, kDemoDist, images + "/" + c.image);
    if (HasFatalFailure() || IsSkipped()) return;
    ExpectSameAsFolder(images + "/" + c.image, folder);
  }
  // BIN/CUE pairs of the first image, the track named otherwise than the sheet.
  MakeBinCue(images + "/joliet-rock.iso", 1, images + "/mode1.cue", "Demo Disc (Track 1).bin");
  ExpectSameAsFolder(images + "/mode1.cue", folder);
  MakeBinCue(images + "/joliet.iso", 2, images + "/mode2.cue", "TRACK01.BIN");
  ExpectSameAsFolder(images + "/mode2.cue", folder);
}

TEST_F(DiscImageInstall, TheFolderThatHoldsTheControlFileIsFoundOrNamed) {
  const std::string tree = root_ + "/tree";
  fs::create_directories(tree + "/GAMES/DISC1");
  fs::copy(kDemoDist, tree + "/GAMES/DISC1", fs::copy_options::recursive);
  MakeImage("xorriso -as mkisofs -J -R", tree, root_ + "/one.iso");
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(Setup(root_ + "/p-one", root_ + "/one.iso"), kExitInstalled) << ReadHostFile(root_ + "/p-one.stderr");
  EXPECT_TRUE(HostExists(root_ + "/p-one/drive_c/QNB/Tile Tumble/TILES.EXE"));

  fs::create_directories(tree + "/OTHER");
  fs::copy(kDemoDist, tree + "/OTHER", fs::copy_options::recursive);
  MakeImage("xorriso -as mkisofs -J -R", tree, root_ + "/two.iso");
  EXPECT_EQ(Setup(root_ + "/p-two", root_ + "/two.iso"), kExitCannotStart);
  EXPECT_EQ(ReadHostFile(root_ + "/p-two.stderr"),
            "setup: the disc image " + root_ + "/two.iso holds SETUP.CTL in several folders (/GAMES/DISC1, /OTHER); "
            "name the one to install from, for example: setup '" + root_ + "/two.iso:/GAMES/DISC1'\n");
  EXPECT_FALSE(HostExists(root_ + "/p-two/drive_c/QNB"));
  // Named in another case, as on a CD.
  EXPECT_EQ(Setup(root_ + "/p-named", root_ + "/two.iso:/other"), kExitInstalled) << ReadHostFile(root_ + "/p-named.stderr");
  EXPECT_TRUE(HostExists(root_ + "/p-named/drive_c/QNB/Tile Tumble/TILES.EXE"));
  EXPECT_EQ(Setup(root_ + "/p-none", root_ + "/two.iso:/NOWHERE"), kExitCannotStart);
  EXPECT_NE(ReadHostFile(root_ + "/p-none.stderr").find("has no folder /NOWHERE"), std::string::npos);
}

TEST_F(DiscImageInstall, DamagedImagesAreRefusedInOneSentence) {
  const std::string small = root_ + "/small";
  fs::create_directories(small + "/SUB");
  fs::copy(kDemoDist + "/SETUP.CTL", small + "/SETUP.CTL");
  WriteHostFile(small + "/SUB/README.TXT", std::string(5000, 'r'));
  MakeImage("genisoimage", small, root_ + "/small.iso");  // plain names: one tree to damage
  MakeImage("xorriso -as mkisofs -J -R", kDemoDist, root_ + "/demo.iso");
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string iso = ReadHostFile(root_ + "/small.iso");
  const std::string demo = ReadHostFile(root_ + "/demo.iso");
  const uint32_t rootSector = Le32(iso, 16 * kSector + 156 + 2);
  struct Case {
    const char* name;
    std::string file;  // relative to the scratch folder
    std::function<std::string()> bytes;
    std::string said;
  } cases[] = {
      {"not an image", "notes.iso", [] { return std::string(100000, 'x'); },
       "it is not an ISO 9660 image or a .cue sheet"},
      {"empty", "empty.iso", [] { return std::string(); }, "it is not an ISO 9660 image or a .cue sheet"},
      {"truncated", "cut.iso", [&] { return demo.substr(0, demo.size() / 3); },
       "it is damaged or truncated: the file /"},
      {"descriptors cut", "head.iso", [&] { return demo.substr(0, 17 * kSector); },
       "it is damaged or truncated: its root folder lies past the end of the image"},
      {"directory loop", "loop.iso",
       [&] {
         std::string bytes = iso;
         PutBoth32(&bytes, RootRecord(bytes, "SUB") + 2, rootSector);
         return bytes;
       },
       "it is damaged: its folder /SUB leads back into a folder already listed (a directory loop)"},
      {"extent past the end", "past.iso",
       [&] {
         std::string bytes = iso;
         PutBoth32(&bytes, RootRecord(bytes, "SETUP.CTL;1") + 2, 0x00FFFFFF);
         return bytes;
       },
       "it is damaged or truncated: the file /SETUP.CTL lies past the end of the image"},
      {"cue naming a missing bin", "lost.cue",
       [] { return std::string("FILE \"lost.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"); },
       "it names the track file " + root_ + "/lost.bin, which cannot be opened: No such file or directory"},
      {"cue of an audio track", "audio.cue",
       [] { return std::string("FILE \"small.iso\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"); },
       "its first track is AUDIO, not a data track"},
      {"cue of another layout", "layout.cue",
       [] { return std::string("FILE \"small.iso\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"); },
       "holds no ISO 9660 file system in 2352-byte frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root_ + "/" + c.file;
    WriteHostFile(path, c.bytes());
    const std::string prefix = root_ + "/p-" + c.file;
    EXPECT_EQ(Setup(prefix, path), kExitCannotStart);
    const std::string said = ReadHostFile(prefix + ".stderr");
    EXPECT_EQ(said.rfind("setup: the disc image " + path + " cannot be used: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(HostExists(prefix + ".transcript"));  // the program never ran
    EXPECT_FALSE(HostExists(prefix + "/drive_c/QNB"));
  }
}

}  // namespace
