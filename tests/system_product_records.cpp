// The product's uninstall entry (RecordProduct with its version check and removal of
// earlier installations), the remembered install folder and the registry string reader.
#include <string>

#include "platform/host.h"
#include "tests/system_fixture.h"

namespace {

// Runs RecordProduct, the remembered install folder and ReadRegistryString against a registry kept
// in a file, and checks the stored values, the transcript of message boxes and the files left on
// the drive. A typical test plants earlier installations with Earlier or AddEntry, describes the
// new product with Product, queues answers if a question is expected, then calls Record and
// compares. Record leaves the chosen key name in keyName_ for the checks that follow. Loops share
// one fixture, so a pass has to clear the transcript, and any entry it left, or the next pass
// would be judged on old results.
class RecordsTest : public SystemTest {
 protected:
  // The entry values that RecordProduct writes, in one line.
  std::string Entry(const char* name) {
    // A missing key gets its own marker, so it cannot be confused with a key whose values are
    // missing, which EntryValue shows as "<no value>".
    if (!EntryExists(name)) return "<no key>";
    return EntryValue(name, "DisplayName") + "|" + EntryValue(name, "UninstallString") + "|" +
           EntryValue(name, "Folder") + "|" + EntryValue(name, "Version");
  }
  // RecordProduct with its key name kept in keyName_ ("" when it failed).
  int Record() {
    // keyName_ lives as long as the test, and some tests call Record repeatedly. Emptying it first
    // keeps the name from an earlier call from passing for the result of this one.
    keyName_[0] = '\0';
    return RecordProduct(keyName_, sizeof keyName_);
  }
  char keyName_[kPathSize];
  // Builds the exact transcript line for one message box, so tests can compare the whole
  // transcript and notice an extra box as well as a wrong one. A null caption becomes a bare dash:
  // Message(nullptr, "x", "ok") gives message - "x" -> ok.
  static std::string Message(const char* caption, const std::string& text, const char* answer) {
    return std::string("message ") + (caption ? host::Quote(caption) : "-") + " " +
           host::Quote(text.c_str()) + " -> " + answer + "\n";
  }
};

// The stored version fills the first %s and the version being installed the second. Swapping the
// arguments to Format would still give a sentence that reads well, but a wrong one.
const char kNewer[] = "Version %s already exists in that folder.\nDo you want to replace it with version %s?";
// This text has no placeholders and is compared as it stands, line breaks and double spaces
// included.
const char kOlder[] =
    "The version you're trying to install is older than\nthe already installed version.  Do "
    "you want to\nuninstall the previous version first?\n(All player data & records will be "
    "lost.)";

// The returned std::string is a copy, so the local buffer may go out of scope. snprintf cuts the
// text at kMessageSize - 1 characters and always ends it with a NUL.
std::string Format(const char* format, const char* a, const char* b) {
  char buffer[kMessageSize];
  snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

TEST_F(RecordsTest, FirstInstallationCreatesTheEntry) {
  Product("Puzzle", "1.0", "C:\\QNB\\Puzzle");
  EXPECT_EQ(Record(), 1);
  EXPECT_STREQ(keyName_, "QNB Puzzle");
  EXPECT_EQ(Entry("QNB Puzzle"),
            "QNB Puzzle|C:\\QNB\\Puzzle\\unsetup.exe|C:\\QNB\\Puzzle|1.0");
  EXPECT_EQ(Transcript(), "");
  // Reads the raw file rather than the registry calls, which proves that the entry was really
  // saved. The search text runs from the key's header straight into DisplayName, so that value
  // must be the first one under the key.
  EXPECT_NE(ReadHostFile(RegFile()).find("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                                         "CurrentVersion\\Uninstall\\QNB Puzzle]\n"
                                         "\"DisplayName\"=\"QNB Puzzle\"\n"),
            std::string::npos);
}

TEST_F(RecordsTest, SameVersionOrAnotherFolderIsRemovedWithoutAQuestion) {
  struct Case {
    const char* storedFolder;
    const char* storedVersion;
    const char* installing;
  } cases[] = {
      {"C:\\QNB\\Puzzle", "1.0", "1.0"},    // same folder, same version
      {"C:\\QNB\\Puzzle", "1.0A", "1.0a"},  // the version differs only in case
      {"C:\\Old\\Puzzle", "2.5", "1.0"},    // another folder, any version
  };
  for (const Case& c : cases) {
    // The earlier installation owns both files. Product below lists SCORES.DAT as player data of
    // the new product, which would protect it in an upgrade but does not here.
    Earlier(c.storedFolder, "QNB Puzzle", c.storedVersion, {"a.dat", "SCORES.DAT"});
    Product("Puzzle", c.installing, "C:\\QNB\\Puzzle", {"SCORES.DAT"});
    // Cleared just before Record, so the empty transcript expected below speaks for this pass
    // alone.
    std::remove(TranscriptPath().c_str());
    EXPECT_EQ(Record(), 1) << c.storedFolder;
    EXPECT_EQ(Transcript(), "");
    EXPECT_FALSE(Exists(std::string(c.storedFolder) + "\\a.dat"));
    EXPECT_FALSE(Exists(std::string(c.storedFolder) + "\\SCORES.DAT"));  // player data goes too
    // Because the earlier entry is removed before a name is chosen, the plain name is free again
    // and no "_2" is needed.
    EXPECT_STREQ(keyName_, "QNB Puzzle");  // the old key went with its log
    EXPECT_EQ(Entry("QNB Puzzle"),
              std::string("QNB Puzzle|C:\\QNB\\Puzzle\\unsetup.exe|C:\\QNB\\Puzzle|") + c.installing);
    EXPECT_FALSE(EntryExists("QNB Puzzle_2"));
    // The entry just recorded would otherwise still be there when the next pass plants its own
    // under the same name.
    RegDeleteKeyA(Root(), "QNB Puzzle");
  }
}

TEST_F(RecordsTest, AnotherVersionInTheSameFolderAsksFirst) {
  struct Case {
    const char* stored;
    const char* installing;
    const char* folder;  // the new product folder (letter case may differ)
    const char* answer;
    // Chooses the expected question: true for kOlder, false for kNewer. Versions are ordered as
    // text, not as numbers: in "1.10" and "1.9" the first difference is '1' against '9', so 1.10
    // counts as the older one.
    bool older;
  } cases[] = {
      {"2.0", "2.1", "C:\\QNB\\Puzzle", "yes", false},
      {"2.0", "2.1", "C:\\QNB\\Puzzle", "no", false},
      {"2.0", "2.1", "C:\\QNB\\Puzzle", "cancel", false},
      {"1.9", "1.10", "C:\\QNB\\Puzzle", "yes", true},  // 1.10 sorts before 1.9
      {"1.9", "1.10", "C:\\QNB\\Puzzle", "no", true},
      {"2.0", "2.1", "c:\\qnb\\PUZZLE", "yes", false},  // the same folder in other letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " -> " + c.installing + " " + c.answer);
    Earlier("C:\\QNB\\Puzzle", "QNB Puzzle", c.stored, {"a.dat", "SCORES.DAT"});
    Product("Puzzle", c.installing, c.folder, {"SCORES.DAT"});
    // Taken after the earlier entry is planted and before Record, so the comparison after a
    // refusal covers the whole file, not just this product's values.
    std::string registryBefore = ReadHostFile(RegFile());
    std::remove(TranscriptPath().c_str());
    Answers(std::string("answer ") + c.answer + "\n");
    std::string question = c.older ? kOlder : Format(kNewer, c.stored, c.installing);
    // "no" and "cancel" have the same effect: Record returns 0 and both files and registry stay as
    // they were. They differ only in the answer shown in the transcript.
    bool yes = std::string(c.answer) == "yes";
    EXPECT_EQ(Record(), yes ? 1 : 0);
    EXPECT_EQ(Transcript(), Message("Setup", question, c.answer));
    // The program file disappears exactly when the answer was yes, in both the upgrade and the
    // downgrade cases.
    EXPECT_EQ(Exists("C:\\QNB\\Puzzle\\a.dat"), !yes);
    // Player data survives replacing with a later version, not uninstalling a later one.
    EXPECT_EQ(Exists("C:\\QNB\\Puzzle\\SCORES.DAT"), !yes || !c.older);
    if (yes) {
      // The folder is stored in the letter case of the new product, so the last case records
      // c:\qnb\PUZZLE although it matched C:\QNB\Puzzle.
      EXPECT_EQ(Entry("QNB Puzzle"), "QNB Puzzle|" + std::string(c.folder) + "\\unsetup.exe|" + c.folder + "|" +
                                         c.installing);
    } else {
      EXPECT_EQ(ReadHostFile(RegFile()), registryBefore);
    }
    // Refused passes leave both files behind and an upgrade leaves SCORES.DAT. Without this
    // removal they could satisfy or spoil the file checks of the next pass.
    std::filesystem::remove_all(DriveC() + "/QNB");
    RegDeleteKeyA(Root(), "QNB Puzzle");
  }
}

// An installation in the product's own folder is dealt with first. Once its question is answered
// with yes, the one in C:\Old\Puzzle keeps its files and its entry, although without a question it
// would have been removed silently, as the test of the same version or another folder shows.
TEST_F(RecordsTest, AYesSkipsTheRemovalOfOtherFolders) {
  Earlier("C:\\QNB\\Puzzle", "QNB Puzzle", "2.0", {"a.dat"});
  Earlier("C:\\Old\\Puzzle", "QNB Puzzle_2", "1.0", {"b.dat"});
  Product("Puzzle", "2.1", "C:\\QNB\\Puzzle");
  Answers("answer yes Version 2.0 already exists\n");
  EXPECT_EQ(Record(), 1);
  EXPECT_FALSE(Exists("C:\\QNB\\Puzzle\\a.dat"));
  EXPECT_TRUE(Exists("C:\\Old\\Puzzle\\b.dat"));
  EXPECT_STREQ(keyName_, "QNB Puzzle");
  EXPECT_TRUE(EntryExists("QNB Puzzle_2"));
}

TEST_F(RecordsTest, NamesInUseAreSkippedAndTheNinetyEighthIsTheLastResort) {
  // Entries without a Version are passed over by both passes and stay in use.
  AddEntry("QNB Puzzle", "C:\\QNB\\Puzzle", nullptr);
  // With the plain name and "_2" both taken, the first free name is "_3". Numbering starts at 2,
  // so there is no "_1".
  AddEntry("QNB Puzzle_2", "C:\\QNB\\Puzzle", nullptr);
  Product("Puzzle", "1.0", "C:\\QNB\\Puzzle");
  EXPECT_EQ(Record(), 1);
  EXPECT_STREQ(keyName_, "QNB Puzzle_3");
  EXPECT_EQ(Entry("QNB Puzzle_3"), "QNB Puzzle_3|C:\\QNB\\Puzzle\\unsetup.exe|C:\\QNB\\Puzzle|1.0");

  // The other names in use, written straight into the file (as another program would).
  std::string text = ReadHostFile(RegFile());
  // Fills every remaining name up to the last one tried. The text is in file form, where a
  // backslash inside a value is doubled but one in a key header is not.
  for (int n = 4; n <= 98; ++n)
    text += "\n[HKEY_LOCAL_MACHINE\\" + std::string(kUninstall) + "\\QNB Puzzle_" +
            std::to_string(n) + "]\n\"Folder\"=\"C:\\\\X\"\n";
  WriteHostFile(RegFile(), text);
  // The entry recorded above has a Version and the product's own folder, so Record would remove it
  // as an earlier installation and reuse its name. Replacing it with one that has no Version keeps
  // "_3" occupied.
  RegDeleteKeyA(Root(), "QNB Puzzle_3");
  AddEntry("QNB Puzzle_3", "C:\\X", nullptr);
  // Makes sure the handwritten keys are really read back. If they were not, the names would look
  // free and the failure expected next would not be tested.
  ASSERT_EQ(EntryValue("QNB Puzzle_97", "Folder"), "C:\\X");
  std::remove(TranscriptPath().c_str());
  EXPECT_EQ(Record(), 0);
  // Unlike the failed writes tested further down, this message has no line with a system reason,
  // since no save failed.
  EXPECT_EQ(Transcript(), Message(nullptr, "Error writing app name Registry key:\nQNB Puzzle_98", "ok"));
  // The key belongs to someone else, so giving up on it must not leave a display name in it.
  EXPECT_EQ(EntryValue("QNB Puzzle_98", "DisplayName"), "<no value>");
}

TEST_F(RecordsTest, StoredValuesLongerThanTheBuffersArePassedOver) {
  // The folder is 603 characters long: the three of "C:\" and 600 letters.
  std::string longFolder = "C:\\" + std::string(600, 'f');
  AddEntry("QNB Puzzle", longFolder.c_str(), "1.0");
  // The folder is the product's own, so a Version that could be read would lead to a question or a
  // removal. Being too long to read is the only thing that protects this entry.
  AddEntry("QNB Puzzle_2", "C:\\QNB\\Puzzle", std::string(128, '9').c_str());  // 128 + NUL
  Product("Puzzle", "1.0", "C:\\QNB\\Puzzle");
  EXPECT_EQ(Record(), 1);
  EXPECT_EQ(Transcript(), "");  // neither asked about nor removed
  // Entries that are passed over still occupy their names, hence "_3".
  EXPECT_STREQ(keyName_, "QNB Puzzle_3");
  EXPECT_EQ(EntryValue("QNB Puzzle_2", "Version"), std::string(128, '9'));
}

TEST_F(RecordsTest, EachFailedWriteHasItsMessage) {
  Product("Puzzle", "1.0", "C:\\QNB\\Puzzle");
  Root();  // the uninstall root exists; each later change is one replace of the file
  struct Case {
    // Which save is to fail, counted from 1. The saves come in a fixed order: the key itself,
    // DisplayName, UninstallString, Folder, Version. Adding or reordering a write in RecordProduct
    // shifts this table.
    int failingSave;
    const char* message;
  } cases[] = {
      {1, "Error creating Registry key:\nQNB Puzzle"},
      {2, "Error writing app name Registry key:\nQNB Puzzle"},
      {3, "Error writing uninstall Registry key:\nQNB Puzzle"},
      {4, "Error writing Folder Registry key:\nC:\\QNB\\Puzzle"},
      {5, "Error writing Version Registry key:\n1.0"},
  };
  for (const Case& c : cases) {
    std::remove(TranscriptPath().c_str());
    host::FaultArm(host::FaultOp::Rename, c.failingSave);
    EXPECT_EQ(Record(), 0) << c.failingSave;
    // Disarmed before the clean-up below, which has to save the file itself.
    host::FaultDisarm();
    EXPECT_EQ(Transcript(), Message(nullptr, (std::string(c.message) + "\nInput/output error").c_str(), "ok"));
    // Removes whatever was saved before the failure, so that each pass starts with the name free
    // and the save count means the same.
    RegDeleteKeyA(Root(), "QNB Puzzle");
  }
}

TEST_F(RecordsTest, AnUninstallRootThatCannotBeSavedIsSaid) {
  Product("Puzzle", "1.0", "C:\\QNB\\Puzzle");
  ReadDefaultInstallPath();  // the registry file exists; the uninstall root does not yet
  // Each with the system's reason on a line of its own: a full disk, a volume out of inodes
  // and a failed rename are told apart.
  struct Case {
    host::FaultOp op;
    bool diskFull;
    const char* reason;
  } cases[] = {{host::FaultOp::Rename, false, "Input/output error"},
               {host::FaultOp::Write, true, "No space left on device: the disk is full"},
               {host::FaultOp::Create, false, "Input/output error"},
               {host::FaultOp::Create, true,
                "No space left on device: the volume has room for no more files (its inodes are used up)"}};
  for (const Case& c : cases) {
    std::remove(TranscriptPath().c_str());
    // The first operation of the given kind fails, which is the saving of the uninstall root. The
    // message still names the product's key, because that is what the user was waiting for.
    host::FaultArm(c.op, 1, c.diskFull);
    EXPECT_EQ(Record(), 0);
    host::FaultDisarm();
    EXPECT_EQ(Transcript(),
              Message(nullptr, (std::string("Error creating Registry key:\nQNB Puzzle\n") + c.reason).c_str(), "ok"));
    EXPECT_EQ(ReadHostFile(RegFile()).find("Uninstall"), std::string::npos);  // nothing saved
  }
}

TEST_F(RecordsTest, ShutGateDoesNothing) {
  setenv("SETUP_WINVER", "3.0", 1);
  Product("Puzzle", "1.0", "C:\\QNB\\Puzzle");
  EXPECT_EQ(RegistryGateOpen(), 0);
  EXPECT_EQ(Record(), 0);
  // With the gate shut, the write stores nothing and the read puts the default folder in place of
  // D:\Games, so the default wins over whatever the field held.
  snprintf(Install.installFolder, kPathSize, "D:\\Games");
  WriteDefaultInstallPath();
  ReadDefaultInstallPath();
  EXPECT_STREQ(Install.installFolder, "C:\\QNB");
  EXPECT_FALSE(HostExists(RegFile()));  // the registry was never touched
  // The low 16 bits are compared as one number: 3.10 (0x0A03) passes, as 4.0 does.
  for (const char* open : {"4.0", "3.10", "5.1"}) {
    // The variable is read again at each call, so the gate can change within one run. The minor
    // number is the high byte: 3.0 is 0x0003 and stays shut, 4.0 is 0x0004 and 5.1 is 0x0105, and
    // both open it.
    setenv("SETUP_WINVER", open, 1);
    EXPECT_EQ(RegistryGateOpen(), 1) << open;
  }
}

TEST_F(RecordsTest, ADamagedRegistryIsSaidPlainlyAndLeftAlone) {
  // The lone backslash before QNB on the third line is the damage, since values must have their
  // backslashes doubled.
  const std::string damaged = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"x\"=\"C:\\QNB\"\n";
  WriteHostFile(RegFile(), damaged);
  Product("Puzzle", "1.0", "C:\\QNB\\Puzzle");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Record(), 0);
  // Reading falls back to the default folder and writing leaves the file alone. Neither adds a
  // message box, as the transcript below holds just the one from Record.
  ReadDefaultInstallPath();
  WriteDefaultInstallPath();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("registry.reg is damaged at line 3"), std::string::npos) << err;
  EXPECT_EQ(Transcript(), Message(nullptr,
                                  "The Registry is damaged and cannot be read or changed.\n"
                                  "Puzzle was not installed.",
                                  "ok"));
  EXPECT_STREQ(Install.installFolder, "C:\\QNB");
  EXPECT_EQ(ReadHostFile(RegFile()), damaged);
}

