// The control file reader: checksum, lexical rules, header syntax and the product scan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "support/control_script.h"
#include "support/scratch_prefix.h"

namespace {

// Feeds control file text to the reader and checks its lexical functions, the checksum and the
// list of products found. The functions share one global Script, whose cursor each moves on from
// where the last one left it. Scan loads a body, signed unless told otherwise, verifies the
// checksum and then scans; the scan reports each product through ProductReport, which the fixture
// points at Collect to fill gListed.
struct Listed {
  int kind;
  int slot;
  std::string name;
};
std::vector<Listed> gListed;
void Collect(int kind, int slot, const char* name) { gListed.push_back({kind, slot, name}); }

class ControlFileTest : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    gListed.clear();
    ProductReport = Collect;
    // A product is listed only if the archive named by its Z line is there, so most bodies name
    // this file.
    WriteHostFile(HostPath("C:\\DIST\\GAME.ZIP"), "x");
    snprintf(SourceFolder, sizeof SourceFolder, "C:\\DIST\\");
  }
  // Runs the checksum test and the scan over a body; returns the scan's result.
  int Scan(const std::string& body, bool sign = true) {
    LoadScriptText(sign ? SignedControlFile(body) : body);
    VerifyControlChecksum();
    return ScanProductSections();
  }
};

TEST_F(ControlFileTest, ChecksumDecidesAsDescribed) {
  // Bytes 1 to 8 are upper-case hex digits and the sum covers the bytes from 9 on. The passing
  // rows agree with doubling the sum before adding each signed byte: abc gives 97, then 194 + 98 =
  // 292, then 584 + 99 = 683, which is 2AB.
  struct Case {
    std::string file;
    bool passes;
  } cases[] = {
      {"#000002ABabc", true},
      {"#000000ABa\xE9", true},         // 0xE9 counts as -23
      {"#000002ababc", false},          // lower-case digits
      {"#00000000", true},              // nothing covered
      {"#0000000", false},              // shorter than 9 bytes
      {"", false},
      {"X000002ABabc", true},           // byte 0 is not examined
      {"#000002ACabc", false},
  };
  for (const Case& c : cases) {
    LoadScriptText(c.file);
    VerifyControlChecksum();
    // A failed check empties the script by setting its size to 0.
    EXPECT_EQ(Script.size != 0, c.passes) << c.file;
    EXPECT_EQ(Script.cursor, 0u);
  }
}

TEST_F(ControlFileTest, LineBreaksBlanksAndComments) {
  // A # starts a comment only where a command could start; within a value it is kept.
  // ReadRestOfLine returns 1 if a line break ended the value and 0 if the text did.
  for (const char* br : {"\r", "\n", "\r\n", "\n\r\r\n"}) {
    std::string b = br;
    LoadScriptText("  # comment" + b + " \t" + b + "\tV=1.0 # kept" + b + "K=x");
    ASSERT_EQ(SkipBlanksAndComments(), 1);
    EXPECT_EQ(Script.text[Script.cursor], 'V');
    ASSERT_EQ(ExpectEquals(), 1);
    char value[64];
    EXPECT_EQ(ReadRestOfLine(value, sizeof value), 1);
    EXPECT_STREQ(value, "1.0 # kept");
    ASSERT_EQ(SkipBlanksAndComments(), 1);
    EXPECT_EQ(Script.text[Script.cursor], 'K');
    ASSERT_EQ(ExpectEquals(), 1);
    EXPECT_EQ(ReadRestOfLine(value, sizeof value), 0);  // no final line break
    EXPECT_STREQ(value, "x");
    EXPECT_EQ(SkipBlanksAndComments(), 0);
  }
}

TEST_F(ControlFileTest, LongLinesAreCutToTheBufferNeverPastIt) {
  std::string line(3000, 'A');
  LoadScriptText(line + "\nNEXT");
  char small[8];
  std::memset(small, '#', sizeof small);
  // A size of 5 leaves room for four characters and the NUL. The rest of the line is still
  // consumed, so the cursor reaches NEXT.
  EXPECT_EQ(ReadRestOfLine(small, 5), 1);
  EXPECT_STREQ(small, "AAAA");
  EXPECT_EQ(small[5], '#');
  EXPECT_EQ(Script.text[Script.cursor], 'N');
}

