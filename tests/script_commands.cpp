// The script command interpreter: each command's effect and log records, the I command's
// branches and blocks in both modes, the keystream choice of U and Z, and every message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "setup/setup.h"
#include "support/control_script.h"
#include "support/install_fixture.h"
#include "unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

using Records = std::vector<std::string>;

// Runs short scripts through the command interpreter and checks the result (1 for done, 0 for
// stopped), the messages shown, the records in the product log and the files on the scratch drive.
// The fixture puts three source files in C:\DIST and opens the log that the commands write to. A
// record starts with D for a file and F for a folder. Messages hands over what was said since its
// last call, while records pile up until OpenProductLog starts a new log. A second argument of 1
// to RunCommands selects skip mode, in which commands are parsed but not carried out.
class ScriptTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    DistFile("A.TXT", "alpha");
    DistFile("B.TXT", "beta");
    DistFile("SAVE.DAT", "save");
    OpenProductLog();
  }
  bool InProduct(const std::string& name) { return HostExists(HostPath("C:\\QNB\\Puzzle\\" + name)); }
};

// The source name is looked up in C:\DIST and the destination in the product folder. C:\DIST has a
// B.TXT of its own holding "beta", so reading "alpha" shows which side was copied. The source is
// made read-only to show that its mode is not carried over to the copy.
TEST_F(ScriptTest, CopyLogsTheDestinationFirstAndLeavesTheCopyWritable) {
  ASSERT_EQ(chmod(HostPath("C:\\DIST\\A.TXT").c_str(), 0444), 0);
  EXPECT_EQ(RunCommands("C=A.TXT=B.TXT\n"), 1);
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\B.TXT")), "alpha");
  struct stat st;
  ASSERT_EQ(stat(HostPath("C:\\QNB\\Puzzle\\B.TXT").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_EQ(LogRecords(), (Records{"DC:\\QNB\\Puzzle\\B.TXT"}));
  EXPECT_TRUE(Messages().empty());
}

// A copy that fails is reported with the system's reason and stops the product; its D
// record, written first, stays so the removal finds whatever is there, and a copy cut short
// leaves no part of the file.
TEST_F(ScriptTest, FailedCopiesAreReportedWithTheReasonAndStop) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string script;    // a C line, then one that must not run
    std::string record;    // the D record
    std::string message;
  } cases[] = {
      {"missing source", nullptr, "C=NONE.TXT=N.TXT", "C:\\QNB\\Puzzle\\N.TXT",
       "Error copying file:\nC:\\QNB\\Puzzle\\N.TXT\nNo such file or directory"},
      {"empty destination, the folder itself", nullptr, "c=a.txt=", "C:\\QNB\\Puzzle\\",
       "Error copying file:\nC:\\QNB\\Puzzle\\\nIs a directory"},
      {"destination is a folder", [this] { fs::create_directories(HostPath("C:\\QNB\\Puzzle\\SUB")); },
       "C=A.TXT=SUB", "C:\\QNB\\Puzzle\\SUB", "Error copying file:\nC:\\QNB\\Puzzle\\SUB\nIs a directory"},
      {"disk full", [] { host::FaultArm(host::FaultOp::Write, 2, true); }, "C=A.TXT=B.TXT",  // the log record first
       "C:\\QNB\\Puzzle\\B.TXT", "Error copying file:\nC:\\QNB\\Puzzle\\B.TXT\nNo space left on device: the disk is full"},
      {"inodes used up", [] { host::FaultArm(host::FaultOp::Create, 1, true); }, "C=A.TXT=B.TXT",
       "C:\\QNB\\Puzzle\\B.TXT",
       "Error copying file:\nC:\\QNB\\Puzzle\\B.TXT\nNo space left on device: the volume has room for no more files "
       "(its inodes are used up)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log for each case, opened before the fault is armed, so that the opening does not use
    // up the count of writes or creations the fault waits for.
    OpenProductLog();
    if (c.prepare) c.prepare();
    EXPECT_EQ(RunCommands(c.script + "\nC=A.TXT=AFTER.TXT\n"), 0);
    // Disarmed before anything is read back, so the fault cannot reach the checks or the next
    // case.
    host::FaultDisarm();
    EXPECT_EQ(Messages(), (Records{SetupMessage(c.message)}));
    EXPECT_EQ(LogRecords(), (Records{"D" + c.record}));
    EXPECT_FALSE(InProduct("B.TXT"));
    EXPECT_FALSE(InProduct("AFTER.TXT"));
  }
}

// Names that would lead out of the folder they are made in are refused in both modes, before
// anything is made, copied, deleted or logged; the described forms still work.
TEST_F(ScriptTest, NamesThatLeadOutOfTheirFolderAreRefused) {
  WriteHostFile(HostPath("C:\\windows\\victim.dll"), "system");
  // Each row holds a script line and the name that the message quotes, as written and not as a
  // full path. Both kinds of slash count as separators. A name may go down before it climbs:
  // Sub\..\..\Evil goes one level down and two up, which ends one level above the start.
  const char* refused[][2] = {
      {"F=..\\..\\users\\root\\Desktop\\Evil", "..\\..\\users\\root\\Desktop\\Evil"},
      {"F=..", ".."},
      {"F=Sub\\..\\..\\Evil", "Sub\\..\\..\\Evil"},
      {"C=A.TXT=..\\..\\windows\\victim.dll", "..\\..\\windows\\victim.dll"},
      {"C=A.TXT=../../windows/victim.dll", "../../windows/victim.dll"},
      {"D=\\..\\..\\windows\\victim.dll", "\\..\\..\\windows\\victim.dll"},
      {"M=PUZZLE.EXE=..\\..\\..\\..\\..\\..\\users\\Public\\Desktop\\Victim",
       "..\\..\\..\\..\\..\\..\\users\\Public\\Desktop\\Victim"},
      {"M=PUZZLE.EXE=..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\RootLink", "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\RootLink"},
  };
  for (auto& row : refused) {
    for (int skip = 0; skip < 2; ++skip) {
      SCOPED_TRACE(std::string(row[0]) + (skip ? " (skipped)" : ""));
      EXPECT_EQ(RunCommands(std::string(row[0]) + "\nC=A.TXT=AFTER.TXT\n", skip), 0);
      EXPECT_EQ(Messages(), (Records{SetupMessage(std::string("Name leads out of its folder in SETUP file:\n") + row[1])}));
    }
  }
  // Checked once after all the rows, since one record from any of them would still be in the log.
  EXPECT_TRUE(LogRecords().empty());
  EXPECT_FALSE(InProduct("AFTER.TXT"));
  EXPECT_EQ(ReadHostFile(HostPath("C:\\windows\\victim.dll")), "system");
  EXPECT_FALSE(HostExists(HostPath("C:\\QNB\\Evil")));
  EXPECT_FALSE(HostExists(HostPath("C:\\RootLink.lnk")));
  // Names with dots that do not climb, and D's concatenation, are as described.
  OpenProductLog();
  // D joins its name to the current folder without adding a backslash, so D=OLD.TXT in
  // C:\QNB\Puzzle means C:\QNB\PuzzleOLD.TXT. In the F and C names below, no component is exactly
  // two dots, so they count as ordinary names.
  WriteHostFile(HostPath("C:\\QNB\\PuzzleOLD.TXT"), "x");
  EXPECT_EQ(RunCommands("D=OLD.TXT\nF=..Sub\\a..b\nC=A.TXT=..x\n"), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(InProduct("..Sub\\a..b\\..x"));
  EXPECT_FALSE(HostExists(HostPath("C:\\QNB\\PuzzleOLD.TXT")));
}

TEST_F(ScriptTest, EveryParseErrorShowsItsMessageAndStops) {
  // A message quotes at most 20 bytes of the script: C= and the letters a to r in the first row.
  // The missing separator errors of C and M quote from the command letter and stop at the line's
  // end, while the others run on across line breaks. The '=' error starts after the command
  // letter, which leaves nothing to quote for a lone d. Braces and E mean something only after an
  // I, so on their own they are errors.
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"C=abcdefghijklmnopqrstuvwxyz\n",
       "Expected '=' separating file names in Copy at:\nC=abcdefghijklmnopqr"},
      {"C=short\r\nC=A.TXT=B.TXT", "Expected '=' separating file names in Copy at:\nC=short"},
      {"C abc\nF=x", "Error: '=' expected at:\n abc\nF=x"},
      {"d", "Error: '=' expected at:\n"},
      {"M=PUZZLE.EXE\n", "Expected '=' separating EXE name from title in M at:\nM=PUZZLE.EXE"},
      {"E C=A.TXT=B.TXT", "Unexpected 'E' (ELSE) at:\nE C=A.TXT=B.TXT"},
      {"Q=1\nC=A.TXT=B.TXT", "Unknown command in SETUP file:\nQ=1\nC=A.TXT=B.TXT"},
      {"}", "Unknown command in SETUP file:\n}"},
      {"{ C=A.TXT=B.TXT }", "Unknown command in SETUP file:\n{ C=A.TXT=B.TXT }"},
      {"K=SCORES.DAT", "Unknown command in SETUP file:\nK=SCORES.DAT"},
  };
  for (const Case& c : cases) {
    // Skip mode has to report the same errors with the same text, so a faulty script stops
    // whichever way its conditions fall.
    for (int skip = 0; skip < 2; ++skip) {
      EXPECT_EQ(RunCommands(c.script, skip), 0) << c.script;
      EXPECT_EQ(Messages(), (Records{SetupMessage(c.message)})) << c.script;
    }
  }
  EXPECT_TRUE(LogRecords().empty());
  EXPECT_FALSE(InProduct("B.TXT"));
}

