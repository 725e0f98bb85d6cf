// The script back end for tests and unattended installs: answers come from an answer file
// (a queue of lines taken in order by whoever asks next), and everything shown goes to the
// transcript. A line that does not fit what is asked ends the run (see below). Dialogs
// take their acts (type, select, choose, click, expand, pick, key, dump, paint) from the
// same queue; a dialog left waiting when the answers have ended is answered with Escape.
// The answer file is a regular file of at most 1 MiB, UTF-8 (a byte-order mark is allowed),
// its lines ending in LF, CR LF or CR; they are converted to the program's ANSI code page
// (1252) when it is read, and a line that cannot be, or that holds a NUL byte, is refused
// with its number. An answer line that does not fit ends the run with status 5 and names its
// line number once.
//
// Dialog lines of the transcript: "dialog <id> open", "dialog <id> end <result>",
// "dialog <id> waiting at the end of the answers -> escape"; `dump <ctl>` writes
// "text <id> \"...\"" (edit, static), "button <id> checked=<0|1> enabled=<0|1> shown=<0|1>",
// "list <id> count=<n> enabled=<0|1> shown=<0|1>" followed by one
// "item <id> <index> selected|unselected \"...\"" per item, and "tree <id> selection \"<path>\""
// followed by one "node <id> \"<path>\" image=<i> children=<n> expanded=<0|1>" per item in
// display order; `dump` alone writes "window <id> at <x>,<y> size <w>x<h>" and then every
// control that has an id; `paint` writes "paint <id> \"<file>\"". Keys beyond escape and
// enter: tab, shift+tab, space, up, down, left, right, and alt+<letter> for a mnemonic.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/gdi_surface.h"
#include "platform/host.h"
#include "platform/ui/dialog_model.h"
#include "platform/ui/backend.h"
#include "platform/win32.h"
#include "platform/exit_status.h"

void UiBackendFinish();

namespace {

std::deque<AnswerLine> gLines;  // answer lines not yet taken, comments and blanks removed
bool gOpened = false;
int gLineNumber = 0;  // the answer file's line number of the line taken last

[[noreturn]] void ScriptFail(const std::string& why) {
  const std::string where = gLineNumber > 0 ? "line " + std::to_string(gLineNumber) + ": " : "";
  host::TranscriptLine("script error: " + where + why);
  if (host::TranscriptToFile())
    fprintf(stderr, "setup: answer file %s%s\n", where.c_str(), host::AnsiToUtf8(why).c_str());
  exit(kExitScriptError);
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
  const char* setting = getenv("SETUP_DISPLAY");
  int w = 0, h = 0, b = 0;
  if (setting != nullptr && sscanf(setting, "%dx%dx%d", &w, &h, &b) == 3 && w > 0 && h > 0 && b > 0) {
    *width = w;
    *height = h;
    *bitsPerPixel = b;
  }
}

// ---- dialogs ----

// One line of a list box, text control, button or tree as `dump` writes it.
void DumpControl(DialogControl* control) {
  std::string id = std::to_string(control->id);
  auto flag = [](bool on) { return on ? "1" : "0"; };
  switch (control->kind) {
    case ControlKind::ListBox:
      host::TranscriptLine("list " + id + " count=" + std::to_string(control->items.size()) +
                           " enabled=" + flag(control->enabled) + " shown=" + flag(control->shown));
      for (size_t i = 0; i < control->items.size(); ++i) {
        const ListItem& item = control->items[i];
        host::TranscriptLine("item " + id + " " + std::to_string(i) +
                             (item.selected ? " selected " : " unselected ") +
                             host::Quote(item.text.c_str()));
      }
      return;
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
      host::TranscriptLine("button " + id + " checked=" + std::to_string(control->check) +
                           " enabled=" + flag(control->enabled) + " shown=" + flag(control->shown));
      return;
    case ControlKind::TreeView: {
      std::string selection;
      for (TreeNode* at = control->selection; at != nullptr; at = at->parent) {
        std::string piece = at->text;
        if (piece.empty() || piece.back() != '\\') piece += '\\';
        selection = piece + selection;
      }
      host::TranscriptLine("tree " + id + " selection " + host::Quote(selection.c_str()));
      // Every item in display order, with its path, image, children count and state.
      std::vector<std::pair<TreeNode*, std::string>> stack;
      for (auto it = control->roots.rbegin(); it != control->roots.rend(); ++it) {
        stack.push_back({it->get(), ""});
      }
      while (!stack.empty()) {
        TreeNode* node = stack.back().first;
        std::string path = stack.back().second + node->text;
        stack.pop_back();
        host::TranscriptLine("node " + id + " " + host::Quote(path.c_str()) +
                             " image=" + std::to_string(node->image) +
                             " children=" + std::to_string(node->children) +
                             " expanded=" + flag(node->expanded));
        std::string prefix = path.empty() || path.back() == '\\' ? path : path + "\\";
        for (auto it = node->kids.rbegin(); it != node->kids.rend(); ++it) {
          stack.push_back({it->get(), prefix});
        }
      }
      return;
    }
    case ControlKind::Edit:
    case ControlKind::Static:
    case ControlKind::GroupBox:
      host::TranscriptLine("text " + id + " " + host::Quote(control->text.c_str()));
      return;
  }
}

DialogControl* ScriptControl(Dialog* dialog, const std::string& word, const std::string& line) {
  char* end = nullptr;
  long id = strtol(word.c_str(), &end, 10);
  DialogControl* control = end != word.c_str() && *end == 0 ? DialogFindControl(dialog, static_cast<int>(id)) : nullptr;
  if (control == nullptr) {
    ScriptFail("\"" + line + "\": dialog " + std::to_string(dialog->templateId) + " has no control " + word);
  }
  return control;
}

// Splits "verb ctl rest" into its three parts (rest may hold blanks).
void SplitAct(const std::string& line, std::string* verb, std::string* control, std::string* rest) {
  size_t a = line.find(' ');
  *verb = line.substr(0, a);
  *control = "";
  *rest = "";
  if (a == std::string::npos) return;
  size_t b = line.find(' ', a + 1);
  *control = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos) *rest = line.substr(b + 1);
}

