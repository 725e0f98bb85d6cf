// Wine's registry files as the store of a Wine prefix, without Wine itself: every value form
// Wine writes reads back, untouched bytes stay, a changed key gets the time now, damaged
// files are named and never written; the order in which the prefix is chosen; the host menu
// entry of a Start-menu link. The same against real Wine is in wine_prefix.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32.h"
#include "setup/setup.h"
#include "support/pe_builder.h"
#include "support/install_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The forms of a system.reg that Wine 8 wrote, trimmed to a few sections.
const std::string kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Classes\\\\Wow6432Node\\\\AppId] 1797353685\n"
    "#time=1dd8cb4fccc6c0e\n"
    "#link\n"
    "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
    "  00,5c,00,4d,00\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1797353689\n"
    "#time=1dd8cb4ff59131e\n"
    "\"Common Programs\"=\"C:\\\\ProgramData\\\\Microsoft\\\\Windows\\\\Start Menu\\\\Programs\"\n"
    "\n"
    "[Software\\\\TestQ] 1797353766\n"
    "#time=1dd8cb52cee344e\n"
    "@=\"default\"\n"
    "\"bin\"=hex:01,02,ff\n"
    "\"ctl\"=\"tab\\there\"\n"
    "\"exp\"=str(2):\"%PATH%x\"\n"
    "\"multi\"=str(7):\"one\\0two\\0\"\n"
    "\"qw\"=hex(b):05,00,00,00,00,00,00,00\n"
    "\"odd\"=future:1234\n"
    "\n"
    "[Software\\\\TestQ\\\\K\\xe9y] 1797353777\n"
    "#time=1dd8cb533808d7a\n"
    "\"\\x00e91\"=\"\\x00e9a\\x65e51 x\"\n"
    "\"c\"=\"x\\0377y\x7fz\\eQ\"\n"
    "\"dw\"=dword:12345678\n";

// The tree spells keys with the full root name and single backslashes, while the section headers
// in the text leave out the root and double each backslash: [Software\\TestQ] there is this key
// here.
constexpr char kTestQ[] = "HKEY_LOCAL_MACHINE\\Software\\TestQ";
// Seconds since 1970, as in a section header. The #time line holds the same moment as a hex count
// of 100 ns steps since 1601: (1800000000 + 11644473600) * 10000000 = 134444736000000000 =
// 0x1dda4c66b338000. Tests that expect a changed key spell out both, so a new value here means new
// text there.
constexpr int64_t kNow = 1800000000;  // #time=1dda4c66b338000

// Copies by the string's length, not up to the first NUL, so callers build strings with an
// explicit size to carry a terminator or zero bytes: std::string("y\0", 2) gives two bytes.
std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

// Gives each text test a tree that counts as freshly loaded: both roots are added first, the text
// is parsed as the system file, and the change marks are cleared. The checks are EXPECTs because a
// function that returns a value cannot use ASSERT; after a failed parse the caller still gets the
// tree, with the line and reason printed.
RegistryTree ParseSystem(const std::string& text) {
  RegistryTree tree;
  int line = 0;
  std::string reason;
  RegistryAddKey(tree, "HKEY_LOCAL_MACHINE", nullptr);
  RegistryAddKey(tree, "HKEY_CURRENT_USER", nullptr);
  EXPECT_TRUE(RegistryWineParse(text, kWineSystem, &tree, &line, &reason)) << line << ": " << reason;
  // With the marks on the keys and on the file cleared, whatever RegistryWineFormat later treats
  // as changed comes from the test's own edits. A mark left over from loading would put the time
  // now on a section the test never touched.
  for (RegistryKey& key : tree.keys) key.changed = false;
  tree.wine[kWineSystem].changed = false;
  EXPECT_TRUE(RegistryTreeConsistent(tree));
  return tree;
}

std::string Value(const RegistryTree& tree, const std::string& key, const std::string& name,
                  DWORD* type = nullptr) {
  const RegistryKey* k = RegistryFindKey(tree, key);
  const RegistryValue* v = k ? RegistryFindValue(*k, name) : nullptr;
  if (!v) return "<none>";
  if (type) *type = v->type;
  return std::string(v->data.begin(), v->data.end());
}

