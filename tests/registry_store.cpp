// The registry store and the advapi32 calls over it: seed content, the REGEDIT4 text form,
// names ignoring case, value types and sizes, access rights, atomic writes under fault
// injection, damaged files, and two processes writing at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32.h"
#include "support/scratch_prefix.h"

namespace {

// Calls the registry functions and checks both their answers and the REGEDIT4 text file,
// registry.reg in the scratch prefix, that holds the keys. Tests read that file to see what a call
// wrote, or replace it to act as another program, which works because the next call notices the
// change. RegistryParse and RegistryFindKey check the text without going through the calls. Armed
// faults and SETUP_WINVER last beyond a single call, so the tests that set them also clear them.
constexpr char kShellFolders[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Adds short forms of the registry calls and keeps no state of its own. A key returned by Create
// belongs to the test, which has to close it.
class RegistryTest : public ScratchPrefix {
 protected:
  std::string RegFile() const { return root_ + "/registry.reg"; }

  // Opens the key if it exists and makes it otherwise; the disposition that tells which is
  // dropped. A failure is recorded but does not stop the test.
  HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS)
        << path;
    return key;
  }
  // The size includes the NUL, as is usual for REG_SZ, so "1.0" is stored as 4 bytes.
  LONG SetString(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(strlen(text) + 1));
  }
  // The value's type and bytes, or the query's error.
  LONG Get(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* data) {
    DWORD size = 0;
    // Without a buffer the query only reports the size, which the second call then needs.
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    // Filled with CC so that bytes the query fails to write do not pass for zeros.
    data->assign(size, 0xCC);
    return RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
  }
  // Failures come back as marker texts, so a test can compare them like values. The stored NUL
  // stays in the result, which is why expected strings are built with an extra zero byte.
  std::string GetString(HKEY root, const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
    DWORD type = 0;
    std::vector<BYTE> data;
    LONG rc = Get(key, name, &type, &data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "<no value>";
    return std::string(data.begin(), data.end());
  }
  // Folder listing of the prefix without the drives (temporary files would show here).
  std::vector<std::string> PrefixFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      std::string name = e.path().filename().string();
      // Keeps names that begin with "registry", so a temporary file counts as a leftover only if
      // its name starts that way.
      if (name.rfind("registry", 0) == 0) out.push_back(name);
    }
    // A directory_iterator gives no fixed order, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(RegistryTest, NewRegistryHoldsTheShellFoldersAndDriveZ) {
  std::string common, user;
  host::StartMenuFolders(&common, &user);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs"),
            common + std::string(1, '\0'));
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, kShellFolders, "Programs"), user + std::string(1, '\0'));
  // Length 8 takes in the literal's own NUL after the 7 letters.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives", "Z:"),
            std::string("network", 8));
  std::string text = ReadHostFile(RegFile());
  // rfind from position 0 can match only at the start, so this asks whether the text begins with
  // the header.
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u) << text;
  // The file spells the name "z:" while the query above asked for "Z:", so the lookup has to
  // ignore case.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wine\\Drives]\n\"z:\"=\"network\"\n"),
            std::string::npos)
      << text;
}

