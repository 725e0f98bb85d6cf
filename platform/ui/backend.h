// The user-interface back ends: `script` (answer file and transcript) and `gui` (FLTK).
// One is chosen at start-up from SETUP_UI, or gui when a display is present.
#pragma once

#include <deque>
#include <string>

#include "platform/win32_types.h"

struct DialogHost;  // platform/ui/dialog_model.h

struct UiBackend {
  const char* name;
  // Shows a modal message box; returns IDOK, IDCANCEL, IDYES or IDNO.
  int (*messageBox)(const char* text, const char* caption, unsigned type);
  // Screen size and depth that GetDeviceCaps reports.
  void (*displaySize)(int* width, int* height, int* bitsPerPixel);
  // Shows and drives modal dialogs (platform/ui/dialog_model.h); nullptr: none can run.
  const DialogHost* dialogs;
};

// Chooses and starts the back end; false (after one clear sentence on standard error)
// when no back end can run. A second call is a no-op.
bool UiBackendStart();
// Closes the back end at exit (reports an answer file that was not used up).
void UiBackendFinish();
const UiBackend& UiActiveBackend();

// The script back end's answer queue, shared with the dialog manager: the next line, or
// false when the file has ended. Comment and blank lines are skipped.
bool ScriptNextLine(std::string* line);
bool ScriptPeekLine(std::string* line);
// Starts the script back end on an answer file (tests call this directly). False, after
// one sentence on standard error, when it cannot be read or converted.
bool ScriptBackendOpen(const char* answerFile);

// One answer: its line number in the file and its text in code page 1252.
struct AnswerLine {
  int number;
  std::string text;
};
// Reads an answer file's bytes (UTF-8, optional byte-order mark, LF or CRLF): blank and
// comment lines dropped, blanks around each line trimmed, each converted to code page 1252.
// False, with the reason and line number in *error, when a line is not valid UTF-8 or holds
// a character that code page 1252 lacks.
bool ScriptParseAnswers(const std::string& text, std::deque<AnswerLine>* lines, std::string* error);