TEST_F(ScriptTest, DeleteAppendsTheNameToTheCurrentFolderAsWritten) {
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\OLD.TXT"), "x");
  WriteHostFile(HostPath("C:\\QNB\\PuzzleOLD.TXT"), "x");
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\KEEP.TXT"), "x");
  // The first name brings its own backslash and hits the file inside the folder; the second has
  // none and hits the one beside it. Deleting a file that is not there is no error, and deletions
  // leave no log record.
  EXPECT_EQ(RunCommands("D=\\OLD.TXT\nD=OLD.TXT\nD=\\GONE.TXT\n"), 1);
  EXPECT_FALSE(InProduct("OLD.TXT"));
  EXPECT_FALSE(HostExists(HostPath("C:\\QNB\\PuzzleOLD.TXT")));
  EXPECT_TRUE(InProduct("KEEP.TXT"));
  EXPECT_TRUE(LogRecords().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ScriptTest, FolderCommandsCreateRecordAndMoveTheCurrentFolder) {
  // F takes its name from the product folder, not from the current one, so an empty F= leads back
  // from Sub\Deep to C:\QNB\Puzzle. Each level made gets its own record, parent first, and the
  // folder records reach the log before the record of a file copied into the folder. The empty F=
  // records the product folder itself.
  EXPECT_EQ(RunCommands("F=Sub\\Deep\nC=A.TXT=x.txt\nF=\nC=B.TXT=y.txt\n"), 1);
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\Sub\\Deep\\x.txt")), "alpha");
  EXPECT_EQ(ReadHostFile(HostPath("C:\\QNB\\Puzzle\\y.txt")), "beta");
  EXPECT_EQ(LogRecords(), (Records{"FC:\\QNB\\Puzzle\\Sub", "FC:\\QNB\\Puzzle\\Sub\\Deep",
                                   "DC:\\QNB\\Puzzle\\Sub\\Deep\\x.txt", "FC:\\QNB\\Puzzle",
                                   "DC:\\QNB\\Puzzle\\y.txt"}));
  EXPECT_STREQ(Install.currentFolder, "C:\\QNB\\Puzzle");
}

TEST_F(ScriptTest, FolderThatCannotBeMadeIsReportedAndRecordsNothing) {
  // A plain file stands where the outer folder would have to be, so neither level can be made.
  // Neither the list of created folders nor the log may keep an entry for them.
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\Blocked"), "a file");
  EXPECT_EQ(RunCommands("F=Blocked\\Inner\nC=A.TXT=x.txt\n"), 0);
  EXPECT_EQ(Messages(),
            (Records{SetupMessage("Error creating folder:\nC:\\QNB\\Puzzle\\Blocked\\Inner")}));
  EXPECT_EQ(Install.createdFolders.count, 0);
  EXPECT_TRUE(LogRecords().empty());
}

// The I command with a file that is there and one that is not, written with single commands,
// blocks, braces on the E line and nesting; what was copied tells which branch ran.
TEST_F(ScriptTest, ConditionsRunExactlyOneBranch) {
  struct Case {
    const char* script;
    Records present;  // log when C:\QNB\Puzzle\SAVE.DAT exists
    Records absent;   // log when it does not
  } cases[] = {
      {"I=SAVE.DAT\n{\n}\nE C=SAVE.DAT=SAVE.DAT\n", {}, {"DC:\\QNB\\Puzzle\\SAVE.DAT"}},
      {"I=SAVE.DAT\n{\n  C=A.TXT=then.txt\n}\nE\n{\n  C=B.TXT=else.txt\n}\nC=A.TXT=after.txt\n",
       {"DC:\\QNB\\Puzzle\\then.txt", "DC:\\QNB\\Puzzle\\after.txt"},
       {"DC:\\QNB\\Puzzle\\else.txt", "DC:\\QNB\\Puzzle\\after.txt"}},
      {"I=SAVE.DAT\nC=A.TXT=then.txt\nE C=B.TXT=else.txt\nC=A.TXT=after.txt",
       {"DC:\\QNB\\Puzzle\\then.txt", "DC:\\QNB\\Puzzle\\after.txt"},
       {"DC:\\QNB\\Puzzle\\else.txt", "DC:\\QNB\\Puzzle\\after.txt"}},
      {"i=save.dat\n{ C=A.TXT=then.txt\n}\ne {C=B.TXT=else.txt\n} C=A.TXT=after.txt\n",
       {"DC:\\QNB\\Puzzle\\then.txt", "DC:\\QNB\\Puzzle\\after.txt"},
       {"DC:\\QNB\\Puzzle\\else.txt", "DC:\\QNB\\Puzzle\\after.txt"}},
      {"I=SAVE.DAT\n  # a comment\n\n  C=A.TXT=then.txt\n", {"DC:\\QNB\\Puzzle\\then.txt"}, {}},
      {"I=NOPE\n{\n I=SAVE.DAT\n {\n  C=A.TXT=inner.txt\n }\n E C=B.TXT=innerelse.txt\n}\n"
       "E C=A.TXT=outer.txt",
       {"DC:\\QNB\\Puzzle\\outer.txt"},
       {"DC:\\QNB\\Puzzle\\outer.txt"}},
      {"I=SAVE.DAT\n{\n I=SAVE.DAT\n {\n  C=A.TXT=inner.txt\n }\n E C=B.TXT=innerelse.txt\n}\n",
       {"DC:\\QNB\\Puzzle\\inner.txt"},
       {}},
      {"I=SAVE.DAT", {}, {}},
      {"I=SAVE.DAT\nC=A.TXT=then.txt\nE", {"DC:\\QNB\\Puzzle\\then.txt"}, {}},
  };
  for (const Case& c : cases) {
    // The file is written or removed anew in each round, because the first row's script itself
    // copies SAVE.DAT into the product folder. Removing a file that is already gone is harmless
    // here, as remove then just returns false.
    for (int present = 1; present >= 0; --present) {
      OpenProductLog();
      if (present)
        WriteHostFile(HostPath("C:\\QNB\\Puzzle\\SAVE.DAT"), "mine");
      else
        std::filesystem::remove(HostPath("C:\\QNB\\Puzzle\\SAVE.DAT"));
      EXPECT_EQ(RunCommands(c.script), 1) << c.script << " present=" << present;
      EXPECT_EQ(LogRecords(), present ? c.present : c.absent) << c.script << " present=" << present;
      EXPECT_TRUE(Messages().empty()) << c.script;
    }
  }
}

TEST_F(ScriptTest, AnElseRightAfterTheTestIsTheThenPart) {
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\SAVE.DAT"), "mine");
  // With the file present, the line after the test is run as the then part, and E is not a command
  // that can run there. With the file absent, that one line is passed over unread and C=A.TXT=x
  // follows as an ordinary command outside the condition.
  EXPECT_EQ(RunCommands("I=SAVE.DAT\nE\nC=A.TXT=x\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Unexpected 'E' (ELSE) at:\nE\nC=A.TXT=x\n")}));
  std::filesystem::remove(HostPath("C:\\QNB\\Puzzle\\SAVE.DAT"));
  EXPECT_EQ(RunCommands("I=SAVE.DAT\nE\nC=A.TXT=x\n"), 1);  // the E line is skipped
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(LogRecords(), (Records{"DC:\\QNB\\Puzzle\\x"}));
}

