// The uninstall log writer: records of a letter, a text and a NUL, appended one WriteFile
// each to the open unsetup.ctl of the product being installed, and the flush of the
// folders that CreateFolder accepted.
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