TEST(WineRegistryText, EveryFormWineWritesReadsAsTheCallsSeeIt) {
  RegistryTree tree = ParseSystem(kSystemReg);
  // Expected data is what a program gets from the calls: texts carry their NUL (52 characters of
  // path make 53 bytes), binary data does not. The keys and names differ in case from the file in
  // places, even \xc9 for \xe9, so lookup has to fold case beyond ASCII. An octal escape takes at
  // most three digits: \0377y is byte 0x1f followed by "7y". A hex escape takes four: \x65e51 is
  // one character, read as '?', and then "1". dword:12345678 is stored low byte first.
  struct Case {
    std::string key, name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
       "common programs", REG_SZ,
       std::string("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\0", 53)},
      {kTestQ, "", REG_SZ, std::string("default\0", 8)},
      {kTestQ, "bin", REG_BINARY, "\x01\x02\xff"},
      {kTestQ, "ctl", REG_SZ, std::string("tab\there\0", 9)},
      {kTestQ, "exp", REG_EXPAND_SZ, std::string("%PATH%x\0", 8)},
      {kTestQ, "multi", 7, std::string("one\0two\0\0", 9)},
      {kTestQ, "qw", 0xb, std::string("\x05\0\0\0\0\0\0\0", 8)},
      // A name and text beyond code page 1252 read as the A calls read them.
      {std::string(kTestQ) + "\\K\xc9Y", "\xe9" "1", REG_SZ, std::string("\xe9" "a?1 x\0", 7)},
      {std::string(kTestQ) + "\\K\xe9y", "c", REG_SZ, std::string("x\x1f" "7y\x7fz\x1bQ\0", 9)},
      {std::string(kTestQ) + "\\K\xe9y", "dw", REG_DWORD, "\x78\x56\x34\x12"},
      {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\AppId", "SymbolicLinkValue", 6,
       std::string("\\\0R\0e\0g\0i\0s\0t\0r\0y\0\\\0M\0", 22)},
  };
  for (const Case& c : cases) {
    DWORD type = 0;
    EXPECT_EQ(Value(tree, c.key, c.name, &type), c.data) << c.key << " " << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  EXPECT_EQ(Value(tree, kTestQ, "odd"), "<none>");  // a form not known here is kept, not read
  // Formatting an untouched tree gives back the input byte for byte, with the #link line, the
  // wrapped hex value and the unread "odd" form in place. The time passed in must not show up,
  // since no key changed.
  EXPECT_EQ(RegistryWineFormat(tree, kWineSystem, kNow), kSystemReg);
}

// Edits one section in four ways, replacing, deleting, adding and setting an equal value, then
// compares the whole file, so a stray change in any other section fails the test too.
TEST(WineRegistryText, AChangedKeyGetsTheTimeNowAndEveryOtherLineStays) {
  RegistryTree tree = ParseSystem(kSystemReg);
  RegistryKey* key = RegistryFindKey(tree, kTestQ);
  ASSERT_NE(key, nullptr);
  // The name is given as "CTL" but the file has "ctl": the value is found without regard to case,
  // and the line keeps its place and its old spelling.
  EXPECT_TRUE(RegistrySetValue(tree, *key, "CTL", REG_SZ, Bytes(std::string("new \"q\" \xe9\0", 10))));
  EXPECT_TRUE(RegistryDeleteValue(tree, *key, "bin"));
  EXPECT_TRUE(RegistrySetValue(tree, *key, "added", REG_DWORD, Bytes(std::string("\x07\0\0\0", 4))));
  // Setting the type and data a value already has reports no change. Callers can rely on the
  // result to tell whether there is anything to save.
  EXPECT_FALSE(RegistrySetValue(tree, *key, "exp", REG_EXPAND_SZ, Bytes(std::string("%PATH%x\0", 8))));
  std::string expected = kSystemReg;
  // The expected text is the original with this one block swapped. It has to match kSystemReg
  // exactly, because find would otherwise return npos and replace would throw.
  std::string before =
      "[Software\\\\TestQ] 1797353766\n#time=1dd8cb52cee344e\n@=\"default\"\n\"bin\"=hex:01,02,ff\n"
      "\"ctl\"=\"tab\\there\"\n";
  std::string after =
      "[Software\\\\TestQ] 1800000000\n#time=1dda4c66b338000\n@=\"default\"\n"
      "\"ctl\"=\"new \\\"q\\\" \\xe9\"\n";
  expected.replace(expected.find(before), before.size(), after);
  // A new value goes after the last line of its section, here the unread "odd" line, and before
  // the blank line that ends the section. The bytes 07 00 00 00 come out as dword:00000007.
  std::string odd = "\"odd\"=future:1234\n";
  expected.insert(expected.find(odd) + odd.size(), "\"added\"=dword:00000007\n");
  std::string text = RegistryWineFormat(tree, kWineSystem, kNow);
  EXPECT_EQ(text, expected);
  RegistryTree again = ParseSystem(text);
  EXPECT_EQ(Value(again, kTestQ, "ctl"), std::string("new \"q\" \xe9\0", 10));
  EXPECT_EQ(Value(again, kTestQ, "bin"), "<none>");
  // The reloaded tree carries no change marks, so a later time leaves the text alone: both the
  // seconds in the header and the #time line stay those of the first save.
  EXPECT_EQ(RegistryWineFormat(again, kWineSystem, kNow + 5), text);  // nothing changed since
}

