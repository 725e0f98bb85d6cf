// The uninstall log writer: records of a letter, a text and a NUL, appended one WriteFile
// each to the open unsetup.ctl of the product being installed, the flush of the folders
// that CreateFolder accepted, and the archive engine's observers that write its records.
#include <cstdio>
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

constexpr uint64_t kMegabyte = 1024 * 1024;

int ProgressArchiveScanned(void*, uint64_t declaredBytes) {
  const InstallProgress& hook = InstallProgressHook;
  if (hook.archiveScanned != nullptr) hook.archiveScanned(hook.context, declaredBytes);
  return 0;
}

// The free-space check of the unpack commands, then the progress hook. The engine never
// writes a member past its declared size, so the declared total bounds what the archive
// writes. A volume whose free space cannot be read is not refused. Needed is rounded up and
// free down, so the two figures never look as if the archive fitted.
int LogArchiveScanned(void* archiveName, uint64_t declaredBytes) {
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExA(Install.currentFolder, &available, nullptr, nullptr) &&
      declaredBytes > available.QuadPart) {
    char needed[24], free[24];
    snprintf(needed, sizeof needed, "%llu", static_cast<unsigned long long>((declaredBytes + kMegabyte - 1) / kMegabyte));
    snprintf(free, sizeof free, "%llu", static_cast<unsigned long long>(available.QuadPart / kMegabyte));
    snprintf(MessageBuffer, kMessageSize, kNoDiskSpaceMessage, static_cast<const char*>(archiveName), needed, free);
    ShowSetupMessage(MessageBuffer);
    return 1;
  }
  ProgressArchiveScanned(nullptr, declaredBytes);
  return 0;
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

void ReportUnpackFailure(const char* archiveName, int error) {
  if (error != 0) {
    char reason[256];
    DescribeSystemReason(error, Install.currentFolder, reason, sizeof reason);
    snprintf(MessageBuffer, kMessageSize, kUnpackReasonMessage, archiveName, reason);
  } else {
    snprintf(MessageBuffer, kMessageSize, kUnpackMessage, archiveName);
  }
  ShowSetupMessage(MessageBuffer);
}

UnpackObserver LogUnpackObserver(const char* archiveName) {
  UnpackObserver observer = ProgressUnpackObserver();
  observer.context = const_cast<char*>(archiveName);
  observer.archiveScanned = LogArchiveScanned;
  observer.folderMade = LogFolderMade;
  observer.fileMade = LogFileMade;
  return observer;
}