TEST_F(RegistryTest, EveryTypeSurvivesTheTextFormAndAnotherReader) {
  // The quoted form is used only for a REG_SZ that ends in a NUL and holds no line feed; NoNul and
  // Lines fall back to hex(1). In the same way dword: needs exactly 4 bytes, low byte first, so 2a
  // 00 00 80 is written as 8000002a, while the 2 bytes of Short become hex(4).
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    const char* line;  // how the value is written, or nullptr when not checked
  } cases[] = {
      {"Path", REG_SZ, std::string("C:\\QNB \"x\"\0", 11), "\"Path\"=\"C:\\\\QNB \\\"x\\\"\"\n"},
      {"", REG_SZ, std::string("default\0", 8), "@=\"default\"\n"},
      {"Empty", REG_SZ, std::string("\0", 1), "\"Empty\"=\"\"\n"},
      {"Latin", REG_SZ, std::string("caf\xE9\0", 5), "\"Latin\"=\"caf\xE9\"\n"},
      {"NoNul", REG_SZ, "abc", "\"NoNul\"=hex(1):61,62,63\n"},
      {"Lines", REG_SZ, std::string("a\nb\0", 4), "\"Lines\"=hex(1):61,0a,62,00\n"},
      {"Expand", REG_EXPAND_SZ, std::string("%WINDIR%\0", 9),
       "\"Expand\"=hex(2):25,57,49,4e,44,49,52,25,00\n"},
      {"Count", REG_DWORD, std::string("\x2a\x00\x00\x80", 4), "\"Count\"=dword:8000002a\n"},
      {"Short", REG_DWORD, std::string("\x01\x02", 2), "\"Short\"=hex(4):01,02\n"},
      {"Blob", REG_BINARY, std::string(200, '\x7f'), nullptr},
      {"Nothing", REG_BINARY, "", "\"Nothing\"=hex:\n"},
      {"Multi", 7, std::string("a\0b\0\0", 5), "\"Multi\"=hex(7):61,00,62,00,00\n"},
  };
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Test");
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS)
        << c.name;
  RegCloseKey(key);
  std::string text = ReadHostFile(RegFile());
  for (const Case& c : cases) {
    if (c.line) {
      EXPECT_NE(text.find(c.line), std::string::npos) << c.line << "\n" << text;
    }
  }
  // Lines that start with two spaces continue a hex value. Blob makes sure there are some: 200
  // bytes at three characters each come to about 600, far more than one line may hold.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (text.compare(start, 2, "  ") == 0) {
      EXPECT_LE(end - start, 80u) << "long hex line";
    }
  }

  // An independent parse of the file gives the same values back.
  RegistryTree tree;
  int line = 0;
  std::string reason;
  ASSERT_TRUE(RegistryParse(text, &tree, &line, &reason)) << line << ": " << reason;
  const RegistryKey* parsed = RegistryFindKey(tree, "HKEY_LOCAL_MACHINE\\Software\\Test");
  ASSERT_NE(parsed, nullptr);
  for (const Case& c : cases) {
    const RegistryValue* v = RegistryFindValue(*parsed, c.name);
    ASSERT_NE(v, nullptr) << c.name;
    // The type has to survive as well: NoNul is written as hex but must come back as REG_SZ.
    EXPECT_EQ(v->type, c.type) << c.name;
    EXPECT_EQ(std::string(v->data.begin(), v->data.end()), c.data) << c.name;
  }

  // Another program's change to the file is seen by the next call.
  WriteHostFile(RegFile(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"Path\"=\"D:\\\\\"\n");
  // The file holds two backslashes, which read back as one: D, colon, backslash and NUL make 4
  // bytes.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Test", "Path"), std::string("D:\\\0", 4));
  // The new text has no Count, so finding it would mean that old content had been kept.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Test", "Count"), "<no value>");
}