int ListIndexOf(DialogControl* list, const std::string& text) {
  for (size_t i = 0; i < list->items.size(); ++i) {
    if (list->items[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

bool ScriptKey(Dialog* dialog, const std::string& key) {
  static const struct {
    const char* name;
    int key;
    bool shift;
  } kKeys[] = {{"escape", VK_ESCAPE, false}, {"enter", VK_RETURN, false}, {"tab", VK_TAB, false},
               {"shift+tab", VK_TAB, true},  {"space", VK_SPACE, false},  {"up", VK_UP, false},
               {"down", VK_DOWN, false},     {"left", VK_LEFT, false},    {"right", VK_RIGHT, false}};
  for (const auto& entry : kKeys) {
    if (key == entry.name) return DialogActKey(dialog, entry.key, entry.shift);
  }
  if (key.size() == 5 && key.compare(0, 4, "alt+") == 0) return DialogActMnemonic(dialog, key[4]);
  ScriptFail("unknown key \"" + key + "\"");
}

void ScriptPaint(Dialog* dialog, const std::string& file) {
  DialogPaint(dialog);
  // The file name is a host name: back from the answer's code page 1252 to UTF-8.
  if (dialog->paintSurface == nullptr || !GdiSurfaceSaveBmp(dialog->paintSurface, host::AnsiToUtf8(file).c_str())) {
    ScriptFail("cannot save the painted dialog to \"" + file + "\"");
  }
  host::TranscriptLine("paint " + std::to_string(dialog->templateId) + " " + host::Quote(file.c_str()));
}

// Carries out one answer line on the waiting dialog.
void ScriptAct(Dialog* dialog, const std::string& line) {
  std::string verb, word, rest;
  SplitAct(line, &verb, &word, &rest);
  bool done = true;
  if (verb == "key") {
    done = ScriptKey(dialog, word);
  } else if (verb == "paint") {
    if (line.size() <= 6) ScriptFail("\"" + line + "\": paint needs a file name");
    ScriptPaint(dialog, line.substr(6));
  } else if (verb == "dump" && word.empty()) {
    const RECT& r = dialog->window;
    host::TranscriptLine("window " + std::to_string(dialog->templateId) + " at " + std::to_string(r.left) +
                         "," + std::to_string(r.top) + " size " + std::to_string(r.right - r.left) + "x" +
                         std::to_string(r.bottom - r.top));
    for (auto& control : dialog->controls) {
      if (control->id != -1) DumpControl(control.get());
    }
  } else if (verb == "dump") {
    DumpControl(ScriptControl(dialog, word, line));
  } else if (verb == "type") {
    done = DialogActType(dialog, ScriptControl(dialog, word, line)->id, rest.c_str());
  } else if (verb == "select" || verb == "deselect") {
    DialogControl* list = ScriptControl(dialog, word, line);
    int index = ListIndexOf(list, rest);
    if (index < 0) ScriptFail("\"" + line + "\": list " + word + " has no item " + host::Quote(rest.c_str()));
    done = DialogActListSelect(dialog, list->id, index, verb == "select");
  } else if (verb == "choose") {
    done = DialogActChoose(dialog, ScriptControl(dialog, word, line)->id);
  } else if (verb == "click") {
    done = DialogActClick(dialog, ScriptControl(dialog, word, line)->id);
  } else if (verb == "expand" || verb == "pick") {
    DialogControl* tree = ScriptControl(dialog, word, line);
    TreeNode* node = TreeFindPath(tree, rest.c_str());
    if (node == nullptr) ScriptFail("\"" + line + "\": tree " + word + " shows no item " + host::Quote(rest.c_str()));
    done = verb == "expand" ? DialogActTreeExpand(dialog, tree->id, node, true)
                            : DialogActTreeSelect(dialog, tree->id, node);
  } else if (verb == "dialog") {
    ScriptFail("\"" + line + "\": dialog " + std::to_string(dialog->templateId) +
               " is waiting for an act, no dialog is opening");
  } else if (verb == "answer") {
    ScriptFail("\"" + line + "\": no message box is open (dialog " +
               std::to_string(dialog->templateId) + " is waiting)");
  } else {
    ScriptFail("\"" + line + "\" is not an act");
  }
  if (!done && verb != "key") {
    ScriptFail("\"" + line + "\": the control is disabled, hidden or of another kind");
  }
}

void ScriptDialogOpened(Dialog* dialog) {
  std::string next;
  if (ScriptPeekLine(&next) && next.compare(0, 7, "dialog ") == 0) {
    ScriptNextLine(&next);
    if (atoi(next.c_str() + 7) != dialog->templateId) {
      ScriptFail("expected dialog " + next.substr(7) + " to open, got dialog " +
                 std::to_string(dialog->templateId));
    }
  }
  host::TranscriptLine("dialog " + std::to_string(dialog->templateId) + " open");
}

void ScriptDialogRun(Dialog* dialog) {
  std::string line;
  while (!dialog->ended) {
    if (!ScriptNextLine(&line)) {
      host::TranscriptLine("dialog " + std::to_string(dialog->templateId) +
                           " waiting at the end of the answers -> escape");
      DialogActKey(dialog, VK_ESCAPE);
      if (!dialog->ended) DialogForceEnd(dialog);
      return;
    }
    ScriptAct(dialog, line);
  }
}

void ScriptDialogClosed(Dialog* dialog) {
  host::TranscriptLine("dialog " + std::to_string(dialog->templateId) + " end " +
                       std::to_string(static_cast<long long>(dialog->result)));
}

const DialogHost kScriptDialogs = {ScriptDialogOpened, ScriptDialogRun, ScriptDialogClosed, nullptr, nullptr};

const UiBackend kScriptBackend = {"script", ScriptMessageBox, ScriptDisplaySize, &kScriptDialogs};

}  // namespace

const UiBackend* ScriptBackend() { return &kScriptBackend; }

bool ScriptParseAnswers(const std::string& text, std::deque<AnswerLine>* lines, std::string* error) {
  lines->clear();
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte-order mark
  for (int number = 1; number == 1 || at < text.size(); ++number) {
    // A line ends at LF, CR LF or a CR alone.
    size_t end = text.find_first_of("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (line.find('\0') != std::string::npos) {
      *error = "line " + std::to_string(number) + " holds a NUL byte";
      lines->clear();
      return false;
    }
    if (start != std::string::npos && line[start] != '#') {
      AnswerLine answer{number, ""};
      if (!host::Utf8ToAnsi(line.substr(start), &answer.text)) {
        *error = "line " + std::to_string(number) +
                 " is not UTF-8 text that the Windows code page 1252 can hold";
        lines->clear();
        return false;
      }
      lines->push_back(std::move(answer));
    }
    if (end == std::string::npos) break;
  }
  return true;
}

namespace {

constexpr off_t kAnswerFileLimit = 1 << 20;  // bytes; an answer file is a short list of lines

// Reads the answer file whole: a regular file of at most kAnswerFileLimit bytes. False with
// the reason, as the end of a sentence, otherwise.
bool ScriptReadAnswerFile(const char* path, std::string* text, std::string* why) {
  const int fd = host::SysOpen(path, O_RDONLY | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *why = std::string("cannot be read: ") + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kAnswerFileLimit) {
    *why = S_ISREG(st.st_mode) ? "is larger than 1 MiB; an answer file holds one short line per answer"
                               : "is not a regular file";
    close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const long n = host::SysRead(fd, buffer, sizeof buffer);
    if (n < 0) *why = std::string("cannot be read: ") + strerror(errno);
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > static_cast<size_t>(kAnswerFileLimit)) {  // it grew while being read
      *why = "is larger than 1 MiB; an answer file holds one short line per answer";
      break;
    }
  }
  close(fd);
  return why->empty();
}

}  // namespace

bool ScriptBackendOpen(const char* answerFile) {
  gLines.clear();
  gOpened = true;
  gLineNumber = 0;
  std::string text, why;
  if (!ScriptReadAnswerFile(answerFile, &text, &why)) {
    fprintf(stderr, "setup: the answer file \"%s\" %s.\n", answerFile, why.c_str());
    return false;
  }
  std::string error;
  if (!ScriptParseAnswers(text, &gLines, &error)) {
    fprintf(stderr, "setup: the answer file \"%s\": %s.\n", answerFile, error.c_str());
    return false;
  }
  return true;
}

bool ScriptNextLine(std::string* line) {
  if (gLines.empty()) return false;
  *line = gLines.front().text;
  gLineNumber = gLines.front().number;
  gLines.pop_front();
  return true;
}

bool ScriptPeekLine(std::string* line) {
  if (gLines.empty()) return false;
  *line = gLines.front().text;
  return true;
}

void UiBackendFinish() {
  if (gOpened && !gLines.empty())
    host::TranscriptLine("script: " + std::to_string(gLines.size()) + " answer line(s) not used, first: line " +
                         std::to_string(gLines.front().number) + " " + host::Quote(gLines.front().text.c_str()));
}
