// Fuzz target: SETUP.CTL as outside bytes. The input goes through the checksum test, the
// product scan (with one archive, A.ZUP, present in the distribution folder), the head lines
// of every offered product and its commands in skip mode, and finally the whole text read
// as one command stream in skip mode. Skip mode parses, tests files and moves the current
// folder but copies, deletes, creates, unpacks and logs nothing.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_prefix.h"
#include "setup/setup.h"

namespace {

struct Offered {
  int kind;
  int slot;
};
std::vector<Offered> gOffered;

void FuzzCollectOffered(int kind, int slot, const char*) { gOffered.push_back({kind, slot}); }

bool FuzzAtEnd() { return Script.cursor >= Script.size; }
int FuzzToken() { return toupper(Script.text[Script.cursor]); }

// The head lines as the install driver reads them (V, K lines, F); false where it stops.
bool FuzzHeadLines() {
  ReadRestOfLine(Install.productName, kNameSize);
  if (!SkipBlanksAndComments() || FuzzToken() != 'V' || !ExpectEquals()) return false;
  ReadRestOfLine(Install.productVersion, kNameSize);
  while (SkipBlanksAndComments() && FuzzToken() == 'K') {
    if (!ExpectEquals()) return false;
    ReadRestOfLine(ScriptBuffer, kPathSize);
  }
  if (FuzzAtEnd() || FuzzToken() != 'F' || !ExpectEquals()) return false;
  ReadRestOfLine(ScriptBuffer, kPathSize);
  snprintf(Install.productFolder, kPathSize, "C:\\QNB\\%.400s", ScriptBuffer);
  snprintf(Install.currentFolder, kPathSize, "%s", Install.productFolder);
  return true;
}

// Commands in skip mode until the section (or a failing command) ends.
void FuzzSkipSection() {
  while (SkipBlanksAndComments()) {
    int c = FuzzToken();
    if (c == 'L' || c == 'S') return;
    if (!RunScriptCommand(1)) return;
  }
}

// Every token of the text as a command in skip mode; a failing command or a section header
// costs its line, so the whole text is read.
void FuzzSkipEverything() {
  snprintf(Install.productFolder, kPathSize, "C:\\QNB\\Puzzle");
  snprintf(Install.currentFolder, kPathSize, "C:\\QNB\\Puzzle");
  Script.cursor = 0;
  while (SkipBlanksAndComments()) {
    uint32_t before = Script.cursor;
    int c = FuzzToken();
    if (c == 'L' || c == 'S' || !RunScriptCommand(1)) {
      if (Script.cursor == before && !SkipToNextLine()) return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FuzzPrefixStart();
    static const uint8_t kArchive[] = "PK";
    FuzzWriteHostFile(FuzzHostPath("C:\\DIST\\A.ZUP"), kArchive, 2);
    return true;
  }();
  (void)ready;
  snprintf(SourceFolder, kSourceFolderSize, "C:\\DIST\\");
  snprintf(Install.installFolder, kPathSize, "C:\\QNB");
  Install.uninstallLog = nullptr;
  MainDialogWindow = nullptr;

  FuzzLoadScript(data, size);
  VerifyControlChecksum();

  FuzzLoadScript(data, size);  // the rest reads the whole text, whatever its checksum
  gOffered.clear();
  ProductReport = FuzzCollectOffered;
  ScanProductSections();
  ProductReport = nullptr;
  for (const Offered& product : gOffered) {
    Script.cursor = ProductSectionTable[product.kind][product.slot];
    Install.productKind = product.kind;
    if (FuzzHeadLines()) FuzzSkipSection();
    CreatedFolderListClear();
  }
  FuzzSkipEverything();
  CreatedFolderListClear();
  return 0;
}
