// Setup control: start-up, the control file and its reader, the script interpreter, the
// product installation driver, folder and file helpers, the uninstall log and shortcuts.
// The program-wide records of this subsystem are defined once in state.cpp.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "unpack/unpack.h"
#include "setup/messages.h"

constexpr int kPathSize = 512;      // every path field and ScratchPath
constexpr int kNameSize = 128;      // product name and version
constexpr int kMessageSize = 1024;  // MessageBuffer
constexpr int kExcerptSize = 20;    // bytes of control-file text quoted by a message
constexpr int kKeepListSize = 24;   // K lines a section may carry
// SourceFolder holds a module path of up to 511 characters plus the backslash that a path
// ending in a drive colon gets, and its NUL.
constexpr int kSourceFolderSize = kPathSize + 2;

enum ProductKind : int { kKindS = 0, kKindL = 1 };

// SETUP.CTL as loaded; every read is bounded by size (no NUL is appended).
struct ControlScript {
  unsigned char* text;  // the file's bytes, owned; nullptr before loading
  uint32_t size;        // valid bytes; the checksum test sets it to 0 to empty the script
  uint32_t cursor;      // the one read position all readers share; at the end when >= size
};

// Display capabilities read once at start-up.
struct DisplayInfo {
  int32_t width;         // HORZRES
  int32_t height;        // VERTRES
  int32_t bitsPerPixel;  // BITSPIXEL
  int32_t planes;        // PLANES
  int32_t numColors;     // NUMCOLORS
  int32_t paletteSize;   // SIZEPALETTE
};

// Folders that CreateFolder accepted since the list was last written to the log.
// Grows as needed, so a deep or long install never drops a folder record.
struct CreatedFolderList {
  char** entries;  // heap copies, owned by the list, in acceptance order
  int32_t count;   // entries in use
  int32_t capacity;
};

// K-line values of the product being installed; kKeepListSize at most (later K lines are
// refused with a message, see install.cpp).
struct KeepList {
  char* entries[kKeepListSize];  // heap copies, owned by the list
  int32_t count;
};

// The product being installed; fields are overwritten for each product.
struct InstallState {
  char installFolder[kPathSize];   // InstallFolder: no trailing backslash except a drive root
  char productName[kNameSize];     // rest of the header line after "="
  char productVersion[kNameSize];  // the V line's value
  int32_t productKind;             // kKindS or kKindL, set by the main dialog
  char productFolder[kPathSize];   // installFolder + "\" + the F line's value
  char currentFolder[kPathSize];   // destination of the commands
  HANDLE uninstallLog;             // open unsetup.ctl, or nullptr when none is open
  CreatedFolderList createdFolders;
  KeepList keepList;
};

// ---- program-wide state (state.cpp) ----
extern HINSTANCE ProgramInstance;
extern char SourceFolder[kSourceFolderSize];  // ends in a backslash
extern DisplayInfo Display;
extern ControlScript Script;
extern InstallState Install;
extern char ScratchPath[kPathSize];
extern char ScriptBuffer[kPathSize];
extern char MessageBuffer[kMessageSize];
extern uint32_t ProductSectionTable[2][64];  // [ProductKind][slot]: offset of the product name
extern int32_t SetupCancelled;
extern int32_t InstallAttemptCount;
extern HWND MainDialogWindow;  // the main dialog, kept while it runs

// One product installation of this run, as the closing summary tells it.
struct ProductOutcome {
  char name[kNameSize];       // the section header's product name
  char folder[kPathSize];     // the product folder; empty when its F line was not reached
  int32_t installed;          // 1 when InstallProduct ran the whole section
  char reason[kMessageSize];  // not installed: the last message shown (line breaks as blanks)
};

// What this run did: the installations started, in order, and what the Install pressed
// once per run has already done.
struct RunOutcome {
  ProductOutcome* products;       // heap array, owned; count used of capacity
  int32_t count;
  int32_t capacity;
  int32_t running;                // 1 while the last record's installation runs
  int32_t offered;                // products listed in the main dialog
  int32_t listed;                 // 1 once the product scan ran to the end of the script
  int32_t installFolderReported;  // "Error creating folder" about the install folder shown
  int32_t defaultPending;         // the install folder is stored as the default once made
};
extern RunOutcome Outcome;

// ---- hooks the main dialog sets; null entries do nothing (state.cpp) ----
// Receives each listable product found by ScanProductSections (the main dialog's lists).
typedef void (*ProductSink)(int kind, int slot, const char* name);
extern ProductSink ProductReport;
// Called after the reader has shown a syntax-error message: the main dialog ends itself
// with IDCANCEL. The reader's caller still gets 0 and stops on its own.
typedef void (*SyntaxErrorSink)(void);
extern SyntaxErrorSink SyntaxErrorReport;
// How far the installation is: the product whose head line is being read, and the archive
// engine's progress passed through from UnpackArchive's observer. stillWorking is called
// from loops that write nothing the engine counts (removing an earlier installation), at
// least once per step, so that the main dialog stays alive through them.
struct InstallProgress {
  void* context;
  void (*productStarted)(void* context, const char* productName);
  void (*archiveScanned)(void* context, uint64_t declaredBytes);
  void (*bytesWritten)(void* context, uint64_t count);
  void (*stillWorking)(void* context);
};
extern InstallProgress InstallProgressHook;

