// The program-wide records of the setup control subsystem, defined once for the whole run.
#include "setup/setup.h"

HINSTANCE ProgramInstance = nullptr;     // the program's own module
char SourceFolder[kSourceFolderSize];    // folder of the program file, ends in a backslash
DisplayInfo Display;                     // read once at start-up
ControlScript Script;                    // SETUP.CTL, loaded once
InstallState Install;                    // the product being installed
char ScratchPath[kPathSize];             // short-lived paths
char ScriptBuffer[kPathSize];            // one control-file value or error excerpt at a time
char MessageBuffer[kMessageSize];        // formatted messages
uint32_t ProductSectionTable[2][64];     // [kind][slot] -> offset of the product name
int32_t SetupCancelled = 0;              // the main dialog returned IDCANCEL
int32_t InstallAttemptCount = 0;         // product installations started; never reset
HWND MainDialogWindow = nullptr;         // kept by the main dialog while it runs
ProductSink ProductReport = nullptr;     // the main dialog's list filler
SyntaxErrorSink SyntaxErrorReport = nullptr;  // the main dialog's end on a syntax error
InstallProgress InstallProgressHook = {};     // the main dialog's progress display
RunOutcome Outcome;                      // what this run installed, and why not

int SetupMessageBox(const char* text, const char* caption, UINT type) {
  int answer = MessageBoxA(nullptr, text, caption, type);
  OutcomeNoteMessage(text, type, answer);
  return answer;
}

void ShowSetupMessage(const char* text) { SetupMessageBox(text, "Setup", MB_OK); }