TEST_F(RegistryTest, ReaderAcceptsWhatPeopleAndOtherToolsWrite) {
  // The text mixes forms the writer does not produce: a byte-order mark, CRLF, a comment, a root
  // in lower case, blanks around "=", a hex value continued on the next line, and deletions
  // written as "=-" and "[-key]".
  std::string text =
      "\xEF\xBB\xBFREGEDIT4\r\n\r\n; a comment\r\n"
      "[hkey_local_machine\\Software\\A\\B]\r\n"
      "\"Name\" = \"x\"\r\n"
      "\"Bin\"=hex:01,02,\\\r\n   03,04\r\n"
      "\"Gone\"=\"y\"\r\n"
      "\"Gone\"=-\r\n"
      "\"Word\"=DWORD:1f\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\C]\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\C]\r\n";
  RegistryTree tree;
  int line = 0;
  std::string reason;
  ASSERT_TRUE(RegistryParse(text, &tree, &line, &reason)) << line << ": " << reason;
  const RegistryKey* key = RegistryFindKey(tree, "HKEY_LOCAL_MACHINE\\SOFTWARE\\a\\b");
  ASSERT_NE(key, nullptr);
  // The root comes back in its standard upper-case form, while the rest of the path keeps the
  // spelling in the file, although the lookup used another.
  EXPECT_EQ(key->path, "HKEY_LOCAL_MACHINE\\Software\\A\\B");
  // Name, Bin and Word are left, because the second "Gone" line removes the value that the first
  // one set.
  ASSERT_EQ(key->values.size(), 3u);
  EXPECT_EQ(key->values[1].data, (std::vector<BYTE>{1, 2, 3, 4}));
  // The short 1f is filled up to 4 bytes, low byte first.
  EXPECT_EQ(key->values[2].data, (std::vector<BYTE>{0x1f, 0, 0, 0}));
  // The text names only A\B, so the reader has to add the parent key A itself.
  EXPECT_NE(RegistryFindKey(tree, "HKEY_LOCAL_MACHINE\\Software\\A"), nullptr);
  EXPECT_EQ(RegistryFindKey(tree, "HKEY_LOCAL_MACHINE\\Software\\C"), nullptr);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\QuenbySoftware");
  ASSERT_EQ(SetString(key, "DefaultInstallPath", "C:\\Games"), ERROR_SUCCESS);
  // Replaces the data of the existing value instead of adding a second one, and the name keeps its
  // first spelling.
  ASSERT_EQ(SetString(key, "DEFAULTINSTALLPATH", "C:\\Other"), ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY again = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\quenbysoftware", 0, nullptr, 0,
                            KEY_QUERY_VALUE, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(again);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "software\\QUENBYSOFTWARE", "defaultinstallpath"),
            std::string("C:\\Other\0", 9));
  std::string text = ReadHostFile(RegFile());
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\QuenbySoftware]\n"
                      "\"DefaultInstallPath\"=\"C:\\\\Other\"\n"),
            std::string::npos)
      << text;
  // Letters of code page 1252 fold too.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\\xC9t\xE9"));
  HKEY folded = nullptr;
  // C9 and E9 are the two cases of one letter, and they are swapped here against the name that was
  // created.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\\xE9T\xC9", 0, KEY_READ, &folded),
            ERROR_SUCCESS);
  RegCloseKey(folded);
}

