// The script back end for tests and unattended installs: answers come from an answer file
// (a queue of lines taken in order by whoever asks next), and everything shown goes to the
// transcript. A line that does not fit what is asked ends the run with status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "platform/win32.h"

void UiBackendFinish();

namespace {

std::deque<std::string> gLines;  // answer lines not yet taken, comments and blanks removed
bool gOpened = false;

[[noreturn]] void ScriptFail(const std::string& why) {
  host::TranscriptLine("script error: " + why);
  fprintf(stderr, "setup: answer file: %s\n", why.c_str());
  exit(2);
}

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return "?";
  }
}

// The answers a box of this type accepts, and what "cancel" means for it.
bool Accepts(UINT type, int answer) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return answer == IDOK;
    case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
    case MB_YESNO: return answer == IDYES || answer == IDNO;
    case MB_YESNOCANCEL: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_RETRYCANCEL: return answer == IDRETRY || answer == IDCANCEL;
    default: return answer == IDOK || answer == IDCANCEL;
  }
}

int ParseAnswer(const std::string& word) {
  if (word == "ok") return IDOK;
  if (word == "cancel") return IDCANCEL;
  if (word == "yes") return IDYES;
  if (word == "no") return IDNO;
  return 0;
}

int ScriptMessageBox(const char* text, const char* caption, unsigned type) {
  std::string shown = std::string("message ") + (caption ? host::Quote(caption) : std::string("-")) + " " +
                      host::Quote(text);
  std::string next;
  bool haveAnswer = ScriptPeekLine(&next) && next.compare(0, 7, "answer ") == 0;
  if (!haveAnswer) {
    if ((type & MB_TYPEMASK) == MB_OK) {
      host::TranscriptLine(shown + " -> ok");
      return IDOK;
    }
    int fallback = Accepts(type, IDCANCEL) ? IDCANCEL : IDNO;
    host::TranscriptLine(shown + " -> " + AnswerName(fallback) + " (no answer in the script)");
    return fallback;
  }
  ScriptNextLine(&next);
  std::string rest = next.substr(7);
  size_t space = rest.find(' ');
  std::string word = rest.substr(0, space);
  std::string fragment = space == std::string::npos ? "" : rest.substr(space + 1);
  int answer = ParseAnswer(word);
  if (answer == 0 || !Accepts(type, answer))
    ScriptFail("\"" + next + "\" does not answer the box " + host::Quote(text));
  if (!fragment.empty() && std::strstr(text, fragment.c_str()) == nullptr)
    ScriptFail("expected a message containing \"" + fragment + "\", got " + host::Quote(text));
  host::TranscriptLine(shown + " -> " + AnswerName(answer));
  return answer;
}

void ScriptDisplaySize(int* width, int* height, int* bitsPerPixel) {
  *width = 1024;
  *height = 768;
  *bitsPerPixel = 32;
  const char* spec = getenv("SETUP_DISPLAY");
  int w = 0, h = 0, b = 0;
  if (spec != nullptr && sscanf(spec, "%dx%dx%d", &w, &h, &b) == 3 && w > 0 && h > 0 && b > 0) {
    *width = w;
    *height = h;
    *bitsPerPixel = b;
  }
}

const UiBackend kScriptBackend = {"script", ScriptMessageBox, ScriptDisplaySize};

}  // namespace

const UiBackend* ScriptBackend() { return &kScriptBackend; }

bool ScriptBackendOpen(const char* answerFile) {
  gLines.clear();
  gOpened = true;
  std::ifstream in(answerFile);
  if (!in) {
    fprintf(stderr, "setup: cannot read the answer file \"%s\".\n", answerFile);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    gLines.push_back(line.substr(start));
  }
  return true;
}

bool ScriptNextLine(std::string* line) {
  if (gLines.empty()) return false;
  *line = gLines.front();
  gLines.pop_front();
  return true;
}

bool ScriptPeekLine(std::string* line) {
  if (gLines.empty()) return false;
  *line = gLines.front();
  return true;
}

void UiBackendFinish() {
  if (gOpened && !gLines.empty())
    host::TranscriptLine("script: " + std::to_string(gLines.size()) + " answer line(s) not used, first: " +
                         host::Quote(gLines.front().c_str()));
}
