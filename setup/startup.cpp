// Start-up: the program's whole life. Initialises COM, finds the distribution folder, reads
// the display, loads SETUP.CTL, runs the main dialog, then shows the Finished dialog or the
// completion message, says what the run installed, and returns the run's exit status. All
// installation happens inside the main dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/exit_status.h"
#include "setup/setup.h"
#include "ui/ui.h"

namespace {

constexpr DWORD kModulePathLimit = 511;  // characters asked of GetModuleFileNameA

void ReadDisplayInfo(void) {
  HDC screen = GetDC(nullptr);
  Display.width = GetDeviceCaps(screen, HORZRES);
  Display.height = GetDeviceCaps(screen, VERTRES);
  Display.bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
  Display.planes = GetDeviceCaps(screen, PLANES);
  Display.numColors = GetDeviceCaps(screen, NUMCOLORS);
  Display.paletteSize = GetDeviceCaps(screen, SIZEPALETTE);
  ReleaseDC(nullptr, screen);
}

// The control file cannot be used: the message box, and a line naming the file looked at.
void ShowCtlError(const char* why) {
  ShowSetupMessage(kControlFileMissingMessage);
  snprintf(MessageBuffer, kMessageSize, "setup: nothing to do: the control file %s %s.", ScratchPath, why);
  OutputDebugStringA(MessageBuffer);
}

// No product was installed: said in place of the Finished dialog's claim of completion.
void ShowNothingInstalled(void) {
  snprintf(MessageBuffer, kMessageSize, "No product was installed.\n\n%s", OutcomeFirstReason());
  ShowSetupMessage(MessageBuffer);
}

// Some chosen products were installed and some not: before the Finished dialog, the user
// reads which, and why each of the others was not (the facts of the summary line, which a
// desktop user never sees on standard error).
void ShowSomeNotInstalled(void) {
  char* report = OutcomeReport();
  ShowSetupMessage(report != nullptr ? report : "Some of the chosen products were not installed.");
  free(report);
}

// The main dialog opened with empty lists: the one line that says why. The checksum test
// empties a script that fails it, and a loaded script is never empty.
void SayNothingOffered(void) {
  snprintf(MessageBuffer, kMessageSize, "setup: nothing to do: the control file %sSETUP.CTL %s.", SourceFolder,
           Script.size == 0 ? "fails its checksum" : "offers no product whose archive is present");
  OutputDebugStringA(MessageBuffer);
}

// After the main dialog has ended with Install: the closing dialog or message, and the
// summary line. Returns the exit status.
int FinishSetup(void) {
  int status = kExitInstalled;
  if (InstallAttemptCount > 0 && OutcomeInstalledCount() == 0) {
    ShowNothingInstalled();
    status = kExitNotInstalled;
  } else if (InstallAttemptCount > 0) {
    if (OutcomeInstalledCount() < Outcome.count) {
      status = kExitNotInstalled;
      ShowSomeNotInstalled();
    }
    DialogBoxParamA(ProgramInstance, MAKEINTRESOURCEA(kFinishedDialogTemplate), nullptr, FinishedDialogProc, 0);
  } else {
    ShowSetupMessage("Setup has completed.");
    if (Outcome.offered == 0) status = kExitNothingOffered;
  }
  OutcomeSummary();
  return status;
}

}  // namespace

void ComputeSourceFolder(const char* modulePath, DWORD n, char out[kSourceFolderSize]) {
  std::memset(out, 0, kSourceFolderSize);
  if (n > kModulePathLimit) n = kModulePathLimit;
  std::memcpy(out, modulePath, n);
  for (DWORD i = n; n != 0 && i >= 1; --i) {
    if (out[i] == '\\') {
      out[i + 1] = 0;
      return;
    }
    if (out[i] == ':') {  // a path ending in a drive colon gets its backslash
      out[i + 1] = '\\';
      out[i + 2] = 0;
      return;
    }
  }
  // No separator at index 1 or above: index 0 alone decides.
  if (out[0] == ':') {
    out[1] = '\\';
    out[2] = 0;
  } else {
    out[0] = '\\';
    out[1] = 0;
  }
}

int LoadControlFile(void) {
  uint32_t size = 0;
  int n = snprintf(ScratchPath, sizeof ScratchPath, "%sSETUP.CTL", SourceFolder);
  if (n < 0 || n >= static_cast<int>(sizeof ScratchPath) || !QueryFileSize(ScratchPath, &size) || size == 0) {
    ShowCtlError("is missing or empty");
    return 0;
  }
  unsigned char* text = static_cast<unsigned char*>(std::malloc(size));
  if (text == nullptr) {
    ShowCtlError("is too large to load");
    return 0;
  }
  HANDLE file = CreateFileA(ScratchPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::free(text);
    ShowCtlError("cannot be opened");
    return 0;
  }
  DWORD read = 0;
  if (!ReadFile(file, text, size, &read, nullptr)) read = 0;
  CloseHandle(file);
  // Only the bytes really read count: a file that shrank meanwhile leaves no stale memory
  // in the script (it then fails its checksum).
  Script.text = text;
  Script.size = read;
  Script.cursor = 0;
  return 1;
}

int StartSetup(HINSTANCE instance) {
  CoInitialize(nullptr);
  ProgramInstance = instance;
  char modulePath[kPathSize] = {0};
  DWORD n = GetModuleFileNameA(nullptr, modulePath, kModulePathLimit);
  ComputeSourceFolder(modulePath, n, SourceFolder);
  ReadDisplayInfo();
  BuildProgramPalette();
  if (!LoadControlFile()) return kExitNothingOffered;
  INT_PTR result = DialogBoxParamA(ProgramInstance, MAKEINTRESOURCEA(kMainDialogTemplate), nullptr,
                                   SetupDialogProc, 0);
  if (result == IDCANCEL) SetupCancelled = 1;
  InvalidateRect(nullptr, nullptr, TRUE);
  // Nothing was offered: closing the empty dialog cancels nothing, and says so as status 4.
  const bool nothingOffered = Outcome.listed && Outcome.offered == 0;
  if (nothingOffered) SayNothingOffered();
  int status = nothingOffered ? kExitNothingOffered : kExitCancelled;
  if (!SetupCancelled) status = FinishSetup();
  InvalidateRect(nullptr, nullptr, TRUE);
  return status;
}