TEST(WineRegistryText, NewKeysComeLastAndRemovedOnesGoWhole) {
  RegistryTree tree = ParseSystem(kSystemReg);
  bool created = false;
  // Brackets would end a section header early, so they are written as \[1\] and must read back as
  // plain ones. The keys on the way, Quenby[1] and Uninstall, get no section of their own in the
  // expected text; only the full path does.
  RegistryKey* key = RegistryAddKey(tree, "HKEY_LOCAL_MACHINE\\Software\\Quenby[1]\\Uninstall\\QNB Puzzle", &created);
  ASSERT_TRUE(created);
  RegistrySetValue(tree, *key, "Folder", REG_SZ, Bytes(std::string("C:\\QNB\\Puzzle\0", 14)));
  // A key without values still gets a section with its time. Without one it would be gone after
  // the next load, which the last check of this test covers.
  RegistryAddKey(tree, "HKEY_LOCAL_MACHINE\\Software\\QuenbySoftware", nullptr);
  RegistryRemoveTree(tree, std::string(kTestQ) + "\\K\xe9y");
  EXPECT_TRUE(RegistryTreeConsistent(tree));
  std::string text = RegistryWineFormat(tree, kWineSystem, kNow);
  // The removed key is the last section of kSystemReg, so what is kept is everything before its
  // header, with the blank line that precedes it. The new sections follow directly, in the order
  // they were added.
  std::string kept = kSystemReg.substr(0, kSystemReg.find("[Software\\\\TestQ\\\\K"));
  EXPECT_EQ(text,
            kept +
                "[Software\\\\Quenby\\[1\\]\\\\Uninstall\\\\QNB Puzzle] 1800000000\n#time=1dda4c66b338000\n"
                "\"Folder\"=\"C:\\\\QNB\\\\Puzzle\"\n\n"
                "[Software\\\\QuenbySoftware] 1800000000\n#time=1dda4c66b338000\n\n");
  RegistryTree again = ParseSystem(text);
  EXPECT_EQ(Value(again, "HKEY_LOCAL_MACHINE\\Software\\Quenby[1]\\Uninstall\\QNB Puzzle", "Folder"),
            std::string("C:\\QNB\\Puzzle\0", 14));
  EXPECT_NE(RegistryFindKey(again, "HKEY_LOCAL_MACHINE\\Software\\QuenbySoftware"), nullptr);
}

TEST(WineRegistryText, NamesAlikeInAnsiKeepTheirOwnSections) {
  // Both names lie outside code page 1252 and read as "?", so in ANSI they are the same key. The
  // text has two sections with different times and data to tell them apart.
  const std::string text = kSystemReg + "\n[Software\\\\\\x65e5] 1\n\"a\"=\"1\"\n\n[Software\\\\\\x672c] 2\n\"a\"=\"2\"\n";
  RegistryTree tree = ParseSystem(text);
  // Of the names that collapse into "?", the first one in the file answers the lookup, hence "1"
  // and not "2".
  EXPECT_EQ(Value(tree, "HKEY_LOCAL_MACHINE\\Software\\?", "a"), std::string("1\0", 2));
  RegistryKey* key = RegistryFindKey(tree, kTestQ);
  // A change in another key makes the text differ from what was loaded, so the two sections are
  // checked after a real rewrite. They must keep their escaped names, their times 1 and 2 and
  // their own values.
  RegistrySetValue(tree, *key, "x", REG_SZ, Bytes(std::string("y\0", 2)));
  std::string out = RegistryWineFormat(tree, kWineSystem, kNow);
  EXPECT_NE(out.find("\n[Software\\\\\\x65e5] 1\n\"a\"=\"1\"\n\n[Software\\\\\\x672c] 2\n\"a\"=\"2\"\n"),
            std::string::npos)
      << out;
}

TEST(WineRegistryText, DamagedFilesNameTheLine) {
  const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n";
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"REGEDIT4\n\n[Software\\\\X] 1\n", 1},
      {head + "\"a\"=\"b\"\n", 4},
      {head + "[Software\\\\X 1\n", 4},
      {head + "[Software\\\\\\\\X] 1\n", 4},
      {head + "[Software\\\\X] 1\n\"a\"=\"b\n", 5},
      {head + "[Software\\\\X] 1\n\"a\"=dword:1234567890\n", 5},
      {head + "[Software\\\\X] 1\n\"a\"=hex:01,zz\n", 5},
      {head + "[Software\\\\X] 1\n\"a\"=hex:01,\\\n", 5},
      {head + "[Software\\\\X] 1\n\"a\" \"b\"\n", 5},
      {head + "[Software\\\\X] 1\nstray text\n", 5},
  };
  for (const Case& c : cases) {
    RegistryTree tree;
    RegistryAddKey(tree, "HKEY_LOCAL_MACHINE", nullptr);
    int line = 0;
    std::string reason;
    EXPECT_FALSE(RegistryWineParse(c.text, kWineSystem, &tree, &line, &reason)) << c.text;
    EXPECT_EQ(line, c.line) << c.text << reason;
    EXPECT_FALSE(reason.empty());
  }
}

// ---- the prefix ----

