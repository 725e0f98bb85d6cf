// The transcript: one line per event the user would have seen or the shell would have been
// told (message boxes, dialogs, shell notifications). SETUP_TRANSCRIPT names the file;
// otherwise lines go to standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host.h"

namespace host {

void TranscriptLine(const std::string& line) {
  const char* path = getenv("SETUP_TRANSCRIPT");
  FILE* out = stderr;
  if (path != nullptr && *path != 0) {
    out = fopen(path, "a");
    if (out == nullptr) out = stderr;
  }
  fputs(line.c_str(), out);
  fputc('\n', out);
  if (out != stderr) {
    fclose(out);
  } else {
    fflush(out);
  }
}

std::string Quote(const char* text) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*p < 32 || *p == 127) {
          char buffer[8];
          snprintf(buffer, sizeof buffer, "\\x%02X", *p);
          out += buffer;
        } else {
          out.push_back(static_cast<char>(*p));
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace host
