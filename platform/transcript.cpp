// The transcript: one line per event the user would have seen or the shell would have been
// told (message boxes, dialogs, shell notifications). SETUP_TRANSCRIPT names the file;
// otherwise lines go to standard error. Lines are made of the program's ANSI (code page
// 1252) texts and are written in UTF-8, as are the lines for the user (OutputDebugStringA).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

// The transcript file, or nullptr when the transcript is standard error.
const char* TranscriptFile() {
  const char* path = getenv("SETUP_TRANSCRIPT");
  return path != nullptr && *path != 0 ? path : nullptr;
}

// Appends one UTF-8 line to the file, or to standard error when it cannot be opened.
void TranscriptWrite(const char* path, const std::string& utf8) {
  FILE* out = path != nullptr ? fopen(path, "a") : nullptr;
  if (out == nullptr) out = stderr;
  fputs(utf8.c_str(), out);
  fputc('\n', out);
  if (out != stderr) {
    fclose(out);
  } else {
    fflush(out);
  }
}

}  // namespace

namespace host {

void TranscriptLine(const std::string& line) { TranscriptWrite(TranscriptFile(), AnsiToUtf8(line)); }

bool TranscriptToFile() { return TranscriptFile() != nullptr; }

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

void OutputDebugStringA(LPCSTR text) {
  const std::string line = host::AnsiToUtf8(text != nullptr ? text : "");
  TranscriptWrite(nullptr, line);
  if (TranscriptFile() != nullptr) TranscriptWrite(TranscriptFile(), line);
}