TEST_F(RegistryTest, QueryReportsSizesAndRefusesShortBuffers) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Q");
  ASSERT_EQ(SetString(key, "Folder", "C:\\QNB\\Puzzle"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExA(key, "Folder", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 14u);  // the NUL counts
  char buffer[16];
  // A known fill shows later which bytes a query wrote.
  memset(buffer, 'z', sizeof buffer);
  // One byte short of the 14 needed. The call must then report the full size and leave the buffer
  // alone, not hand out a cut string.
  size = 13;
  EXPECT_EQ(RegQueryValueExA(key, "Folder", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, 'z'));  // nothing written
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "Folder", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "C:\\QNB\\Puzzle");
  // The value fills bytes 0 to 13, so byte 14 must still hold the fill.
  EXPECT_EQ(buffer[14], 'z');
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size is refused, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueExA(key, "Folder", nullptr, &type, reinterpret_cast<BYTE*>(buffer), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
  HKEY none = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Missing", 0, KEY_READ, &none),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
}

TEST_F(RegistryTest, HandlesCarryTheirAccessRights) {
  HKEY root = Create(HKEY_LOCAL_MACHINE, "Software\\Uninstall", KEY_QUERY_VALUE);
  // The rights asked for at creation bind the handle, even though this call has just made the key.
  EXPECT_EQ(SetString(root, "x", "y"), ERROR_ACCESS_DENIED);
  // No value x exists, yet the answer is access denied and not file not found, so the rights are
  // checked before the lookup.
  EXPECT_EQ(RegDeleteValueA(root, "x"), ERROR_ACCESS_DENIED);
  // Subkeys are created, opened and deleted relative to a query-only handle.
  HKEY entry = Create(root, "QNB Puzzle", KEY_SET_VALUE);
  ASSERT_EQ(SetString(entry, "Folder", "C:\\QNB"), ERROR_SUCCESS);
  DWORD size = 0;
  // KEY_SET_VALUE does not include reading, so even a size query fails.
  EXPECT_EQ(RegQueryValueExA(entry, "Folder", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(entry);
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root, "qnb puzzle", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetString(readOnly, "DisplayName", "QNB Puzzle"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(root, "QNB Puzzle"), ERROR_SUCCESS);
  // The handle was opened before the key was deleted. It stays a valid handle, as the close below
  // shows, but its use reports ERROR_KEY_DELETED.
  EXPECT_EQ(RegQueryValueExA(readOnly, "Folder", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
  // The first close ended the handle, so a second one must be told so and must not succeed
  // quietly.
  EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
  // Closing a predefined root succeeds.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeletingKeysFollowsWindowsNt) {
  // Creating A\B makes A as well, which gives the next line a parent with a subkey.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\A\\B"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\A"), ERROR_ACCESS_DENIED);  // has B
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_INVALID_PARAMETER);
  // Subkeys have to go first: once B is deleted, A can be deleted too.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\a\\b"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\A"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\A", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadHostFile(RegFile()).find("Software\\A"), std::string::npos);
  // Names that cannot be keys.
  HKEY key = nullptr;
  // A leading backslash, an empty part between two backslashes, and a line feed, which would split
  // the key's line in the text file.
  for (const char* bad : {"\\Software", "a\\\\b", "a\nb"})
    EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, bad, 0, nullptr, 0, KEY_READ, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << bad;
}

TEST_F(RegistryTest, AFailedWriteLeavesTheOldFileWhole) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Q");
  ASSERT_EQ(SetString(key, "Version", "1.0"), ERROR_SUCCESS);
  std::string before = ReadHostFile(RegFile());
  // Create, Write and Rename are the steps of a save that puts a new file in place of the old one.
  // Whichever step fails, the old text must stay and no temporary file may be left behind.
  for (host::FaultOp op : {host::FaultOp::Create, host::FaultOp::Write, host::FaultOp::Rename}) {
    host::FaultArm(op, 1);
    EXPECT_NE(SetString(key, "Version", "2.0"), ERROR_SUCCESS);
    // Disarmed before the checks, so that a fault which was not used up cannot hit them.
    host::FaultDisarm();
    EXPECT_EQ(ReadHostFile(RegFile()), before);
    EXPECT_EQ(PrefixFiles(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Q", "Version"), std::string("1.0", 4));
  }
  // The third argument makes the fault a full disk, which has to reach the caller as
  // ERROR_DISK_FULL and not as a general failure.
  host::FaultArm(host::FaultOp::Write, 1, true);  // disk full
  EXPECT_EQ(SetString(key, "Version", "2.0"), ERROR_DISK_FULL);
  host::FaultDisarm();
  // The same handle works again, so the failed saves left nothing behind that blocks a later one.
  EXPECT_EQ(SetString(key, "Version", "2.0"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Q", "Version"), std::string("2.0", 4));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ADamagedFileIsReportedAndNeverOverwritten) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"", 1},
      {"REGEDIT5\n", 1},
      {"REGEDIT4\n\"a\"=\"b\"\n", 2},
      {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"C:\\Games\"\n", 4},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"open\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=dword:123456789\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=hex:1,zz\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=hex:01,\\\n", 3},
      {"REGEDIT4\n[HKEY_NOWHERE\\X]\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\nrubbish\n", 3},
  };
  for (const Case& c : cases) {
    // Each row puts new damage in place, so the message is due once more for each row.
    WriteHostFile(RegFile(), c.text);
    // One capture spans all three calls below, which is how the count of one line shows that the
    // report is not repeated.
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFolders, 0, KEY_READ, &key), ERROR_BADDB)
        << c.text;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\X"), ERROR_BADDB);
    std::string err = testing::internal::GetCapturedStderr();
    // One line, said once, naming the file and the line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(RegFile()), std::string::npos) << err;
    EXPECT_NE(err.find("line " + std::to_string(c.line) + " "), std::string::npos) << err;
    // The create and the delete would both have rewritten a sound file, so equal text shows that
    // they stopped before saving.
    EXPECT_EQ(ReadHostFile(RegFile()), c.text);
  }
  // A handle opened before the damage reports it too.
  WriteHostFile(RegFile(), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n");
  // X is already in the file, so this only opens it and the handle dates from before the damage.
  HKEY key = Create(HKEY_LOCAL_MACHINE, "X");
  WriteHostFile(RegFile(), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetString(key, "a", "b"), ERROR_BADDB);
  // Ends the capture and drops the text, as only the error code matters here.
  testing::internal::GetCapturedStderr();
  RegCloseKey(key);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 40;
  // Made before the fork, so both children add their keys below a parent that exists.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Shared"));
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // Both children add to the same file. If one saved a tree it had read before the other's save,
    // the other's key would vanish, so reading, changing and saving must happen as one step
    // between processes.
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
        HKEY key = nullptr;
        // Calls the function directly and not through Create, because a check that fails in a
        // child is not recorded in the parent; the child counts failures and reports them in its
        // exit status.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("Software\\Shared\\" + name).c_str(), 0, nullptr,
                            0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        if (SetString(key, "Value", name.c_str()) != ERROR_SUCCESS) ++failures;
        RegCloseKey(key);
      }
      // _exit leaves at once, so the child neither runs on into the parent's checks nor cleans up
      // the prefix that the other processes still use.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All 80 keys, 40 from each child, must be there with their own name as the value.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kWrites; ++i) {
      std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
      EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, ("Software\\Shared\\" + name).c_str(), "Value"),
                name + std::string(1, '\0'));
    }
}