TEST_F(RecordsTest, DefaultInstallPathIsRememberedWhenItFits) {
  ReadDefaultInstallPath();
  EXPECT_STREQ(Install.installFolder, "C:\\QNB");
  HKEY maker = nullptr;
  // Opens without creating, so success proves that the read above made the key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QuenbySoftware", 0, KEY_ALL_ACCESS, &maker),
            ERROR_SUCCESS);  // created on the first read
  snprintf(Install.installFolder, kPathSize, "D:\\Games\\Quenby");
  WriteDefaultInstallPath();
  // A different value is put in the field first, so the folder that comes back can only be the
  // stored one.
  snprintf(Install.installFolder, kPathSize, "elsewhere");
  ReadDefaultInstallPath();
  EXPECT_STREQ(Install.installFolder, "D:\\Games\\Quenby");

  // The limit is 512 bytes with the ending NUL: 511 letters and a NUL fit, while 512 letters are
  // refused with or without one, as no room is left to end the text. Missing NULs are added,
  // expandable strings are returned unexpanded, and a number is not accepted as text.
  struct Case {
    DWORD type;
    std::string data;
    std::string expected;
  } cases[] = {
      {REG_SZ, std::string(511, 'a') + '\0', std::string(511, 'a')},
      {REG_SZ, std::string(512, 'a') + '\0', "C:\\QNB"},
      {REG_SZ, std::string(512, 'a'), "C:\\QNB"},
      {REG_SZ, "E:\\NoNul", "E:\\NoNul"},
      {REG_EXPAND_SZ, std::string("%GAMES%\0", 8), "%GAMES%"},
      {REG_DWORD, std::string("\1\0\0\0", 4), "C:\\QNB"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExA(maker, "DefaultInstallPath", 0, c.type,
                             reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    // Leaves no NUL anywhere in the field, so a read that failed to set or end the text would show
    // up in the comparison.
    memset(Install.installFolder, 'z', kPathSize);
    ReadDefaultInstallPath();
    EXPECT_EQ(std::string(Install.installFolder), c.expected) << c.data.size();
  }
  RegCloseKey(maker);
}

TEST_F(RecordsTest, ReadRegistryStringNeverWritesPastItsBuffer) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The reader is told of 16 bytes in these cases. Fifteen letters and a NUL fit exactly; sixteen
  // letters without a NUL are refused, because the ending NUL would be the seventeenth byte. Empty
  // data counts as a valid empty string, and binary data is refused even when it looks like text.
  struct Case {
    DWORD type;
    std::string data;
    int result;
    std::string text;
  } cases[] = {
      {REG_SZ, std::string("C:\\Start\0", 9), 1, "C:\\Start"},
      {REG_SZ, std::string("\0", 1), 1, ""},
      {REG_SZ, "", 1, ""},
      {REG_SZ, "abc", 1, "abc"},
      {REG_EXPAND_SZ, std::string("%USERPROFILE%\\x\0", 16), 1, "%USERPROFILE%\\x"},
      {REG_SZ, std::string(15, 'b') + '\0', 1, std::string(15, 'b')},  // fills all 16 bytes
      {REG_SZ, std::string(16, 'b'), 0, ""},
      {REG_SZ, std::string(40, 'b') + '\0', 0, ""},
      {REG_BINARY, std::string("ab\0", 3), 0, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExA(key, "v", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    // Eight bytes more than the reader is told about. They are filled with 'z' and checked
    // afterwards, so a write past the sixteenth byte is noticed.
    char buffer[24];
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(ReadRegistryString(key, "v", buffer, 16), c.result) << c.data;
    // A refused value must leave an empty string, not a cut one, since a caller may use the buffer
    // without looking at the result.
    EXPECT_EQ(std::string(buffer), c.text) << c.data;
    EXPECT_EQ(std::string(buffer + 16, 8), std::string(8, 'z')) << c.data;
  }
  char buffer[16];
  // The buffer is empty for a missing value and for a stored empty string alike. Only the result,
  // 0 against 1, tells them apart.
  EXPECT_EQ(ReadRegistryString(key, "missing", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  RegCloseKey(key);
}

}  // namespace
