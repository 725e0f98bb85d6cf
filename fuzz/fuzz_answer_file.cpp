// Fuzz target: an answer file as outside bytes (SETUP_UI=script:<file>). The reader decodes
// UTF-8, drops comments and blanks and converts each line to code page 1252. Every line it
// keeps must be trimmed, not a comment, numbered in rising order within the file, and must
// come back from code page 1252 as the UTF-8 text of that line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/host.h"
#include "platform/ui/backend.h"

namespace {

[[noreturn]] void Finding(const char* what, int line) {
  fprintf(stderr, "answer file reader: line %d: %s\n", line, what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::deque<AnswerLine> lines;
  std::string error;
  if (!ScriptParseAnswers(text, &lines, &error)) {
    if (error.empty() || !lines.empty()) Finding("a refusal without a reason, or with lines kept", 0);
    return 0;
  }
  int previous = 0;
  for (const AnswerLine& line : lines) {
    if (line.number <= previous) Finding("line numbers do not rise", line.number);
    previous = line.number;
    const std::string& t = line.text;
    if (t.empty() || t[0] == '#' || t[0] == ' ' || t[0] == '\t') Finding("a blank or comment line kept", line.number);
    const char last = t.back();
    if (last == ' ' || last == '\t' || last == '\r') Finding("a line not trimmed", line.number);
    if (t.find('\n') != std::string::npos) Finding("a line break inside a line", line.number);
    const std::string utf8 = host::AnsiToUtf8(t);
    std::string again;
    if (!host::Utf8ToAnsi(utf8, &again) || again != t) Finding("code page 1252 text does not round-trip", line.number);
    if (text.find(utf8) == std::string::npos) Finding("a line that is not in the file", line.number);
  }
  return 0;
}
