// The platform's COM start-up and Shell Link object: links saved through IPersistFile are
// read back by the independent reader in support/lnk_reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"
#include "support/lnk_reader.h"
#include "support/scratch_prefix.h"

namespace {

// Saves links through the platform's Shell Link object and parses the bytes with a separate
// reader, so the writer's mistakes aren't mirrored in the check. SaveLink is the usual path: it
// creates the object, sets the fields, asks for IPersistFile and saves under a name that Wide
// converts to UTF-16, or to an empty string if conversion fails. Read then opens the same Windows
// path through the host tree. COM has to be open before an object is created, which SetUp sees to.
// The final test needs no COM and feeds LnkParse bytes built by hand.
std::u16string Wide(const char* ansi) {
  WCHAR buffer[1024];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, buffer, 1024);
  return n > 0 ? std::u16string(buffer) : std::u16string();
}

class ShellLinkTest : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    ScratchPrefix::TearDown();
  }

  // The caller owns the one reference returned. A failed creation is only recorded by EXPECT, so
  // the pointer can still be null and needs a check.
  IShellLinkA* NewLink() {
    IShellLinkA* link = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                               reinterpret_cast<LPVOID*>(&link)),
              S_OK);
    return link;
  }

  // Saves a link with the given fields to winPath; the Save result.
  HRESULT SaveLink(const char* winPath, const char* target, const char* dir, const char* desc,
                   const char* args = "") {
    IShellLinkA* link = NewLink();
    if (link == nullptr) return E_FAIL;
    link->SetPath(target);
    link->SetArguments(args);
    link->SetWorkingDirectory(dir);
    link->SetDescription(desc);
    IPersistFile* file = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    std::u16string wide = Wide(winPath);
    HRESULT hr = file->Save(wide.c_str(), TRUE);
    file->Release();
    // Creation and QueryInterface each gave a reference, and the interface's has just been
    // returned. The count must reach 0 here; anything higher means that a reference leaked.
    EXPECT_EQ(link->Release(), 0u);
    return hr;
  }

  LnkFile Read(const char* winPath) {
    LnkFile lnk;
    std::string error;
    EXPECT_TRUE(LnkReadFile(HostPath(winPath), &lnk, &error)) << winPath << ": " << error;
    return lnk;
  }
};