class EnvironmentGuard {
 public:
  // Whether a variable was set is stored apart from its value, so one that was set but empty comes
  // back empty instead of unset.
  EnvironmentGuard() {
    for (const char* name : kNames) {
      const char* v = getenv(name);
      saved_.push_back(v ? std::make_pair(true, std::string(v)) : std::make_pair(false, std::string()));
    }
  }
  // Puts the variables back first and resets the prefix last, so that the next choice of prefix is
  // made from the restored environment and not from that of the test.
  ~EnvironmentGuard() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) setenv(kNames[i], saved_[i].second.c_str(), 1);
      else unsetenv(kNames[i]);
    }
    host::PrefixReset();
  }
  // A test that uses the guard may change just these. A further variable has to be added here, or
  // its value leaks into the tests that follow.
  static constexpr const char* kNames[] = {"SETUP_PREFIX", "WINEPREFIX", "HOME", "XDG_DATA_HOME",
                                           "WINEDLLOVERRIDES"};

 private:
  // Parallel to kNames: entry i belongs to name i, with "was it set" first and the value second.
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST(PrefixChoice, SetupPrefixThenWineprefixThenAWineHomeThenOwn) {
  EnvironmentGuard guard;
  const std::string root = MakeScratchFolder("setup-choice");
  ASSERT_FALSE(root.empty());
  fs::create_directories(root + "/wine");
  // The presence of system.reg is what makes a folder count as a Wine prefix here; a header line
  // is enough, as the choice needs no keys.
  WriteHostFile(root + "/wine/system.reg", "WINE REGISTRY Version 2\n");
  fs::create_directories(root + "/winehome/.wine");
  WriteHostFile(root + "/winehome/.wine/system.reg", "WINE REGISTRY Version 2\n");
  fs::create_directories(root + "/plainhome/.wine");  // not a Wine prefix: no system.reg
  // The three names are folders below root, and nullptr leaves the variable unset. In the first
  // row all three are given and SETUP_PREFIX wins, although its folder is not a Wine prefix. The
  // second row shows that SETUP_PREFIX may also name a Wine prefix. In the last row ~/.wine exists
  // without a system.reg, so it is passed over for setup's own folder under XDG_DATA_HOME.
  struct Case {
    const char* setupPrefix;
    const char* winePrefix;
    const char* home;
    std::string prefix;
    bool wine;
    const char* said;
  } cases[] = {
      {"own", "wine", "winehome", root + "/own", false, "setup's own prefix " },
      {"wine", nullptr, "plainhome", root + "/wine", true, "the Wine prefix "},
      {nullptr, "wine", "plainhome", root + "/wine", true, "(from WINEPREFIX)"},
      {nullptr, nullptr, "winehome", root + "/winehome/.wine", true, "(from ~/.wine)"},
      {nullptr, nullptr, "plainhome", root + "/xdg/quenby-setup", false, "setup's own prefix "},
  };
  for (const Case& c : cases) {
    // Both are cleared for each row, since a nullptr sets nothing and the value from the row
    // before would still count.
    unsetenv("SETUP_PREFIX");
    unsetenv("WINEPREFIX");
    if (c.setupPrefix) setenv("SETUP_PREFIX", (root + "/" + c.setupPrefix).c_str(), 1);
    if (c.winePrefix) setenv("WINEPREFIX", (root + "/" + c.winePrefix).c_str(), 1);
    setenv("HOME", (root + "/" + c.home).c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    // Has to come after the variables are set and before the first question about the prefix;
    // otherwise the answer could still be the one chosen for the row before.
    host::PrefixReset();
    EXPECT_EQ(host::PrefixPath(), c.prefix);
    EXPECT_EQ(host::PrefixIsWine(), c.wine) << c.prefix;
    EXPECT_NE(host::PrefixDescription().find(c.said), std::string::npos) << host::PrefixDescription();
    // A Wine prefix is left as Wine made it; setup's own is laid out on first use.
    EXPECT_EQ(fs::exists(c.prefix + "/dosdevices"), !c.wine) << c.prefix;
  }
  // The error_code form reports a failed clean-up instead of throwing, so leftovers in the scratch
  // folder do not fail the test.
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(PrefixChoice, WineDllOverridesTurnTheMenuBuilderOff) {
  EnvironmentGuard guard;
  // Entries are split by semicolons, names within an entry by commas. The name matches in any case
  // and with or without .exe; "=d" and an empty right side both turn the builder off, while "n,b"
  // still loads it. When the name appears twice the later entry counts, so "=d" followed by "=b"
  // leaves it on.
  struct Case {
    const char* value;
    bool off;
  } cases[] = {
      {nullptr, false},
      {"winemenubuilder.exe=d", true},
      {"winemenubuilder=", true},
      {"mscoree,mshtml=;WineMenuBuilder.exe=d", true},
      {"mscoree=d", false},
      {"winemenubuilder.exe=n,b", false},
      {"winemenubuilder.exe=d;winemenubuilder.exe=b", false},
  };
  // There is no reset between the rows, so the variable has to be read anew at each call.
  for (const Case& c : cases) {
    if (c.value) setenv("WINEDLLOVERRIDES", c.value, 1);
    else unsetenv("WINEDLLOVERRIDES");
    EXPECT_EQ(host::WineMenuBuilderDisabled(), c.off) << (c.value ? c.value : "(unset)");
  }
}

// ---- the store and the menu entry over a Wine prefix's files ----

class WinePrefixFiles : public InstallFixture {
 public:  // the case tables' preparations use it
  using InstallFixture::root_;

 protected:
  // The base goes first because root_ is needed for the files. The reset comes after both files
  // are written, so the choice is made with system.reg in place; the ASSERT stops the test if the
  // folder is not taken for a Wine prefix, as nothing after it would mean much.
  void SetUp() override {
    InstallFixture::SetUp();
    WriteHostFile(root_ + "/system.reg", kSystemReg);
    WriteHostFile(root_ + "/user.reg", kUserReg);
    // Menu files and icons are written below these two folders, so pointing them into root_ keeps
    // the tests out of the user's real desktop menu.
    setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    host::PrefixReset();
    ASSERT_TRUE(host::PrefixIsWine());
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    // One test turns the menu builder off through this variable; left set, it would take the menu
    // entries away from the tests that run after it.
    unsetenv("WINEDLLOVERRIDES");
    InstallFixture::TearDown();
  }
  // Tells a file that was replaced from one left alone: a save by way of a temporary file and a
  // rename gives the path a new inode even when the bytes are equal. A file that cannot be read
  // with stat gives 0.
  ino_t Inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  const std::string kUserReg =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
      "#arch=win64\n\n[Software\\\\Wine] 1797353690\n#time=1dd8cb4ffe3d9ae\n\"Version\"=\"win10\"\n";
};

TEST_F(WinePrefixFiles, TheCallsChangeOnlyTheKeysTheyWrite) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QuenbySoftware", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Seven bytes are the six characters of C:\QNB and the NUL, which a REG_SZ length includes.
  ASSERT_EQ(RegSetValueExA(key, "DefaultInstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\QNB"), 7),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ino_t userBefore = Inode(root_ + "/user.reg");
  std::string text = ReadHostFile(root_ + "/system.reg");
  // The old text must be an exact prefix of the new one, so new sections are appended and no
  // existing section gets a new time. What follows the prefix is then looked at on its own.
  ASSERT_EQ(text.compare(0, kSystemReg.size(), kSystemReg), 0) << text;
  std::string added = text.substr(kSystemReg.size());
  // A 64-bit prefix: the program, a 32-bit one, writes the 32-bit view.
  EXPECT_NE(added.find("[Software\\\\Wow6432Node\\\\QuenbySoftware] "), std::string::npos) << added;
  EXPECT_NE(added.find("\"DefaultInstallPath\"=\"C:\\\\QNB\"\n"), std::string::npos) << added;
  EXPECT_EQ(ReadHostFile(root_ + "/user.reg"), kUserReg);
  EXPECT_EQ(Inode(root_ + "/user.reg"), userBefore);  // not even rewritten
  EXPECT_FALSE(HostExists(root_ + "/registry.reg"));   // no seeded registry of setup's own
  // The shell folders are the prefix's own.
  char programs[kPathSize];
  // The folder comes from "Common Programs" under Shell Folders in kSystemReg, so this also shows
  // that a key loaded from the file reaches setup's own functions.
  GetProgramsFolder(programs);
  EXPECT_STREQ(programs, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  // HKEY_USERS has no file in a Wine prefix: nothing can be made there to be lost.
  EXPECT_EQ(RegCreateKeyExA(HKEY_USERS, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
}

TEST_F(WinePrefixFiles, ADamagedSystemRegIsNamedAndNeverWritten) {
  // The added header has no closing bracket. Everything before it is sound, so the file could be
  // read in part, and the call must still fail rather than work on half a registry.
  const std::string damaged = kSystemReg + "[Software\\\\Broken\n";
  WriteHostFile(root_ + "/system.reg", damaged);
  // The message is printed while the call below loads the file, so the capture has to begin before
  // it.
  testing::internal::CaptureStderr();
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QuenbySoftware", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_BADDB);
  std::string err = testing::internal::GetCapturedStderr();
  // kSystemReg ends in a newline, so its count of newlines plus one is the number of the broken
  // line. Counting keeps the test right when kSystemReg grows.
  const std::string line = std::to_string(std::count(kSystemReg.begin(), kSystemReg.end(), '\n') + 1);
  EXPECT_NE(err.find(root_ + "/system.reg is damaged at line " + line + " "), std::string::npos) << err;
  EXPECT_EQ(ReadHostFile(root_ + "/system.reg"), damaged);
}

// Each shape of system.reg that setup must keep: the program's record goes where Wine reads
// it, and every byte setup does not mean to change stays.
TEST_F(WinePrefixFiles, EveryShapeOfTheFileKeepsWhatSetupDoesNotChange) {
  const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n";
  // The very key the loop below writes to, still without DefaultInstallPath. Cases that start from
  // it test a change to an existing section, those without it the adding of a new one.
  const std::string own = "[Software\\\\QuenbySoftware] 1797353766\n#time=1dd8cb52cee344e\n";
  const std::string system = root_ + "/system.reg";
  // The loop writes text, runs prepare for what a plain file cannot express, makes one registry
  // change and hands the resulting bytes to check. The fixture is passed in because the lambdas in
  // the table need its root_.
  struct Case {
    const char* name;
    std::string text;                                   // system.reg before
    std::function<void(WinePrefixFiles*)> prepare;      // more than the file, or nullptr
    std::function<void(WinePrefixFiles*, const std::string& after)> check;
  } cases[] = {
      {"no final newline after another key", head + "[Software\\\\X] 1\n\"Current\"=dword:00000001", nullptr,
       [&](WinePrefixFiles*, const std::string& after) {
         // A result of 0 means that the file begins with this text. The unfinished line is ended
         // and a blank line put in before the new section; without that the header would run on
         // from the dword.
         EXPECT_EQ(after.find(head + "[Software\\\\X] 1\n\"Current\"=dword:00000001\n\n[Software\\\\QuenbySoftware] "),
                   0u) << after;
       }},
      {"no final newline in setup's own key", head + own + "\"Current\"=dword:00000001", nullptr,
       [&](WinePrefixFiles*, const std::string& after) {
         // Here the unfinished line belongs to the section being changed, so it only gets its line
         // end and the new value follows directly, with no blank line between.
         EXPECT_NE(after.find("\n\"Current\"=dword:00000001\n\"DefaultInstallPath\"=\"C:\\\\QNB\""), std::string::npos)
             << after;
       }},
      {"names beyond code page 1252", head + own + "\"Score\\x4e2d\"=\"1\"\n\"Score\\x4e3d\"=\"2\"\n", nullptr,
       [&](WinePrefixFiles*, const std::string& after) {
         // Both names read as "Score?" in code page 1252. Writing the section from ANSI names
         // would merge them or lose the characters, so their lines must come through as they were.
         EXPECT_NE(after.find("\n\"Score\\x4e2d\"=\"1\"\n\"Score\\x4e3d\"=\"2\"\n"), std::string::npos) << after;
       }},
      {"two sections of one key",
       head + own + "\"DefaultInstallPath\"=\"C:\\\\Old\"\n\"First\"=\"1\"\n\n[Software\\\\X] 1\n\n" +
           "[software\\\\quenbysoftware] 1797353767\n\"Last\"=\"2\"\n",
       nullptr,
       [&](WinePrefixFiles*, const std::string& after) {
         // The first section stays whole; Wine reads the last one last, so the value goes there.
         EXPECT_EQ(after.find(head + own + "\"DefaultInstallPath\"=\"C:\\\\Old\"\n\"First\"=\"1\"\n\n[Software\\\\X] 1\n\n"
                                           "[software\\\\quenbysoftware] "),
                   0u) << after;
         // The old C:\Old in the first section stays, and the new value still wins because the
         // later section overrides it. Changing the first one alone would be enough only as long
         // as the last section had no such value.
         EXPECT_NE(after.find("\"Last\"=\"2\"\n\"DefaultInstallPath\"=\"C:\\\\QNB\"\n"), std::string::npos) << after;
       }},
      {"a linked file", head,
       [](WinePrefixFiles* t) {
         fs::create_directories(t->root_ + "/elsewhere");
         // The real file moves away and a relative link takes its place, so the save has to find
         // the target from the link's own folder.
         fs::rename(t->root_ + "/system.reg", t->root_ + "/elsewhere/system.reg");
         fs::create_symlink("elsewhere/system.reg", t->root_ + "/system.reg");
       },
       [&](WinePrefixFiles* t, const std::string& after) {
         // A rename onto the link would replace it with a plain file and leave the target stale,
         // so the save must write to the target. Its temporary file is named after the target with
         // .tmp and the process id, and must be gone afterwards.
         EXPECT_TRUE(fs::is_symlink(t->root_ + "/system.reg"));
         EXPECT_NE(after.find("\"DefaultInstallPath\"=\"C:\\\\QNB\""), std::string::npos) << after;
         EXPECT_FALSE(HostExists(t->root_ + "/elsewhere/system.reg.tmp" + std::to_string(getpid())));
       }},
      {"a temporary file a killed save left", head,
       [](WinePrefixFiles* t) {
         WriteHostFile(t->root_ + "/system.reg.tmp99999999", std::string(4096, 'x'));  // no such process
         // The parent process is sure to exist while the test runs, so its id stands for another
         // setup that is saving at this moment. The save may clear away the file of a dead process
         // but not this one.
         WriteHostFile(t->root_ + "/system.reg.tmp" + std::to_string(getppid()), "live");  // a live one's
       },
       [&](WinePrefixFiles* t, const std::string&) {
         EXPECT_FALSE(HostExists(t->root_ + "/system.reg.tmp99999999"));
         EXPECT_TRUE(HostExists(t->root_ + "/system.reg.tmp" + std::to_string(getppid())));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the linked case. With the folder gone the link points nowhere, and fs::remove takes
    // the link itself; writing to the path while it was still a link would go to the target
    // instead.
    fs::remove_all(root_ + "/elsewhere");
    fs::remove(system);
    // The file is replaced between cases without a PrefixReset, so the store has to notice by
    // itself that the tree it holds no longer matches the file.
    WriteHostFile(system, c.text);
    if (c.prepare) c.prepare(this);
    HKEY key = nullptr;
    // (The 64-bit view: these cases are about the file's bytes, not about the views.)
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QuenbySoftware", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "DefaultInstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\QNB"), 7),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::string after = ReadHostFile(system);
    c.check(this, after);
    // A second change, from the tree kept since, changes only its own line: the first
    // change's bytes (a line break added before the new section) stay as written.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::string again = ReadHostFile(system);
    // The text after the first change must be a prefix of the text after the second, so the
    // sections already written are neither moved nor given another time.
    EXPECT_EQ(again.compare(0, after.size(), after), 0) << again;
    // What setup wrote reads back as it meant, and the file is whole for the next run.
    RegistryTree tree = ParseSystem(after);
    EXPECT_EQ(Value(tree, "HKEY_LOCAL_MACHINE\\Software\\QuenbySoftware", "DefaultInstallPath"),
              std::string("C:\\QNB\0", 7));
    // The live process's file is left in place by the save on purpose, so the test removes it
    // here. For the other cases there is nothing to remove, and fs::remove then just returns
    // false.
    fs::remove(root_ + "/system.reg.tmp" + std::to_string(getppid()));
  }
}

// Two sections of one key are one key: the program sees the values of both, the later
// winning as in Wine, lists it once, and removing it removes both sections.
TEST_F(WinePrefixFiles, TwoSectionsOfOneKeyAreOneKey) {
  // The two sections differ in the case of their name and have another key between them, so they
  // can be joined by name only, not by lying next to each other. "a" is in the first alone, "b" in
  // both with different data.
  const std::string text = kSystemReg + "\n[Software\\\\TestQ\\\\Twice] 1\n\"a\"=\"1\"\n\"b\"=\"1\"\n\n"
                                        "[Software\\\\TestQ\\\\Other] 1\n\n[Software\\\\TestQ\\\\twice] 2\n\"b\"=\"2\"\n";
  WriteHostFile(root_ + "/system.reg", text);
  HKEY testq = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\TestQ", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &testq), ERROR_SUCCESS);
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // The call overwrites size with the length of the name it returned, so it is set back to the
    // full buffer each time round.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(testq, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  // The keys are listed by name, not in file order, where Twice comes before Other. The joined key
  // appears once, in the spelling of its first section.
  EXPECT_EQ(names, (std::vector<std::string>{"K\xe9y", "Other", "Twice"}));
  HKEY twice = nullptr;
  ASSERT_EQ(RegOpenKeyExA(testq, "Twice", 0, KEY_QUERY_VALUE, &twice), ERROR_SUCCESS);
  char data[16];
  // "a" shows that the first section's values are still seen, "b" that the later section's "2"
  // replaces the earlier "1".
  for (auto [value, expected] : {std::make_pair("a", "1"), std::make_pair("b", "2")}) {
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(twice, value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, expected) << value;
  }
  RegCloseKey(twice);
  ASSERT_EQ(RegDeleteKeyA(testq, "Twice"), ERROR_SUCCESS);
  RegCloseKey(testq);
  std::string after = ReadHostFile(root_ + "/system.reg");
  // Both spellings are looked for, as each section has its own header. The section between them
  // must remain with its time 1, so it was not rewritten along with the removal.
  EXPECT_EQ(after.find("Twice]"), std::string::npos) << after;
  EXPECT_EQ(after.find("twice]"), std::string::npos) << after;
  EXPECT_NE(after.find("[Software\\\\TestQ\\\\Other] 1\n"), std::string::npos) << after;
}

// A title whose entry name nearly fills the 255 bytes a host name may have still gets its
// entry (its temporary file once had a longer name than the entry itself).
TEST_F(WinePrefixFiles, ALongTitleStillGetsItsMenuEntry) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  OpenProductLog();
  // With ".desktop" the name has 248 bytes, which leaves 7 of the 255. A temporary name made by
  // adding a longer suffix to it would not fit. The menu file's name adds the 30 bytes of
  // "wine-Programs-Quenby Software-" and ".menu" and comes to 275.
  const std::string title(80, '\x80');  // 80 euro signs: 240 bytes in UTF-8
  CreateShortcut("C:\\QNB\\Puzzle\\PUZZLE.EXE", title.c_str());
  CoUninitialize();
  // The host file name is the title in UTF-8: byte 0x80 is the euro sign in code page 1252 and
  // becomes the three bytes E2 82 AC.
  std::string euros;
  for (int i = 0; i < 80; ++i) euros += "\xE2\x82\xAC";
  const std::string folder = root_ + "/xdg/applications/wine/Programs/Quenby Software";
  EXPECT_TRUE(HostExists(folder + "/" + euros + ".desktop"));
  // The link and its entry are logged (the menu file's longer name does not fit).
  const std::vector<std::string> records = LogRecords();
  // Records that begin with D name files, those with F folders. Those with ".menu" are left out of
  // the count, since that file is not expected to exist.
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const std::string& r) { return r[0] == 'D' && r.find(".menu") == std::string::npos; }),
            3)
      << ::testing::PrintToString(records);  // the link, the entry, the submenu's directory entry
  EXPECT_EQ(HostTree(folder), euros + ".desktop\n");  // no temporary file left
}

// What a link gets in a Wine prefix, as Wine's menu builder makes it: the entry, its menu
// file and the submenu's directory entry, and the program's icon; each logged after the
// folders it lies in, right after the link.
TEST_F(WinePrefixFiles, ALinkGetsItsMenuFilesLoggedRightAfterIt) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  OpenProductLog();
  // The program holds a 16x16 and a 32x32 icon. The log is expected to name the 32x32 folder
  // alone, so the larger one is used. PUZZLE.EXE yields no icon, and its link has no icon records.
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\ICON.EXE"),
                PeWithIcons({PeBitmapIcon(16, 4, [](int, int) { return 0xFFFF0000u; }),
                             PeBitmapIcon(32, 32, [](int, int) { return 0xFF00FF00u; })}));
  CreateShortcut("C:\\QNB\\Puzzle\\PUZZLE.EXE", "Puzzle $1 50%");
  CreateShortcut("C:\\QNB\\Puzzle\\ICON.EXE", "Puzzle & Co");
  // Set after two links, so the third shows what is left when the builder is off: the link is
  // still made and logged, without any menu file.
  setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d", 1);
  CreateShortcut("C:\\QNB\\Puzzle\\PUZZLE.EXE", "Puzzle Off");
  CoUninitialize();
  // The log holds DOS paths, so host files appear through drive Z:, which stands for the host's
  // root: /tmp/a is logged as Z:\tmp\a.
  auto z = [](std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return "Z:" + path;
  };
  const std::string data = root_ + "/xdg", config = root_ + "/config";
  const std::string folder = data + "/applications/wine/Programs/Quenby Software";
  const std::string link = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quenby Software\\";
  const std::string icons = data + "/icons/hicolor/32x32/apps/";
  // Parents come before their children in each list. The last item drops the trailing slash from
  // icons, since the log names the folder without one.
  const std::vector<std::string> icon = {"F" + z(data + "/icons"), "F" + z(data + "/icons/hicolor"),
                                         "F" + z(data + "/icons/hicolor/32x32"), "F" + z(icons.substr(0, icons.size() - 1))};
  const std::vector<std::string> entry = {"F" + z(data + "/applications"), "F" + z(data + "/applications/wine"),
                                          "F" + z(data + "/applications/wine/Programs"), "F" + z(folder)};
  const std::vector<std::string> menu = {"F" + z(data + "/desktop-directories"),
                                         "D" + z(data + "/desktop-directories/wine-Programs-Quenby Software.directory"),
                                         "F" + z(config + "/menus"), "F" + z(config + "/menus/applications-merged")};
  const std::string merged = config + "/menus/applications-merged/wine-Programs-Quenby Software-";
  // Built in the order of logging: the link, the icon if there is one, the entry, the submenu's
  // directory entry, the menu file, each after its folders. The folder records are expected again
  // for the second link, although the first one already made those folders.
  std::vector<std::string> expected = {"D" + link + "Puzzle $1 50%.lnk"};
  expected.insert(expected.end(), entry.begin(), entry.end());
  expected.push_back("D" + z(folder + "/Puzzle $1 50%.desktop"));
  expected.insert(expected.end(), menu.begin(), menu.end());
  expected.push_back("D" + z(merged + "Puzzle $1 50%.menu"));
  expected.push_back("D" + link + "Puzzle & Co.lnk");
  expected.insert(expected.end(), icon.begin(), icon.end());
  const std::vector<std::string> records = LogRecords();
  // Makes sure that the record read next exists; the index is the number of records expected so
  // far, which is just where the icon's file must come.
  ASSERT_GT(records.size(), expected.size());
  const std::string iconFile = records[expected.size()].substr(1);  // the icon's D record: its name is checked below
  expected.push_back("D" + iconFile);
  // Takes the name after the last backslash without ".png": the 5 is that backslash and the four
  // characters of the extension. For Z:\x\qnb-1-ICON.png, 19 long with the backslash at 4, the
  // length is 19 - 4 - 5 = 10, giving qnb-1-ICON.
  const std::string iconName = iconFile.substr(iconFile.rfind('\\') + 1, iconFile.size() - iconFile.rfind('\\') - 5);
  expected.insert(expected.end(), entry.begin(), entry.end());
  expected.push_back("D" + z(folder + "/Puzzle & Co.desktop"));
  expected.insert(expected.end(), menu.begin(), menu.end());
  expected.push_back("D" + z(merged + "Puzzle & Co.menu"));
  expected.push_back("D" + link + "Puzzle Off.lnk");
  EXPECT_EQ(records, expected);
  EXPECT_EQ(iconName.compare(0, 4, "qnb-"), 0) << iconName;
  EXPECT_EQ(iconName.substr(iconName.size() - 5), "-ICON") << iconName;
  EXPECT_TRUE(HostExists(icons + iconName + ".png"));
  // Each backslash of the program's path is four in the file. A desktop entry undoes escapes
  // twice, once for the value and once for the quoted argument, so four become two and then one.
  // The title's $ and % stand unescaped in Name, and Path is the host folder of the program.
  EXPECT_EQ(ReadHostFile(folder + "/Puzzle $1 50%.desktop"),
            "[Desktop Entry]\nType=Application\nName=Puzzle $1 50%\n"
            "Exec=env WINEPREFIX=\"" + root_ + "\" wine \"C:\\\\\\\\QNB\\\\\\\\Puzzle\\\\\\\\PUZZLE.EXE\"\n"
            "Path=" + root_ + "/drive_c/QNB/Puzzle\n");
  EXPECT_NE(ReadHostFile(folder + "/Puzzle & Co.desktop").find("\nIcon=" + iconName + "\n"), std::string::npos);
  // The ampersand is escaped within the XML, while the file on disk keeps it as it is. Filename
  // holds the entry's id, its path below applications with each slash turned into a dash, so a
  // change to the folder layout has to be made in both places.
  EXPECT_EQ(ReadHostFile(merged + "Puzzle & Co.menu"),
            "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
            "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
            "<Menu>\n  <Name>Applications</Name>\n"
            "  <Menu>\n    <Name>wine-wine</Name>\n    <Directory>wine-wine.directory</Directory>\n"
            "  <Menu>\n    <Name>wine-Programs</Name>\n    <Directory>wine-Programs.directory</Directory>\n"
            "  <Menu>\n    <Name>wine-Programs-Quenby Software</Name>\n"
            "    <Directory>wine-Programs-Quenby Software.directory</Directory>\n"
            "    <Include>\n      <Filename>wine-Programs-Quenby Software-Puzzle &amp; Co.desktop</Filename>\n"
            "    </Include>\n  </Menu>\n  </Menu>\n  </Menu>\n</Menu>\n");
  // Three directory entries exist, but the expected log names just the submenu's. The two for wine
  // and Programs are shared with other programs' menus, so they are made without a record.
  EXPECT_EQ(HostTree(data + "/desktop-directories"),
            "wine-Programs-Quenby Software.directory\nwine-Programs.directory\nwine-wine.directory\n");
  EXPECT_EQ(ReadHostFile(data + "/desktop-directories/wine-Programs-Quenby Software.directory"),
            "[Desktop Entry]\nType=Directory\nName=Quenby Software\nIcon=folder\n");
  EXPECT_FALSE(HostExists(folder + "/Puzzle Off.desktop"));
  EXPECT_FALSE(HostExists(merged + "Puzzle Off.menu"));
}

}  // namespace
