// Installs that unpack real scrambled archives, made by the test ZIP writer: the keystream
// of U and Z by product kind, the engine's records in the product's log, and the shared
// packs, unpacked for every product and named in no product's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup/build_settings.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/install_fixture.h"
#include "support/zip_builder.h"
#include "unpack/unpack.h"

namespace {

using Records = std::vector<std::string>;

class InstallArchiveTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    GenerateScrambleKey(kStandardScrambleSeed, &StandardScrambleKey);
  }
  // Writes C:\DIST\archive holding {name, bytes} members, scrambled with the keystream of
  // the product in slot (its own) or, for slot -1, with the standard keystream.
  void Pack(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
            int slot = -1) {
    std::vector<ZipMember> members;
    for (const auto& f : files) {
      ZipMember m;
      m.name = f.first;
      m.data = f.second;
      members.push_back(m);
    }
    ScrambleKey key;
    GenerateScrambleKey(slot < 0 ? kStandardScrambleSeed : ProductScrambleSeed(slot), &key);
    DistFile(archive, ZipScramble(ZipBuild(members), key));
  }
  // Installs the section text (header first) as a product of the given kind and slot.
  int InstallAs(const std::string& text, int kind, int slot) {
    Install.productKind = kind;
    if (kind == kKindL) GenerateScrambleKey(ProductScrambleSeed(slot), &ProductScrambleKey);
    snprintf(Install.installFolder, kPathSize, "C:\\QNB");
    LoadScriptText(text);
    Script.cursor = 4;
    return InstallProduct();
  }
  std::string LogOf(const char* product) {
    return ReadHostFile(HostPath(std::string("C:\\QNB\\") + product + "\\unsetup.ctl"));
  }
};

std::string LogBytes(const Records& records) {
  std::string out;
  for (const std::string& r : records) out += r + std::string(1, '\0');
  return out;
}

TEST_F(InstallArchiveTest, ZOfAnLProductReadsWithItsOwnKeyAndLogsEveryFile) {
  Pack("GAME.ZUP", {{"GAME.EXE", "program"}, {"LEVEL.DAT", std::string(5000, 'L')}}, 1);
  std::filesystem::create_directories(HostPath("C:\\QNB\\Puzzle"));
  EXPECT_EQ(InstallAs("L01=Puzzle\nV=1.0\nF=Puzzle\nZ=GAME.ZUP\n", kKindL, 1), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\LEVEL.DAT")), std::string(5000, 'L'));
  EXPECT_EQ(LogOf("Puzzle"),
            LogBytes({"APuzzle", "FC:\\QNB", "FC:\\QNB\\Puzzle", "DC:\\QNB\\Puzzle\\unsetup.ctl",
                      "KQNB Puzzle", "DC:\\QNB\\Puzzle\\unsetup.exe", "DC:\\QNB\\Puzzle\\GAME.EXE", "DC:\\QNB\\Puzzle\\LEVEL.DAT"}));

  // The same archive read with the standard keystream (S kind, or a U command) is not a ZIP.
  EXPECT_EQ(InstallAs("S01=Puzzle Demo\nV=1.0\nF=Demo\nZ=GAME.ZUP\n", kKindS, 1), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking GAME.ZUP")}));
  EXPECT_EQ(InstallAs("L01=Puzzle Two\nV=1.0\nF=Two\nU=GAME.ZUP\n", kKindL, 1), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking GAME.ZUP")}));
}

TEST_F(InstallArchiveTest, UAndSKindZReadWithTheStandardKey) {
  Pack("DATA.ZUP", {{"sub/A.DAT", "a"}});
  EXPECT_EQ(InstallAs("L02=Puzzle\nV=1.0\nF=Puzzle\nF=Data\nU=DATA.ZUP\n", kKindL, 2), 1);
  EXPECT_EQ(InstallAs("S02=Demo\nV=1.0\nF=Demo\nZ=DATA.ZUP\n", kKindS, 2), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\Data\\sub\\A.DAT")), "a");
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Demo\\sub\\A.DAT")), "a");
}

TEST_F(InstallArchiveTest, SharedPacksAreUnpackedForEveryProductAndLoggedByNone) {
  Pack("MUSIC.ZUP", {{"THEME.MID", "tune"}, {"more/SONG.MID", "song"}});
  Pack("COMMONUI.ZUP", {{"BUTTON.BMP", "button"}});
  for (const char* product : {"One", "Two"}) {
    const std::string text = std::string("S01=") + product + "\nV=1.0\nF=" + product + "\n";
    EXPECT_EQ(InstallAs(text, kKindS, 1), 1) << product;
    EXPECT_EQ(LogOf(product),
              LogBytes({std::string("A") + product, "FC:\\QNB",
                        std::string("FC:\\QNB\\") + product,
                        std::string("DC:\\QNB\\") + product + "\\unsetup.ctl",
                        std::string("KQNB ") + product,
                        std::string("DC:\\QNB\\") + product + "\\unsetup.exe"}));
    // Each product unpacks the packs again: the file removed after One is back after Two.
    EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Music\\THEME.MID")), "tune") << product;
    std::filesystem::remove(HostPath("C:\\QNB\\Music\\THEME.MID"));
  }
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Music\\more\\SONG.MID")), "song");
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\CommonUI\\BUTTON.BMP")), "button");
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