TEST_F(ScriptTest, SkippedBlocksAreCheckedLikeRunningOnes) {
  // Inside braces each command is parsed even when the block is skipped, as the end of the block
  // has to be found. The copy ahead of Q=1 is parsed without effect, so the log stays empty.
  EXPECT_EQ(RunCommands("I=NOPE\n{\n  C=A.TXT=x\n  Q=1\n}\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Unknown command in SETUP file:\nQ=1\n}\n")}));
  EXPECT_EQ(RunCommands("I=NOPE\n{\n  M=GAME.EXE\n}\n"), 0);
  EXPECT_EQ(Messages(),
            (Records{SetupMessage("Expected '=' separating EXE name from title in M at:\nM=GAME.EXE")}));
  EXPECT_TRUE(LogRecords().empty());
}

TEST_F(ScriptTest, BlockRunningIntoTheNextSectionOrTheEnd) {
  for (int present = 1; present >= 0; --present) {
    if (present) WriteHostFile(HostPath("C:\\QNB\\Puzzle\\SAVE.DAT"), "mine");
    else std::filesystem::remove(HostPath("C:\\QNB\\Puzzle\\SAVE.DAT"));
    // A section header ends the search for the closing brace, in lower case too, so a block cannot
    // swallow the next product. The excerpt is again 20 bytes: 16 for the header line, one for the
    // line break and three for V=1.
    EXPECT_EQ(RunCommands("I=SAVE.DAT\n{\nC=A.TXT=x\n  s01=Next product\nV=1.0\nF=Next\n"), 0);
    EXPECT_EQ(Messages(), (Records{SetupMessage("Expected '}' at:\ns01=Next product\nV=1")}));
    EXPECT_EQ(RunCommands("I=SAVE.DAT\n{\nC=A.TXT=x\n"), 0);
    EXPECT_EQ(Messages(), (Records{SetupMessage("Expected '}' at:\n")}));
  }
}