TEST_F(ShellLinkTest, SavedLinkReadsBackWithTargetFolderAndDescription) {
  WriteHostFile(HostPath("C:\\QNB\\Puzzle\\PUZZLE.EXE"), std::string(300, 'x'));
  std::filesystem::create_directories(HostPath("C:\\Menu"));
  ASSERT_EQ(SaveLink("C:\\Menu\\Puzzle.lnk", "C:\\QNB\\Puzzle\\PUZZLE.EXE", "C:\\QNB\\Puzzle",
                     "Puzzle"),
            S_OK);
  LnkFile lnk = Read("C:\\Menu\\Puzzle.lnk");
  // Comparing the whole value also proves what is absent: no item ID list (0x01) and, as the
  // arguments are empty, no arguments bit (0x20).
  EXPECT_EQ(lnk.flags, 0x02u | 0x04u | 0x10u | 0x80u);  // LinkInfo, name, working dir, Unicode
  EXPECT_TRUE(lnk.hasLinkInfo);
  EXPECT_EQ(lnk.localBasePath, "C:\\QNB\\Puzzle\\PUZZLE.EXE");
  EXPECT_EQ(lnk.driveType, static_cast<uint32_t>(DRIVE_FIXED));
  EXPECT_EQ(LnkUtf8(lnk.name), "Puzzle");
  EXPECT_EQ(LnkUtf8(lnk.workingDir), "C:\\QNB\\Puzzle");
  EXPECT_TRUE(lnk.arguments.empty());
  EXPECT_EQ(lnk.fileAttributes, static_cast<uint32_t>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(lnk.showCommand, 1u);
  EXPECT_EQ(lnk.extraBlocks, 0u);
  std::string raw = ReadHostFile(HostPath("C:\\Menu\\Puzzle.lnk"));
  // The header stores the target's size little-endian at offset 52: 300 is 0x012C, so the bytes
  // are 0x2C and 0x01, and 44 + 256 = 300. The unsigned casts stop bytes of 0x80 and above from
  // turning negative.
  EXPECT_EQ(static_cast<unsigned char>(raw[52]) | static_cast<unsigned char>(raw[53]) << 8, 300);
}

TEST_F(ShellLinkTest, AnsiTextBecomesUnicodeAndArgumentsAreKept) {
  std::filesystem::create_directories(HostPath("C:\\Menu"));
  // 0xE9 is e-acute and 0x80 the euro sign in the ANSI code page.
  ASSERT_EQ(SaveLink("C:\\Menu\\caf\xE9.lnk", "c:/games/../QNB/caf\xE9.exe", "C:\\QNB",
                     "Caf\xE9 \x80", "-fast"),
            S_OK);
  // Saved under the ANSI byte E9 but opened by the UTF-8 pair C3 A9, so the name must have been
  // converted on its way to the host.
  LnkFile lnk = Read("C:\\Menu\\caf\xC3\xA9.lnk");
  EXPECT_EQ(lnk.localBasePath, "C:\\QNB\\caf\xE9.exe");  // full form, ANSI bytes
  // The euro sign tells the ANSI code page from Latin-1, where byte 0x80 would become U+0080.
  EXPECT_EQ(lnk.name, u"Caf\u00E9 \u20AC");
  EXPECT_EQ(LnkUtf8(lnk.arguments), "-fast");
  EXPECT_EQ(lnk.fileAttributes, 0u);  // the target does not exist
}

TEST_F(ShellLinkTest, SaveReplacesAnExistingLink) {
  std::filesystem::create_directories(HostPath("C:\\Menu"));
  // These bytes are no link, so the reads below succeed only if the old content is gone.
  WriteHostFile(HostPath("C:\\Menu\\A.lnk"), std::string(5000, 'z'));
  // The different case must find the same file: a single entry remains, still in its first
  // spelling.
  ASSERT_EQ(SaveLink("C:\\Menu\\a.LNK", "C:\\one.exe", "C:\\", "one"), S_OK);
  ASSERT_EQ(SaveLink("C:\\Menu\\A.lnk", "C:\\two.exe", "C:\\", "two"), S_OK);
  EXPECT_EQ(HostTree(HostPath("C:\\Menu")), "A.lnk\n");
  EXPECT_EQ(LnkUtf8(Read("C:\\Menu\\A.lnk").name), "two");
}

TEST_F(ShellLinkTest, SaveFailsForNamesWindowsRefusesAndMissingFolders) {
  std::filesystem::create_directories(HostPath("C:\\Menu"));
  // The first six have a character that Windows forbids in file names; the last two have valid
  // names but no folder or drive to hold them.
  const char* bad[] = {"C:\\Menu\\a?b.lnk", "C:\\Menu\\a|b.lnk", "C:\\Menu\\a<b>.lnk",
                       "C:\\Menu\\a\"b.lnk", "C:\\Menu\\a:b.lnk", "C:\\Menu\\a*.lnk",
                       "C:\\NoSuchFolder\\a.lnk", "Q:\\a.lnk"};
  for (const char* path : bad) {
    HRESULT hr = SaveLink(path, "C:\\x.exe", "C:\\", "x");
    EXPECT_TRUE(FAILED(hr)) << path;
  }
  EXPECT_EQ(HostTree(HostPath("C:\\Menu")), "");
}

TEST_F(ShellLinkTest, SaveFailureFromTheDiskLeavesNoPartialFile) {
  std::filesystem::create_directories(HostPath("C:\\Menu"));
  // A write can fail after the file has been created, so Save must also remove what it began. The
  // create fault below covers the earlier step.
  host::FaultArm(host::FaultOp::Write, 1);
  EXPECT_TRUE(FAILED(SaveLink("C:\\Menu\\w.lnk", "C:\\x.exe", "C:\\", "x")));
  host::FaultArm(host::FaultOp::Create, 1);
  EXPECT_TRUE(FAILED(SaveLink("C:\\Menu\\c.lnk", "C:\\x.exe", "C:\\", "x")));
  // Disarmed before the tree is read, so that neither this check nor a later test meets an armed
  // fault.
  host::FaultDisarm();
  EXPECT_EQ(HostTree(HostPath("C:\\Menu")), "");
}

TEST_F(ShellLinkTest, ObjectCreationFollowsComRules) {
  // Starting from a non-null value proves that the failed call itself cleared the pointer, as COM
  // requires. The interface ID passed as the class is a well-formed GUID that names no registered
  // class.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<LPVOID*>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // A non-null outer object asks for aggregation. The address 8 is made up, so the call must
  // refuse without touching it.
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_ShellLink, reinterpret_cast<IUnknown*>(8),
                                      CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<LPVOID*>(&object))));
  IShellLinkA* link = NewLink();
  ASSERT_NE(link, nullptr);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(link->QueryInterface(CLSID_ShellLink, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(link->Release(), 0u);

  CoUninitialize();  // balanced by SetUp; now no apartment is open
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkA, reinterpret_cast<LPVOID*>(&object))));
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A nested open returns S_FALSE but still counts. Of these two opens one is closed here and the
  // other is left for TearDown.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
}

TEST(LnkReader, RejectsDamagedLinks) {
  // The smallest valid link: a 76-byte header whose first field holds its own size, 0x4C, with no
  // flags set, then four zero bytes as the terminal block.
  std::string good(76, '\0');
  good[0] = 0x4C;
  const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  good.replace(4, 16, reinterpret_cast<const char*>(clsid), 16);
  good += std::string(4, '\0');
  LnkFile lnk;
  std::string error;
  ASSERT_TRUE(LnkParse(good, &lnk, &error)) << error;
  std::string noTerminal = good.substr(0, 76);
  EXPECT_FALSE(LnkParse(noTerminal, &lnk, &error));
  std::string badClsid = good;
  // The class ID fills bytes 4 to 19, so this changes its last byte.
  badClsid[19] = 0x47;
  EXPECT_FALSE(LnkParse(badClsid, &lnk, &error));
  // The flags start at offset 20. By the format, the terminal's first two zero bytes now read as
  // an empty name, which leaves two where four are needed.
  std::string claimsName = good;
  claimsName[20] = 0x04;  // HasName with no StringData behind it
  EXPECT_FALSE(LnkParse(claimsName, &lnk, &error));
}

}  // namespace
