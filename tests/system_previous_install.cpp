// Removal of an earlier installation: the backward walk of its uninstall log, the KeepList,
// the UTF-8 retry, the messages, and damaged logs that must never delete what they do not
// name.
#include <sys/stat.h>

#include "tests/system_fixture.h"

namespace {

// Sets up Puzzle 2.0 as the product being installed, with SCORES.DAT on its KeepList, over an
// older copy in the same folder. Remove passes on the result of RemovePreviousInstall: 1 when all
// went well, 0 when something failed.
class RemovalTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    Product("Puzzle", "2.0", "C:\\QNB\\Puzzle", {"SCORES.DAT"});
  }
  int Remove(int keep, const char* folder = "C:\\QNB\\Puzzle") {
    return RemovePreviousInstall(Root(), folder, keep, "QNB Puzzle");
  }
  // The log of the earlier installation, written as is.
  void WriteLog(const std::string& bytes) {
    WriteHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl"), bytes);
  }
};

// Earlier logs the folders first and the files last. Read backwards, the files go before the
// folders that hold them, so each folder is empty when its F record comes up. The second entry
// shows that only the named key is deleted.
TEST_F(RemovalTest, WalksTheLogBackwardsAndRemovesEverythingItNames) {
  Earlier("C:\\QNB\\Puzzle", "QNB Puzzle", "1.0", {"a.dat", "b.dat"});
  AddEntry("QNB Other", "C:\\Other", "1.0");
  EXPECT_EQ(Remove(0), 1);
  EXPECT_FALSE(Exists("C:\\QNB"));  // files, log, product folder, then the empty install folder
  EXPECT_FALSE(EntryExists("QNB Puzzle"));
  EXPECT_TRUE(EntryExists("QNB Other"));
  EXPECT_EQ(Transcript(), "");
}

// Covers both values of the keep flag, with and without a log record for the kept file. Where the
// file survives, its folders cannot be removed, yet the result is still 1 and no message appears:
// a folder that is not empty is no failure.
TEST_F(RemovalTest, KeepListDecidesWhichPlayerFilesSurvive) {
  struct Case {
    int keepPlayerData;
    const char* named;  // how the log names the kept file, or nullptr when it does not
    bool kept;
  } cases[] = {
      {0, nullptr, false},                       // deleted before the walk all the same
      {0, "C:\\QNB\\Puzzle\\SCORES.DAT", false},
      {1, "c:\\qnb\\PUZZLE\\scores.dat", true},  // skipped whatever the letter case
      {1, nullptr, true},
  };
  for (const Case& c : cases) {
    Earlier("C:\\QNB\\Puzzle", "QNB Puzzle", "1.0", {"a.dat"});
    WriteHostFile(HostPath("C:\\QNB\\Puzzle\\SCORES.DAT"), "best");
    if (c.named) {
      std::string log = ReadHostFile(HostPath("C:\\QNB\\Puzzle\\unsetup.ctl"));
      // Added at the end of the log, so this is the first record the backward walk meets.
      WriteLog(log + "D" + c.named + std::string(1, '\0'));
    }
    EXPECT_EQ(Remove(c.keepPlayerData), 1);
    EXPECT_EQ(Exists("C:\\QNB\\Puzzle\\SCORES.DAT"), c.kept) << c.keepPlayerData << " " << c.named;
    EXPECT_EQ(Exists("C:\\QNB\\Puzzle"), c.kept);  // a folder with a file in it stays
    EXPECT_FALSE(Exists("C:\\QNB\\Puzzle\\a.dat"));
    EXPECT_FALSE(EntryExists("QNB Puzzle"));
    // Clears the drive, so that a file kept in one case cannot affect the next.
    std::filesystem::remove_all(DriveC() + "/QNB");
  }
  EXPECT_EQ(Transcript(), "");
}