// The copy into the folder that was never made fails, and says so.
TEST_F(ScriptTest, SkippedFolderCommandStillMovesTheCurrentFolder) {
  // Within a skipped block, F sets the current folder but makes and records nothing. The setting
  // outlives the block, so the C after it aims at C:\QNB\Puzzle\Other, and its D record is written
  // before the copy fails.
  EXPECT_EQ(RunCommands("I=NOPE\n{\n  F=Other\n}\nC=A.TXT=a.txt\n"), 0);
  EXPECT_STREQ(Install.currentFolder, "C:\\QNB\\Puzzle\\Other");
  EXPECT_FALSE(InProduct("Other"));
  EXPECT_EQ(LogRecords(), (Records{"DC:\\QNB\\Puzzle\\Other\\a.txt"}));
  EXPECT_EQ(Messages(),
            (Records{SetupMessage("Error copying file:\nC:\\QNB\\Puzzle\\Other\\a.txt\nNo such file or directory")}));
}

TEST_F(ScriptTest, SkippedFolderCommandFlushesWhatTheListHolds) {
  char folder[kPathSize] = "C:\\QNB\\Puzzle\\Made";
  // CreateFolder only notes the new folder in the list; the log has nothing of it yet. An F parsed
  // inside a skipped block then writes the waiting entries out and empties the list, without
  // adding Other.
  ASSERT_EQ(CreateFolder(folder), 1);
  EXPECT_EQ(RunCommands("I=NOPE\nF=Other\n"), 1);  // a skipped single command is not read
  EXPECT_EQ(Install.createdFolders.count, 1);
  EXPECT_EQ(RunCommands("I=NOPE\n{ F=Other\n}\n"), 1);
  EXPECT_EQ(Install.createdFolders.count, 0);
  EXPECT_EQ(LogRecords(), (Records{"FC:\\QNB\\Puzzle\\Made"}));
}