// A message box as the program shows its errors: no owner, caption "Setup", OK.
void ShowSetupMessage(const char* text);
// MessageBoxA with no owner; the text (and a question's answer) is noted as what stopped
// the product being installed, should it stop.
int SetupMessageBox(const char* text, const char* caption, UINT type);

// ---- start-up (startup.cpp) ----
// The whole run; returns its exit status (platform/exit_status.h).
int StartSetup(HINSTANCE instance);
// SourceFolder from a module path of length n (the seam of GetModuleFileNameA).
void ComputeSourceFolder(const char* modulePath, DWORD n, char out[kSourceFolderSize]);
int LoadControlFile(void);

// ---- control file reader (control_file.cpp) ----
int SkipToNextLine(void);
int SkipBlanksAndComments(void);
int ExpectEquals(void);
// Copies the rest of the line into buffer (size bytes, cut to fit) and moves to the next.
int ReadRestOfLine(char* buffer, size_t size = kPathSize);
// Checks line 1 against the rest and empties the script on a mismatch; 1 when the file
// verifies, 0 when not. Leaves the cursor at 0.
int VerifyControlChecksum(void);
int ScanProductSections(void);
uint32_t ControlChecksum(const unsigned char* text, uint32_t size);
// Up to 20 bytes from offset into excerpt (kExcerptSize + 1 bytes at least, NUL-terminated);
// moves the cursor past them.
void TakeErrorExcerpt(uint32_t from, char* excerpt);

// ---- folders and files (folders.cpp) ----
int DirectoryExists(char* path);
int PathExists(const char* path);
// 1 when name, joined to a folder, names a place below that folder: it has no ".." component,
// the one component that climbs ('/' separates components as '\\' does). 0 otherwise.
int NameStaysBelow(const char* name);
// The system's reason for a failure (error: the errno the failing call left, 0 when none) as
// one phrase into out: the system's text, and for ENOSPC whether the disk is full or, with
// space left on folder's volume, its inodes are used up.
void DescribeSystemReason(int error, const char* folder, char* out, size_t size);
int CreateFolder(char* path);
int QueryFileSize(const char* path, uint32_t* size);
void CreatedFolderListClear(void);           // frees every entry, count 0
void CreatedFolderListTruncate(int32_t keep);  // frees the entries above keep

// ---- uninstall log (uninstall_log.cpp) ----
void WriteLogRecord(char letter, const char* text);
void FlushCreatedFolders(void);
// The observer of the unpack commands: F and D records into the open log at the moments the
// engine reports its folders and files, and the engine's progress to InstallProgressHook.
// Before the archive writes anything it compares the sizes its members declare with the
// free space of the current folder's volume; when they do not fit it shows "Not enough disk
// space to unpack <archiveName>..." and the engine stops with kUnpackStoppedByCaller.
UnpackObserver LogUnpackObserver(const char* archiveName);
// The engine's progress alone, for the shared packs that no product's log names.
UnpackObserver ProgressUnpackObserver(void);
// "Error unpacking <archiveName>", with the system's reason on a second line when a failed
// write stopped the archive (error: the errno UnpackArchive left, 0 when no write failed).
void ReportUnpackFailure(const char* archiveName, int error);

// ---- script interpreter (script_commands.cpp) ----
int RunScriptCommand(int skip);

// ---- installation driver (install.cpp) ----
int InstallProduct(void);

// ---- run outcome (outcome.cpp) ----
// Install was pressed: forgets earlier records; the install folder becomes the default
// once it has been made.
void OutcomeInstallBegin(void);
// Opens the record of an installation; the cursor is on the product name (not moved).
void OutcomeProductBegin(void);
// Closes it: installed or not, with the product folder reached.
void OutcomeProductEnd(int installed);
// Notes what stops the running installation; a box with choices notes its answer too.
void OutcomeNoteMessage(const char* text, UINT type, int answer);
void OutcomeNoteReason(const char* text);
int32_t OutcomeInstalledCount(void);
// The reason of the first product that was not installed.
const char* OutcomeFirstReason(void);
// The summary's facts for the user when some chosen products were installed and some not:
// a heap text (the caller frees it) listing each with its folder or the message that
// stopped it; nullptr when memory ran out.
char* OutcomeReport(void);
// The closing summary line: installed products with their folders, the others with the
// message that stopped each.
void OutcomeSummary(void);

// ---- shortcuts (shortcuts.cpp) ----
int GetProgramsFolder(char out[kPathSize]);
void CreateShortcut(const char* programPath, const char* title);
