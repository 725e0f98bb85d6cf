// Shell change notifications: there is no shell to tell on this host, so each notification
// becomes a transcript line ("notify mkdir \"C:\\QNB\"").
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID) {
  const char* what = "change";
  switch (eventId) {
    case SHCNE_CREATE: what = "create"; break;
    case SHCNE_DELETE: what = "delete"; break;
    case SHCNE_MKDIR: what = "mkdir"; break;
    case SHCNE_RMDIR: what = "rmdir"; break;
    case SHCNE_UPDATEDIR: what = "updatedir"; break;
    default: break;
  }
  std::string line = std::string("notify ") + what;
  if ((flags & 0xFF) == SHCNF_PATHA && item1 != nullptr)
    line += " " + host::Quote(static_cast<const char*>(item1));
  host::TranscriptLine(line);
}
