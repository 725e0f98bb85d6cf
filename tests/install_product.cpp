// The product installation driver on small distributions made here: the install folder, the
// shared packs, the head lines and their messages, the product folder, the log's first
// records and its exact bytes, the commands up to the next section, and the registry entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/install_fixture.h"
#include "system/system.h"

namespace {

using Records = std::vector<std::string>;

class InstallTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    DistFile("A.TXT", "alpha");
    Install.productName[0] = '\0';
    Install.productFolder[0] = '\0';
    Install.currentFolder[0] = '\0';
  }
  // Installs the first section of text (which starts with its header) into installFolder.
  int InstallFirst(const std::string& text, const char* installFolder = "C:\\QNB") {
    snprintf(Install.installFolder, kPathSize, "%s", installFolder);
    LoadScriptText(text);
    Script.cursor = static_cast<uint32_t>(text.find('=') + 1);
    return InstallProduct();
  }
};

TEST_F(InstallTest, InstallFolderThatCannotBeMadeFailsSilently) {
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n", "Q:\\Games"), 0);
  EXPECT_EQ(InstallAttemptCount, 1);
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n", "Q:\\Games"), 0);
  EXPECT_EQ(InstallAttemptCount, 2);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Install.createdFolders.count, 0);
}

TEST_F(InstallTest, HeadLineErrorsQuoteTheLineFound) {
  std::string keeps;
  for (int i = 1; i <= 25; ++i) keeps += "K=SAVE" + std::to_string(i) + ".DAT\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"S01=Puzzle\nK=SCORES.DAT\nV=1.0\nF=Puzzle\n",
       "Expected VERSION specification in CTL file:\nK=SCORES.DAT"},
      {"S01=Puzzle\n  C=A_VERY_LONG_SOURCE_NAME.TXT=X\n",
       "Expected VERSION specification in CTL file:\nC=A_VERY_LONG_SOURCE"},
      {"S01=Puzzle", "Expected VERSION specification in CTL file:\n"},
      {"S01=Puzzle\nV 1.0\nF=Puzzle", "Error: '=' expected at:\n 1.0\nF=Puzzle"},
      {"S01=Puzzle\nV=1.0\nK=a\nC=A.TXT=B\nF=Puzzle\n",
       "Expected FOLDER specification in CTL file:\nC=A.TXT=B"},
      {"S01=Puzzle\nV=1.0\n# no folder\n", "Expected FOLDER specification in CTL file:\n"},
      {"S01=Puzzle\nV=1.0\nKx\nF=Puzzle\n", "Error: '=' expected at:\nx\nF=Puzzle\n"},
      {"S01=Puzzle\nV=1.0\nf Puzzle\n", "Error: '=' expected at:\n Puzzle\n"},
      {"S01=Puzzle\nV=1.0\n" + keeps + "F=Puzzle\n",
       "Too many KEEP specifications in CTL file at:\nK=SAVE25.DAT\nF=Puzzl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallFirst(c.text), 0) << c.text;
    EXPECT_EQ(Messages(), (Records{SetupMessage(c.message)})) << c.text;
    EXPECT_EQ(Install.keepList.count, 0) << c.text;
  }
  EXPECT_EQ(HostTree(HostPath("C:\\QNB")), "");  // the install folder alone was made
}

TEST_F(InstallTest, NameAndVersionAreCutToTheirFields) {
  std::string name(300, 'N'), version(300, 'v');
  InstallFirst("S01=" + name + "\nV=" + version + "\n");
  EXPECT_EQ(std::string(Install.productName), name.substr(0, kNameSize - 1));
  EXPECT_EQ(std::string(Install.productVersion), version.substr(0, kNameSize - 1));
}

TEST_F(InstallTest, WithoutSharedPacksNoSharedFoldersAreMade) {
  EXPECT_EQ(InstallFirst("S01=Puzzle\nK=X\n"), 0);
  EXPECT_EQ(HostTree(DriveC()).find("Music"), std::string::npos);
  EXPECT_EQ(HostTree(HostPath("C:\\QNB")), "");
}

TEST_F(InstallTest, SharedPackThatFailsToUnpackStopsTheProduct) {
  DistFile("MUSIC.ZUP", "not an archive");
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking MUSIC.ZUP")}));
  EXPECT_TRUE(HostExists(HostPath("C:\\QNB\\Music")));
  EXPECT_EQ(Install.createdFolders.count, 1);  // the install folder; Music was dropped
  EXPECT_EQ(Install.productName[0], '\0');     // the head lines were not read

  std::filesystem::remove(HostPath("C:\\DIST\\MUSIC.ZUP"));
  DistFile("COMMONUI.ZUP", "not an archive");
  EXPECT_EQ(InstallFirst("S01=Puzzle\nV=1.0\nF=Puzzle\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking COMMONUI.ZUP")}));
  EXPECT_TRUE(HostExists(HostPath("C:\\QNB\\CommonUI")));
}

TEST_F(InstallTest, SharedPackFolderThatCannotBeMadeIsPassedOver) {
  DistFile("MUSIC.ZUP", "not an archive");
  WriteHostFile(HostPath("C:\\QNB\\Music"), "a file in the way");
  EXPECT_EQ(InstallFirst("S01=Puzzle\nK=X\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Expected VERSION specification in CTL file:\nK=X")}));
  EXPECT_EQ(Install.createdFolders.count, 1);
}

}  // namespace