TEST_F(ScriptTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\SAVE.DAT"), "mine");
  std::string closed, open;
  // A hundred levels must still work, so the limit lies above that. The second script opens 100000
  // blocks and closes none: reaching its end would give the missing '}' message, so the nesting
  // message shows that the limit came first. Its conditions are false, which proves that skipped
  // blocks count towards the limit as well.
  for (int i = 0; i < 100; ++i) closed += "I=SAVE.DAT\n{\n";
  closed += "C=A.TXT=deep.txt\n";
  for (int i = 0; i < 100; ++i) closed += "}\n";
  EXPECT_EQ(RunCommands(closed), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(LogRecords(), (Records{"DC:\\QNB\\Puzzle\\deep.txt"}));
  for (int i = 0; i < 100000; ++i) open += "I=NOPE\n{\n";
  EXPECT_EQ(RunCommands(open), 0);
  Records messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Too many nested conditions"), std::string::npos);
}

TEST_F(ScriptTest, UnpackChoosesTheKeystreamByCommandAndKind) {
  // Each key is filled with one repeated byte, so a single byte of the active key tells which one
  // was taken. Only Z in a product of kind L takes the product key; U takes the standard key for
  // both kinds.
  memset(StandardScrambleKey.bytes, 0x11, sizeof StandardScrambleKey.bytes);
  memset(ProductScrambleKey.bytes, 0x22, sizeof ProductScrambleKey.bytes);
  struct Case {
    const char* command;
    int kind;
    unsigned char key;
  } cases[] = {{"U=X.ZUP", kKindS, 0x11}, {"U=X.ZUP", kKindL, 0x11},
               {"Z=X.ZUP", kKindS, 0x11}, {"z=X.ZUP", kKindL, 0x22}};
  for (const Case& c : cases) {
    // Cleared for each case, so that a key left by the case before cannot pass for a new one. The
    // checks look at byte 0 and byte 255 to catch a partial fill.
    memset(ActiveScrambleKey.bytes, 0, sizeof ActiveScrambleKey.bytes);
    Install.productKind = c.kind;
    EXPECT_EQ(RunCommands(c.command, 1), 1);  // skip mode: the key is filled, nothing unpacked
    EXPECT_EQ(ActiveScrambleKey.bytes[0], c.key) << c.command << " kind " << c.kind;
    EXPECT_EQ(ActiveScrambleKey.bytes[255], c.key);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ScriptTest, FailedUnpackNamesTheArchiveAsWritten) {
  // The message repeats the name from the script without the source folder. The copy on the next
  // line must not run, which the empty log shows at the end.
  EXPECT_EQ(RunCommands("U=sub\\MISSING.ZUP\nC=A.TXT=x\n"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking sub\\MISSING.ZUP")}));
  EXPECT_EQ(RunCommands("Z=NOT A ZIP.ZUP"), 0);
  EXPECT_EQ(Messages(), (Records{SetupMessage("Error unpacking NOT A ZIP.ZUP")}));
  EXPECT_TRUE(LogRecords().empty());
}

TEST_F(ScriptTest, OverLongPathsAreRefusedNotCut) {
  std::string name(505, 'n');
  EXPECT_EQ(RunCommands("C=A.TXT=" + name + "\n"), 0);
  Records messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // Messages are compared in transcript form, where line breaks and backslashes are escaped; rfind
  // from position 0 tests for a prefix.
  EXPECT_EQ(messages[0].rfind("message \"Setup\" \"Path too long:\\nC:\\\\QNB\\\\Puzzle\\\\nnn", 0), 0u);
  EXPECT_EQ(RunCommands("F=" + name + "\n"), 0);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(LogRecords().empty());
}

}  // namespace

namespace {

// Every host entry of drive C: except the product folder and the maker's Start-menu folder.
std::string OutsideTheProduct() {
  // SETUP_PREFIX must be set by now, as a std::string cannot be built from a null pointer. Lines
  // are compared from their start, which also leaves out neighbours such as QNB/PuzzleOLD.TXT.
  std::string out, line;
  std::istringstream in(HostTree(std::string(getenv("SETUP_PREFIX")) + "/drive_c"));
  while (std::getline(in, line))
    if (line.rfind("QNB/Puzzle", 0) != 0 && line.find("Quenby Software") == std::string::npos)
      out += line + "\n";
  return out;
}

// Scripts put together at random from command pieces, in both modes: every run ends with a
// result, the cursor inside the text, and nothing written outside the product folder.
TEST_F(ScriptTest, RandomScriptsEndCleanly) {
  const char* pieces[] = {"I=SAVE.DAT\n", "I=NOPE\n", "{", "}", "\n", "E ", "e\n", "C=A.TXT=x\n",
                          "C=A.TXT", "=", "F=sub\n", "F=\n", "D=\\x\n", "M=a=b\n", "M=a\n",
                          "Q", "# note\n", "S01=Next\n", "  ", "\r", "U=", "Z=NONE.ZUP\n", "C"};
  const size_t count = sizeof pieces / sizeof pieces[0];
  const std::string before = OutsideTheProduct();
  // A fixed seed gives the same 1500 scripts on every run, so a failure can be repeated.
  uint32_t state = 12345;
  for (int run = 0; run < 1500; ++run) {
    std::string text;
    const int length = 1 + run % 24;
    for (int i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // The high bits are used because the low bits of such a generator repeat after a short
      // cycle. Lengths run from 1 to 24 pieces and the modes alternate: run 25 has two pieces and
      // is skipped.
      text += pieces[(state >> 16) % count];
    }
    // F moves the current folder in both modes and the move outlasts the run, so each script is
    // put back at the product folder. The list of created folders is emptied after each run for
    // the same reason.
    memcpy(Install.currentFolder, Install.productFolder, kPathSize);
    const int result = RunCommands(text, run % 2);
    EXPECT_TRUE(result == 0 || result == 1) << text;
    EXPECT_LE(Script.cursor, Script.size) << text;
    CreatedFolderListClear();
  }
  Messages();
  EXPECT_EQ(OutsideTheProduct(), before);
}

}  // namespace