TEST_F(RegistryTest, GetVersionReadsSetupWinver) {
  struct Case {
    const char* text;
    // The major version is in the low byte and the minor in the next one: 3.51 gives 0x3303, as 51
    // is 0x33. Unset, unreadable or too large input such as 256.0 gives 0x0105, which is 5.1.
    DWORD version;
  } cases[] = {{nullptr, 0x0105}, {"4.0", 0x0004}, {"6.2", 0x0206}, {"3.51", 0x3303},
               {"5", 0x0105},     {"x.y", 0x0105}, {"256.0", 0x0105}};
  for (const Case& c : cases) {
    if (c.text) setenv("SETUP_WINVER", c.text, 1);
    else unsetenv("SETUP_WINVER");
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetVersion(), c.version) << (c.text ? c.text : "unset");
    testing::internal::GetCapturedStderr();
  }
  // The environment belongs to the whole process, so the last value must not reach later tests.
  unsetenv("SETUP_WINVER");
}

TEST_F(RegistryTest, DriveTypesComeFromTheRegistryElseTheHost) {
  EXPECT_EQ(GetLogicalDrives(), host::DriveMask());
  // Bit 0 stands for drive a:, so bit 2 is c:.
  EXPECT_NE(GetLogicalDrives() & (1u << 2), 0u);
  EXPECT_EQ(GetDriveTypeA("Z:\\"), static_cast<UINT>(DRIVE_REMOTE));  // declared by the seed
  UINT hostType = GetDriveTypeA("c:\\");
  // Nothing in the registry declares c:, so the type depends on the host's file system and either
  // answer is accepted.
  EXPECT_TRUE(hostType == DRIVE_FIXED || hostType == DRIVE_REMOTE) << hostType;
  MapDrive('d');
  HKEY drives = Create(HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives");
  struct Case {
    const char* declared;
    UINT type;
  } cases[] = {{"cdrom", DRIVE_CDROM}, {"floppy", DRIVE_REMOVABLE}, {"HD", DRIVE_FIXED},
               {"network", DRIVE_REMOTE}, {"ramdisk", DRIVE_RAMDISK}};
  for (const Case& c : cases) {
    // Each round replaces the declaration of the same drive, so the type has to be read anew on
    // every call. "HD" also shows that the case of the word does not matter.
    ASSERT_EQ(SetString(drives, "d:", c.declared), ERROR_SUCCESS);
    EXPECT_EQ(GetDriveTypeA("D:\\"), c.type) << c.declared;
    EXPECT_EQ(GetDriveTypeA("d:"), c.type) << c.declared;
  }
  RegCloseKey(drives);
  // An unmapped drive, a folder below a root, a letter without its colon, an empty string and a
  // digit: none of them names the root of a drive.
  for (const char* bad : {"Q:\\", "C:\\Windows\\", "C", "", "1:\\"})
    EXPECT_EQ(GetDriveTypeA(bad), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << bad;
}

}  // namespace
