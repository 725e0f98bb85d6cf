// The product installation driver: InstallProduct installs the product whose section the
// cursor is on. It makes sure the install folder exists, unpacks the shared packs, reads the
// section's head lines (name, V, K, F), has the product recorded in the registry (which may
// remove an earlier installation), creates the product folder, opens the product's uninstall
// log with its first records and runs the section's commands until the next section.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/setup.h"
#include "system/system.h"
#include "unpack/unpack.h"

namespace {

constexpr char kLogName[] = "unsetup.ctl";
constexpr char kUninstallProgramName[] = "unsetup.exe";  // the program the uninstall entry names

void InstallReport(const char* format, const char* argument) {
  snprintf(MessageBuffer, kMessageSize, format, argument);
  ShowSetupMessage(MessageBuffer);
}

bool InstallAtEnd(void) { return Script.cursor >= Script.size; }
int InstallToken(void) { return std::toupper(Script.text[Script.cursor]); }

void InstallShowProgress(const char* name) {
  const InstallProgress& hook = InstallProgressHook;
  if (hook.productStarted != nullptr) hook.productStarted(hook.context, name);
}

void KeepListFree(void) {
  for (int32_t i = 0; i < Install.keepList.count; ++i) free(Install.keepList.entries[i]);
  Install.keepList.count = 0;
}

// A shared pack (MUSIC.ZUP, COMMONUI.ZUP) is unpacked into its folder under the install
// folder when the distribution has it. Its folders are dropped from the CreatedFolderList
// (above top) so that no product's log names them. 0 only when unpacking failed.
int InstallSharedPack(const char* pack, const char* folder, int32_t top) {
  char path[kPathSize];
  int n = snprintf(path, sizeof path, "%s%s", SourceFolder, pack);
  if (n < 0 || n >= kPathSize || !PathExists(path)) return 1;
  n = snprintf(Install.currentFolder, kPathSize, "%s\\%s", Install.installFolder, folder);
  int result = 0, error = 0;
  if (n >= 0 && n < kPathSize && CreateFolder(Install.currentFolder)) {
    memcpy(&ActiveScrambleKey, &StandardScrambleKey, sizeof ActiveScrambleKey);
    UnpackObserver observer = ProgressUnpackObserver();
    result = UnpackArchive(path, Install.currentFolder, ActiveScrambleKey, observer, &error);
  }
  CreatedFolderListTruncate(top);
  if (result == 0) return 1;
  ReportUnpackFailure(pack, error);
  return 0;
}

// Quotes the first 20 bytes of the line at the cursor in a head-line message.
void InstallReportLine(const char* format) {
  ReadRestOfLine(ScriptBuffer, kPathSize);
  ScriptBuffer[kExcerptSize] = '\0';
  InstallReport(format, ScriptBuffer);
}

// The V line, which must come first.
int InstallReadVersion(void) {
  if (!SkipBlanksAndComments() || InstallToken() != 'V') {
    InstallReportLine(kExpectedVersionMessage);
    return 0;
  }
  if (!ExpectEquals()) return 0;
  ReadRestOfLine(Install.productVersion, kNameSize);
  return 1;
}

// The K lines into the KeepList. A 25th K line is refused before anything is changed: an
// ignored keep name would let a replacement delete that player file.
int InstallReadKeepList(void) {
  while (SkipBlanksAndComments() && InstallToken() == 'K') {
    if (Install.keepList.count == kKeepListSize) {
      TakeErrorExcerpt(Script.cursor, ScriptBuffer);
      InstallReport(kTooManyKeepMessage, ScriptBuffer);
      return 0;
    }
    if (!ExpectEquals()) return 0;
    ReadRestOfLine(ScriptBuffer, kPathSize);
    const size_t length = strlen(ScriptBuffer) + 1;
    char* copy = static_cast<char*>(malloc(length));
    if (copy == nullptr) return 0;
    memcpy(copy, ScriptBuffer, length);
    Install.keepList.entries[Install.keepList.count++] = copy;
  }
  return 1;
}

// The F line: productFolder is installFolder\value. A product folder that would not fit its
// buffer is refused rather than cut, and so is a value that leads out of the install folder.
int InstallReadFolder(void) {
  if (InstallAtEnd() || InstallToken() != 'F') {
    InstallReportLine(kExpectedFolderMessage);
    return 0;
  }
  if (!ExpectEquals()) return 0;
  ReadRestOfLine(ScriptBuffer, kPathSize);
  if (!NameStaysBelow(ScriptBuffer)) {
    InstallReport(kNameLeavesFolderMessage, ScriptBuffer);
    return 0;
  }
  int n = snprintf(Install.productFolder, kPathSize, "%s\\%s", Install.installFolder,
                   ScriptBuffer);
  if (n >= 0 && n < kPathSize) return 1;
  InstallReport(kPathTooLongMessage, Install.productFolder);
  return 0;
}

// The product name (rest of the header line) and the V, K and F lines.
int InstallReadHeadLines(void) {
  ReadRestOfLine(Install.productName, kNameSize);
  InstallShowProgress(Install.productName);
  KeepListFree();
  return InstallReadVersion() && InstallReadKeepList() && InstallReadFolder();
}

void InstallCloseLog(void) {
  if (Install.uninstallLog != nullptr) CloseHandle(Install.uninstallLog);
  Install.uninstallLog = nullptr;
}

// The uninstall program that the product's entry names: setup's own program file, copied
// into the product folder. Its D record comes right after the K record, so a removal deletes
// it after everything the script made and before the entry and the log. 0 after the message
// when it cannot be written (the log is then closed).
int InstallUninstallProgram(void) {
  char path[kPathSize];
  int n = snprintf(path, sizeof path, "%s\\%s", Install.productFolder, kUninstallProgramName);
  if (n < 0 || n >= kPathSize) {
    InstallCloseLog();
    InstallReport(kCreateFileMessage, Install.productFolder);
    return 0;
  }
  WriteLogRecord('D', path);
  if (CopyProgramFileA(path)) return 1;
  InstallCloseLog();
  InstallReport(kCreateFileMessage, path);
  return 0;
}

// Creates the product folder and the log, and writes the log's first records: A name, the
// F records of the install and product folders, D of the log itself, K of keyName, D of the
// uninstall program.
int InstallOpenLog(const char* keyName) {
  if (!CreateFolder(Install.productFolder)) {
    CreatedFolderListClear();
    InstallReport(kCreateFolderMessage, Install.productFolder);
    return 0;
  }
  char logPath[kPathSize];
  int n = snprintf(logPath, sizeof logPath, "%s\\%s", Install.productFolder, kLogName);
  HANDLE log = INVALID_HANDLE_VALUE;
  if (n >= 0 && n < kPathSize)
    log = CreateFileA(logPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                      FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) {
    InstallReport(kCreateFileMessage, logPath);
    return 0;
  }
  Install.uninstallLog = log;
  WriteLogRecord('A', Install.productName);
  FlushCreatedFolders();
  WriteLogRecord('D', logPath);
  WriteLogRecord('K', keyName);
  return InstallUninstallProgram();
}

// The section's commands, up to the next section header or the end of the text.
int InstallRunCommands(void) {
  while (SkipBlanksAndComments()) {
    const int c = InstallToken();
    if (c == 'L' || c == 'S') break;
    if (!RunScriptCommand(0)) return 0;
  }
  return 1;
}

// Makes sure the install folder exists. One that cannot be made is said once per run (every
// product of the Install fails the same way) and is not kept as the default folder; the
// first folder that could be made is.
int InstallEnsureFolder(void) {
  if (CreateFolder(Install.installFolder)) {
    if (Outcome.defaultPending) WriteDefaultInstallPath();
    Outcome.defaultPending = 0;
    return 1;
  }
  CreatedFolderListClear();
  snprintf(MessageBuffer, kMessageSize, kCreateFolderMessage, Install.installFolder);
  if (Outcome.installFolderReported) {
    OutcomeNoteReason(MessageBuffer);
  } else {
    Outcome.installFolderReported = 1;
    ShowSetupMessage(MessageBuffer);
  }
  return 0;
}

// Everything after the install folder is ensured; the KeepList is freed by the caller.
int InstallSection(int32_t top) {
  if (!InstallSharedPack("MUSIC.ZUP", "Music", top)) return 0;
  if (!InstallSharedPack("COMMONUI.ZUP", "CommonUI", top)) return 0;
  if (!InstallReadHeadLines()) return 0;
  char keyName[kPathSize];
  if (!RecordProduct(keyName, sizeof keyName)) return 0;
  if (!InstallOpenLog(keyName)) return 0;
  memcpy(Install.currentFolder, Install.productFolder, kPathSize);
  // The script never reads or writes beyond a link planted in the product folder.
  const bool fenced = FenceFolderLinks(Install.productFolder, TRUE) != FALSE;
  const int result = InstallRunCommands();
  if (fenced) FenceFolderLinks(Install.productFolder, FALSE);
  InstallCloseLog();
  return result;
}

}  // namespace

// Installs the product whose name the cursor is on (productKind, installFolder and, for an
// L-kind product, its ProductScrambleKey are set). 1 when the whole section ran, 0 when it
// stopped, after a message (an install folder that cannot be made is said once per run).
// The run's outcome records either.
int InstallProduct(void) {
  CreatedFolderListClear();
  ++InstallAttemptCount;
  OutcomeProductBegin();
  if (!InstallEnsureFolder()) {
    OutcomeProductEnd(0);
    return 0;
  }
  const int result = InstallSection(Install.createdFolders.count);
  KeepListFree();
  OutcomeProductEnd(result);
  return result;
}