// One failed deletion must not end the walk. stuck.dat is the last record and so is tried first;
// a.dat, the registry key and the log itself still go after it, and the single warning comes with
// result 0.
TEST_F(RemovalTest, FilesAlreadyGoneAreNoFailureButStuckOnesAre) {
  Earlier("C:\\QNB\\Puzzle", "QNB Puzzle", "1.0", {"a.dat", "gone.dat", "stuck.dat"});
  std::remove(HostPath("C:\\QNB\\Puzzle\\gone.dat").c_str());
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\player.sav"), "not in the log");
  // A POSIX host lets a 0444 file be removed from a writable folder, so the refusal has to come
  // from the platform layer, as DeleteFileA refuses read-only files on Windows.
  chmod(HostPath("C:\\QNB\\Puzzle\\stuck.dat").c_str(), 0444);  // read-only: cannot be deleted
  EXPECT_EQ(Remove(1), 0);
  EXPECT_EQ(Transcript(), "message \"Setup\" \"Warning: some items were not removed.\" -> ok\n");
  EXPECT_TRUE(Exists("C:\\QNB\\Puzzle\\stuck.dat"));
  EXPECT_TRUE(Exists("C:\\QNB\\Puzzle\\player.sav"));
  EXPECT_FALSE(Exists("C:\\QNB\\Puzzle\\a.dat"));
  EXPECT_FALSE(Exists("C:\\QNB\\Puzzle\\unsetup.ctl"));
  EXPECT_FALSE(EntryExists("QNB Puzzle"));  // its K record worked
}

// Unlike a missing file, a missing registry key makes the result 0. The K record stays in the log
// while its key is deleted beforehand.
TEST_F(RemovalTest, AKeyThatIsNoLongerThereCountsAsAFailure) {
  Earlier("C:\\QNB\\Puzzle", "QNB Puzzle", "1.0", {});
  ASSERT_EQ(RegDeleteKeyA(Root(), "QNB Puzzle"), ERROR_SUCCESS);
  EXPECT_EQ(Remove(0), 0);
  EXPECT_EQ(Transcript(), "message \"Setup\" \"Warning: some items were not removed.\" -> ok\n");
}

TEST_F(RemovalTest, Utf8NamesAreDeletedThroughTheWideRetryAndNothingElse) {
  std::filesystem::create_directories(HostPath("C:\\QNB\\Puzzle"));
  const std::string folder = DriveC() + "/QNB/Puzzle/";
  WriteHostFile(folder + "caf\xC3\xA9.txt", "utf-8 name");  // café.txt
  WriteHostFile(folder + "\xCE\xA9.txt", "outside code page 1252");  // Ω.txt
  // The log's name "x\xC3.txt" is no UTF-8: read as code page 1252 it is "xÃ.txt", which is
  // deleted; the name with a replacement character is another file and stays.
  WriteHostFile(folder + "x\xC3\x83.txt", "cp1252 reading");
  WriteHostFile(folder + "x\xEF\xBF\xBD.txt", "replacement character");
  // There are no F records here, so the folder stays and its files can be checked. The last name,
  // "y\xC3.txt", matches no file in either reading, which counts as already gone and leaves the
  // result at 1.
  WriteLog(Log({"APuzzle", "KQNB Puzzle", "DC:\\QNB\\Puzzle\\caf\xC3\xA9.txt",
                "DC:\\QNB\\Puzzle\\\xCE\xA9.txt",
                "DC:\\QNB\\Puzzle\\x\xC3.txt", "DC:\\QNB\\Puzzle\\y\xC3.txt"}));
  // The K record needs this key; without it the walk would count a failure and return 0.
  AddEntry("QNB Puzzle", "C:\\QNB\\Puzzle", "1.0");
  EXPECT_EQ(Remove(1), 1);
  EXPECT_FALSE(HostExists(folder + "caf\xC3\xA9.txt"));
  EXPECT_FALSE(HostExists(folder + "\xCE\xA9.txt"));
  EXPECT_FALSE(HostExists(folder + "x\xC3\x83.txt"));
  EXPECT_TRUE(HostExists(folder + "x\xEF\xBF\xBD.txt"));
}

TEST_F(RemovalTest, LowerCaseLettersActLikeCapitals) {
  Earlier("C:\\QNB\\Puzzle", "QNB Puzzle", "1.0", {});
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\Sub\\a.dat"), "x");
  // Replaces the log that Earlier wrote. Sub is listed before the file in it, so the backward walk
  // empties it first.
  WriteLog(Log({"APuzzle", "fC:\\QNB", "fC:\\QNB\\Puzzle", "dC:\\QNB\\Puzzle\\unsetup.ctl",
                "kQNB Puzzle", "fC:\\QNB\\Puzzle\\Sub", "dC:\\QNB\\Puzzle\\Sub\\a.dat"}));
  EXPECT_EQ(Remove(0), 1);
  EXPECT_FALSE(Exists("C:\\QNB"));
  EXPECT_FALSE(EntryExists("QNB Puzzle"));
}