TEST_F(ControlFileTest, ValuesKeepNulBytesBoundedByTheFile) {
  // The length is given because the text would otherwise end at its NUL byte.
  std::string text("F= a\0b \n", 8);
  LoadScriptText(text);
  ASSERT_EQ(ExpectEquals(), 1);
  char value[16];
  ReadRestOfLine(value, sizeof value);
  EXPECT_EQ(std::string(value), " a");  // the C string ends at the NUL byte
  EXPECT_EQ(Script.cursor, Script.size);
}

TEST_F(ControlFileTest, ProductsAreListedWithTheirSlots) {
  // A code is two base-32 digits, 0 to 9 and then A to V, so 1V is 1 * 32 + 31 = 63, the last
  // slot. 20 would be 64 and 0a has a lower-case digit, so neither is listed.
  std::string body =
      "\r\n# preamble\r\nS01=Puzzle\r\nV=1.0\r\nF=Puzzle\r\nZ=GAME.ZIP\r\n"
      "  l1V=Puzzle Deluxe\nV=2\nF=PD\nI=X\n{ Z=GAME.ZIP\n}\nZ=game.zip\n"
      "SAA=Missing\nV=1\nF=M\nZ=NONE.ZIP\nU=GAME.ZIP\n"
      "S0a=Bad code\nV=1\nF=B\nZ=GAME.ZIP\n"
      "S20=Slot 64\nV=1\nF=B\nZ=GAME.ZIP\n";
  EXPECT_EQ(Scan(body), 1);
  ASSERT_EQ(gListed.size(), 2u);
  EXPECT_EQ(gListed[0].kind, kKindS);
  EXPECT_EQ(gListed[0].slot, 1);
  EXPECT_EQ(gListed[0].name, "Puzzle");
  EXPECT_EQ(gListed[1].kind, kKindL);
  EXPECT_EQ(gListed[1].slot, 32 + 31);
  EXPECT_EQ(gListed[1].name, "Puzzle Deluxe");
  uint32_t at = ProductSectionTable[kKindS][1];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Script.text) + at, 6), "Puzzle");
  EXPECT_EQ(Script.cursor, 0u);
}

TEST_F(ControlFileTest, AZBehindABraceIsNotSeenAndUDoesNotCount) {
  // The scan looks for Z at the start of a line, and here a brace comes first.
  EXPECT_EQ(Scan("\nS01=A\nV=1\nF=A\nI=X\n{ Z=GAME.ZIP\n}\nU=GAME.ZIP\n"), 1);
  EXPECT_TRUE(gListed.empty());
}

TEST_F(ControlFileTest, DuplicateCodesLeadToTheLaterSection) {
  EXPECT_EQ(Scan("\nS05=First\nV=1\nF=A\nZ=GAME.ZIP\nS05=Second\nV=1\nF=B\nZ=GAME.ZIP\n"), 1);
  ASSERT_EQ(gListed.size(), 2u);
  // The table has one entry for each kind and slot, so the later section replaces the earlier,
  // though both were reported.
  uint32_t at = ProductSectionTable[kKindS][5];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Script.text) + at, 6), "Second");
}

TEST_F(ControlFileTest, ChecksumMismatchListsNothing) {
  std::string file = SignedControlFile("\nS01=A\nV=1\nF=A\nZ=GAME.ZIP\n");
  file.back() = ' ';  // one covered byte changed
  // Passed unsigned, since signing again would make the sum match. An emptied script is no scan
  // error, hence the 1.
  EXPECT_EQ(Scan(file, false), 1);
  EXPECT_TRUE(gListed.empty());
  EXPECT_EQ(Script.size, 0u);
}

TEST_F(ControlFileTest, HeaderSyntaxErrorsQuoteTwentyBytes) {
  // The two characters after S are taken as the code whatever they are, and the excerpt starts
  // where '=' should follow. For S1=One the code is "1=", so the excerpt starts at One.
  struct Case {
    std::string body;
    std::string excerpt;
  } cases[] = {
      {"\nS 01=Blank before the code\nV=1\n", "1=Blank before the c"},
      {"\nS1=One\nV=1\n", "One\nV=1\n"},
      {"\nS012=Three characters and more\n", "2=Three characters a"},
      {"\nS0", ""},  // cut off by the end of the file
  };
  for (const Case& c : cases) {
    gListed.clear();
    std::remove(TranscriptPath().c_str());
    EXPECT_EQ(Scan(c.body), 0) << c.body;
    std::string expected = "message \"Setup\" \"Error: '=' expected at:\\n";
    for (char ch : c.excerpt) expected += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    expected += "\" -> ok\n";
    EXPECT_EQ(Transcript(), expected) << c.body;
    EXPECT_TRUE(gListed.empty());
  }
}

}  // namespace
