// The script command interpreter: RunScriptCommand runs one command of a product section at
// the control file's cursor (copy, delete, folder, if-exists with its branches, shortcut,
// unpack) and leaves the cursor behind it. In skip mode a command is parsed and checked the
// same way but changes nothing (only F still moves the current folder), so the branch of an
// I command that is not taken is stepped over with full syntax checking. The reader does
// the lexing, folders.cpp the folders, uninstall_log.cpp the records, shortcuts.cpp the
// links and the archive engine the unpacking.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "setup/setup.h"
#include "unpack/unpack.h"

namespace {

// I commands nested deeper than this are refused, so a damaged control file cannot exhaust
// the stack; real scripts nest a handful of levels.
constexpr int kMaxScriptNesting = 256;

int scriptNesting = 0;  // I commands open on the call stack

unsigned char ScriptByte(void) { return Script.text[Script.cursor]; }
bool ScriptAtEnd(void) { return Script.cursor >= Script.size; }
int ScriptUpper(unsigned char c) { return std::toupper(c); }

// Formats a message into the MessageBuffer and shows it as the program's error box.
void ScriptReport(const char* format, const char* argument) {
  snprintf(MessageBuffer, kMessageSize, format, argument);
  ShowSetupMessage(MessageBuffer);
}

// Reports a message that quotes up to 20 bytes of the script from the cursor.
int ScriptReportAtCursor(const char* format) {
  TakeErrorExcerpt(Script.cursor, ScriptBuffer);
  ScriptReport(format, ScriptBuffer);
  return 0;
}

// a, then sep (when not 0), then b into out; 0 when the result would not fit.
int ScriptJoin(char out[kPathSize], const char* a, const char* sep, const char* b) {
  int n = snprintf(out, kPathSize, "%s%s%s", a, sep, b);
  return n >= 0 && n < kPathSize;
}

// A name that leads out of the folder it is joined to is refused, in skip mode too (mkdist
// check then finds it), so nothing is made, copied or deleted outside the install folder and
// no shortcut outside the maker's Start-menu folder.
int ScriptNameStaysBelow(const char* name) {
  if (NameStaysBelow(name)) return 1;
  ScriptReport(kNameLeavesFolderMessage, name);
  return 0;
}

// A joined path that does not fit its buffer is refused rather than cut, so nothing is
// written to, deleted from or logged under a path the script did not name.
int ScriptJoinOrReport(char out[kPathSize], const char* a, const char* sep, const char* b) {
  if (ScriptJoin(out, a, sep, b)) return 1;
  ScriptReport(kPathTooLongMessage, out);
  return 0;
}

// Up to 20 bytes of the command's own line from the cursor, without moving the cursor.
void ScriptLineExcerpt(char out[kExcerptSize + 1]) {
  uint32_t at = Script.cursor;
  int n = 0;
  while (n < kExcerptSize && at < Script.size && Script.text[at] != '\r' &&
         Script.text[at] != '\n')
    out[n++] = static_cast<char>(Script.text[at++]);
  out[n] = '\0';
}

// Copies the bytes from the cursor up to the first of stops (or a line break, or the end)
// into out, cut to fit; the cursor moves over all of them.
void ScriptReadField(char* out, size_t size, bool stopAtEquals) {
  size_t n = 0;
  while (!ScriptAtEnd()) {
    unsigned char c = ScriptByte();
    if (c == '\r' || c == '\n' || (stopAtEquals && c == '=')) break;
    if (n + 1 < size) out[n++] = static_cast<char>(c);
    ++Script.cursor;
  }
  out[n] = '\0';
}

// The first of the two "="-separated values of a C or M command, into name (kPathSize
// bytes); the cursor ends behind the second "=". Reports a missing separator with the
// command's own line, quoted from its letter.
int ScriptReadFirstOfTwo(char* name, const char* separatorMessage) {
  char excerpt[kExcerptSize + 1];
  ScriptLineExcerpt(excerpt);
  if (!ExpectEquals()) return 0;
  ScriptReadField(name, kPathSize, true);
  if (ScriptAtEnd() || ScriptByte() != '=') {
    ScriptReport(separatorMessage, excerpt);
    return 0;
  }
  ++Script.cursor;
  return 1;
}

// A copy that failed stops the product: the destination and the system's reason.
int ScriptReportCopyFailure(const char* destination, int error) {
  char reason[256];
  DescribeSystemReason(error, Install.currentFolder, reason, sizeof reason);
  snprintf(MessageBuffer, kMessageSize, kCopyFailedMessage, destination, reason);
  ShowSetupMessage(MessageBuffer);
  return 0;
}

// C=source=destination: copy from the distribution folder into the current folder. The D
// record is written before the copy, so a copy that fails half-way is still undone.
int ScriptCopy(int skip) {
  char name[kPathSize];
  if (!ScriptReadFirstOfTwo(name, kCopySeparatorMessage)) return 0;
  char source[kPathSize];
  if (!ScriptJoinOrReport(source, SourceFolder, "", name)) return 0;
  ScriptReadField(name, sizeof name, false);
  if (!ScriptNameStaysBelow(name)) return 0;
  char destination[kPathSize];
  if (!ScriptJoinOrReport(destination, Install.currentFolder, "\\", name)) return 0;
  if (skip) return 1;
  WriteLogRecord('D', destination);
  errno = 0;
  if (!CopyFileA(source, destination, FALSE)) return ScriptReportCopyFailure(destination, errno);
  _chmod(destination, _S_IREAD | _S_IWRITE);
  return 1;
}

// D=name: delete currentFolder immediately followed by name (no separator inserted).
int ScriptDelete(int skip) {
  if (!ExpectEquals()) return 0;
  char name[kPathSize];
  ReadRestOfLine(name, sizeof name);
  char path[kPathSize];
  if (!ScriptJoinOrReport(path, Install.currentFolder, "", name)) return 0;
  // Joined without a separator, the name's first part extends the current folder's last
  // component ("." and ".\x" make ".."): what follows the install folder is checked whole.
  const size_t base = strlen(Install.installFolder);
  if (!NameStaysBelow(name) || (strncmp(path, Install.installFolder, base) == 0 && !NameStaysBelow(path + base))) {
    ScriptReport(kNameLeavesFolderMessage, name);
    return 0;
  }
  if (skip) return 1;
  _unlink(path);
  return 1;
}

// F=name: the current folder becomes productFolder\name (also in skip mode), created with
// its missing ancestors; the CreatedFolderList is flushed to the log.
int ScriptFolder(int skip) {
  if (!ExpectEquals()) return 0;
  char name[kPathSize];
  ReadRestOfLine(name, sizeof name);
  if (!ScriptNameStaysBelow(name)) return 0;
  if (!ScriptJoinOrReport(Install.currentFolder, Install.productFolder, "\\", name)) return 0;
  if (skip) {
    FlushCreatedFolders();
    return 1;
  }
  if (!CreateFolder(Install.currentFolder)) {
    CreatedFolderListClear();
    ScriptReport(kCreateFolderMessage, Install.currentFolder);
    return 0;
  }
  FlushCreatedFolders();
  return 1;
}

// After a "{": runs commands with the given skip flag up to the matching "}". A section
// header or the end of the text before the "}" is an error.
int ScriptBlock(int skip) {
  while (SkipBlanksAndComments()) {
    unsigned char c = ScriptByte();
    if (c == '}') {
      ++Script.cursor;
      return 1;
    }
    if (ScriptUpper(c) == 'L' || ScriptUpper(c) == 'S') break;
    if (!RunScriptCommand(skip)) return 0;
  }
  return ScriptReportAtCursor(kBlockNotClosedMessage);
}

// A branch that runs: a block or one command, with the caller's skip flag.
int ScriptRunBranch(int skip) {
  if (ScriptByte() == '{') {
    ++Script.cursor;
    return ScriptBlock(skip);
  }
  return RunScriptCommand(skip);
}

// A branch that is stepped over: a block is checked in skip mode, a single command is one
// line and is passed over unread.
int ScriptSkipBranch(void) {
  if (ScriptByte() == '{') {
    ++Script.cursor;
    return ScriptBlock(1);
  }
  char line[kPathSize];
  ReadRestOfLine(line, sizeof line);
  return 1;
}

// After the then-part: true with the cursor on the else-part when an "E" follows.
bool ScriptElseFollows(void) {
  if (!SkipBlanksAndComments() || ScriptUpper(ScriptByte()) != 'E') return false;
  ++Script.cursor;
  return SkipBlanksAndComments() != 0;
}

// I=name: runs the then-part when currentFolder\name exists, else the else-part. The test
// is made in skip mode too, so nested branches are stepped over correctly.
int ScriptIf(int skip) {
  if (!ExpectEquals()) return 0;
  char name[kPathSize];
  ReadRestOfLine(name, sizeof name);
  char path[kPathSize];
  if (!ScriptJoinOrReport(path, Install.currentFolder, "\\", name)) return 0;
  const int exists = PathExists(path);
  if (exists) {
    if (!SkipBlanksAndComments()) return 1;
    if (!ScriptRunBranch(skip)) return 0;
    return ScriptElseFollows() ? ScriptSkipBranch() : 1;
  }
  if (SkipBlanksAndComments() && !ScriptSkipBranch()) return 0;
  return ScriptElseFollows() ? ScriptRunBranch(skip) : 1;
}

int ScriptIfNested(int skip) {
  if (scriptNesting >= kMaxScriptNesting)
    return ScriptReportAtCursor(kTooDeepMessage);
  ++scriptNesting;
  const int result = ScriptIf(skip);
  --scriptNesting;
  return result;
}

// M=program=title: a Start-menu shortcut to productFolder\program. CreateShortcut reports
// its own failures; the command always succeeds once parsed.
int ScriptShortcut(int skip) {
  char name[kPathSize];
  if (!ScriptReadFirstOfTwo(name, kShortcutSeparatorMessage)) return 0;
  char program[kPathSize];
  if (!ScriptJoinOrReport(program, Install.productFolder, "\\", name)) return 0;
  char title[kPathSize];
  ScriptReadField(title, sizeof title, false);
  if (!ScriptNameStaysBelow(title)) return 0;
  if (skip) return 1;
  CreateShortcut(program, title);
  return 1;
}

// U=archive and Z=archive: unpack from the distribution folder into the current folder.
// U reads with the standard keystream; Z with the product's own when the product is L kind.
int ScriptUnpack(int skip, bool productKey) {
  if (!ExpectEquals()) return 0;
  const bool own = productKey && Install.productKind == kKindL;
  memcpy(&ActiveScrambleKey, own ? &ProductScrambleKey : &StandardScrambleKey,
         sizeof ActiveScrambleKey);
  char name[kPathSize];
  ReadRestOfLine(name, sizeof name);
  char archive[kPathSize];  // the engine may append ".pk" in this buffer
  if (!ScriptJoinOrReport(archive, SourceFolder, "", name)) return 0;
  if (skip) return 1;
  UnpackObserver observer = LogUnpackObserver(name);
  int error = 0;
  const int result = UnpackArchive(archive, Install.currentFolder, ActiveScrambleKey, observer, &error);
  if (result == 0) return 1;
  // A refused archive has had its message (the free-space check).
  if (result != kUnpackStoppedByCaller) ReportUnpackFailure(name, error);
  return 0;
}

}  // namespace

// Runs the command at the cursor: 1 with the cursor behind it, or 0 after a message (the
// caller then stops the product's script). skip nonzero: parse and check only.
int RunScriptCommand(int skip) {
  if (ScriptAtEnd()) return ScriptReportAtCursor(kUnknownCommandMessage);
  switch (ScriptUpper(ScriptByte())) {
    case 'C': return ScriptCopy(skip);
    case 'D': return ScriptDelete(skip);
    case 'F': return ScriptFolder(skip);
    case 'I': return ScriptIfNested(skip);
    case 'M': return ScriptShortcut(skip);
    case 'U': return ScriptUnpack(skip, false);
    case 'Z': return ScriptUnpack(skip, true);
    case 'E': return ScriptReportAtCursor(kUnexpectedElseMessage);
    default: return ScriptReportAtCursor(kUnknownCommandMessage);
  }
}