// The walk runs from the end, so a bad record protects what stands before it. In "unknown letter",
// b.dat is deleted, Xjunk stops the walk and a.dat stays. The K record is not reached then, but
// the entry goes all the same, as in each case that shows a message. The first record is not
// judged: "APuzzle" alone or a single NUL gives 1, while an A record or an empty one further on is
// an error.
TEST_F(RemovalTest, DamagedLogsStopTheWalkAndDeleteOnlyWhatTheyName) {
  const std::string head = Log({"APuzzle", "FC:\\QNB", "FC:\\QNB\\Puzzle",
                                "DC:\\QNB\\Puzzle\\unsetup.ctl", "KQNB Puzzle"});
  // The NUL is added as a string of length 1, because one written inside the literal would end the
  // text there.
  const std::string a = "DC:\\QNB\\Puzzle\\a.dat" + std::string(1, '\0');
  const std::string b = "DC:\\QNB\\Puzzle\\b.dat" + std::string(1, '\0');
  struct Case {
    const char* what;
    std::string log;  // nullptr-like: "<none>" means no log file at all
    int result;
    const char* message;  // nullptr: none
    bool aStays, bStays, entryStays;
  } cases[] = {
      {"unknown letter", head + a + "Xjunk" + std::string(1, '\0') + b, 0,
       "Error in UNSETUP.CTL file.", true, false, false},
      {"empty record", head + a + std::string(1, '\0') + b, 0, "Error in UNSETUP.CTL file.", true,
       false, false},
      {"A record inside", head + a + "APuzzle" + std::string(1, '\0'), 0,
       "Error in UNSETUP.CTL file.", true, true, false},
      {"cut short", head + a + "DC:\\QNB\\Puzzle\\b", 1, nullptr, false, true, false},
      {"single record", Log({"APuzzle"}), 1, nullptr, true, true, true},
      {"no NUL at all", "APuzzle", 1, nullptr, true, true, true},
      {"one byte", std::string(1, '\0'), 1, nullptr, true, true, true},
      {"two NULs", std::string(2, '\0'), 0, "Error in UNSETUP.CTL file.", true, true, false},
      {"empty file", "", 0, "UNSETUP.CTL error, no uninstall info.", true, true, false},
      {"<none>", "", 0, "UNSETUP.CTL error, no uninstall info.", true, true, false},
  };
  for (const Case& c : cases) {
    WriteHostFile(HostPath("C:\\QNB\\Puzzle\\a.dat"), "a");
    WriteHostFile(HostPath("C:\\QNB\\Puzzle\\b.dat"), "b");
    WriteHostFile(HostPath("C:\\QNB\\Puzzle\\b"), "a file the cut record would name");
    // The case without a log is picked by its what text; its log field is not used.
    if (std::string(c.what) != "<none>") WriteLog(c.log);
    AddEntry("QNB Puzzle", "C:\\QNB\\Puzzle", "1.0");
    // Starts each case without old messages, so the comparison below sees only its own.
    std::remove(TranscriptPath().c_str());
    EXPECT_EQ(Remove(1), c.result) << c.what;
    std::string expected =
        c.message ? "message \"Setup\" \"" + std::string(c.message) + "\" -> ok\n" : "";
    EXPECT_EQ(Transcript(), expected) << c.what;
    EXPECT_EQ(Exists("C:\\QNB\\Puzzle\\a.dat"), c.aStays) << c.what;
    EXPECT_EQ(Exists("C:\\QNB\\Puzzle\\b.dat"), c.bStays) << c.what;
    EXPECT_TRUE(Exists("C:\\QNB\\Puzzle\\b")) << c.what;
    EXPECT_EQ(EntryExists("QNB Puzzle"), c.entryStays) << c.what;
    std::filesystem::remove_all(DriveC() + "/QNB");
    // The result is not checked, since in most cases the key is already gone.
    RegDeleteKeyA(Root(), "QNB Puzzle");
  }
}

TEST_F(RemovalTest, AFolderTooLongToNameItsLogIsTreatedAsNoLog) {
  std::string folder = "C:\\" + std::string(505, 'p');
  AddEntry("QNB Puzzle", folder.c_str(), "1.0");
  EXPECT_EQ(Remove(0, folder.c_str()), 0);
  EXPECT_EQ(Transcript(), "message \"Setup\" \"UNSETUP.CTL error, no uninstall info.\" -> ok\n");
  EXPECT_FALSE(EntryExists("QNB Puzzle"));
}

}  // namespace
