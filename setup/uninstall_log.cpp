// The uninstall log writer: records of a letter, a text and a NUL, appended one WriteFile
// each to the open unsetup.ctl of the product being installed, the flush of the folders
// that CreateFolder accepted, and the archive engine's observers that write its records.
#include <cstdlib>
#include <cstring>

#include "setup/setup.h"

void WriteLogRecord(char letter, const char* text) {
  if (Install.uninstallLog == nullptr || Install.uninstallLog == INVALID_HANDLE_VALUE) return;
  // A record is written whole, however long its text: a cut path would name another file.
  size_t n = std::strlen(text);
  char local[kPathSize];
  char* record = n + 2 <= sizeof local ? local : static_cast<char*>(std::malloc(n + 2));
  if (record == nullptr) return;
  record[0] = letter;
  std::memcpy(record + 1, text, n + 1);
  DWORD written = 0;
  WriteFile(Install.uninstallLog, record, static_cast<DWORD>(n + 2), &written, nullptr);
  if (record != local) std::free(record);
}

void FlushCreatedFolders(void) {
  CreatedFolderList& list = Install.createdFolders;
  for (int32_t i = 0; i < list.count; ++i) {
    WriteLogRecord('F', list.entries[i]);
    std::free(list.entries[i]);
  }
  list.count = 0;
}

namespace {

void LogFolderMade(void*, const char* path) { WriteLogRecord('F', path); }
void LogFileMade(void*, const char* path) { WriteLogRecord('D', path); }

void ProgressArchiveScanned(void*, uint64_t declaredBytes) {
  const InstallProgress& hook = InstallProgressHook;
  if (hook.archiveScanned != nullptr) hook.archiveScanned(hook.context, declaredBytes);
}

void ProgressBytesWritten(void*, uint64_t count) {
  const InstallProgress& hook = InstallProgressHook;
  if (hook.bytesWritten != nullptr) hook.bytesWritten(hook.context, count);
}

}  // namespace

// The pass-through entries stay null when the hook has none, so that the engine skips the
// extra directory walk that a declared total costs.
UnpackObserver ProgressUnpackObserver(void) {
  UnpackObserver observer = {};
  if (InstallProgressHook.archiveScanned != nullptr) observer.archiveScanned = ProgressArchiveScanned;
  if (InstallProgressHook.bytesWritten != nullptr) observer.bytesWritten = ProgressBytesWritten;
  return observer;
}

UnpackObserver LogUnpackObserver(void) {
  UnpackObserver observer = ProgressUnpackObserver();
  observer.folderMade = LogFolderMade;
  observer.fileMade = LogFileMade;
  return observer;
}
