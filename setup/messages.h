// The messages that a control file's author can meet, each text in one place: the program
// shows them, mkdist check quotes them, and docs/control-file.md lists them with their
// causes (a test keeps the document in step with this list). %s is what a message quotes:
// up to 20 bytes of the control file, a path, or a name.
#pragma once

// Reader (control_file.cpp): a keyword letter not followed at once by "=".
constexpr char kEqualsExpectedMessage[] = "Error: '=' expected at:\n%s";
// Installation driver (install.cpp): the head lines of a section.
constexpr char kExpectedVersionMessage[] = "Expected VERSION specification in CTL file:\n%s";
constexpr char kExpectedFolderMessage[] = "Expected FOLDER specification in CTL file:\n%s";
constexpr char kTooManyKeepMessage[] = "Too many KEEP specifications in CTL file at:\n%s";
constexpr char kCreateFileMessage[] = "Error creating file:\n%s";
// Script commands (script_commands.cpp).
constexpr char kCopySeparatorMessage[] = "Expected '=' separating file names in Copy at:\n%s";
constexpr char kShortcutSeparatorMessage[] =
    "Expected '=' separating EXE name from title in M at:\n%s";
constexpr char kBlockNotClosedMessage[] = "Expected '}' at:\n%s";
constexpr char kUnexpectedElseMessage[] = "Unexpected 'E' (ELSE) at:\n%s";
constexpr char kUnknownCommandMessage[] = "Unknown command in SETUP file:\n%s";
constexpr char kTooDeepMessage[] = "Too many nested conditions in SETUP file at:\n%s";
// An F, C, D or M name (or the F head line) that leads out of the folder it is made in.
constexpr char kNameLeavesFolderMessage[] = "Name leads out of its folder in SETUP file:\n%s";
// A C command's copy failed: the destination and the system's reason.
constexpr char kCopyFailedMessage[] = "Error copying file:\n%s\n%s";
// Both: a folder or a path.
constexpr char kCreateFolderMessage[] = "Error creating folder:\n%s";
constexpr char kPathTooLongMessage[] = "Path too long:\n%s";
constexpr char kUnpackMessage[] = "Error unpacking %s";
// A member write failed (the disk is full): the archive and the system's reason.
constexpr char kUnpackReasonMessage[] = "Error unpacking %s\n%s";
// An archive whose members declare more than the destination's volume has free.
constexpr char kNoDiskSpaceMessage[] = "Not enough disk space to unpack %s:\n%s MB needed, %s MB free.";
// Start-up (startup.cpp): SETUP.CTL missing, unreadable or empty.
constexpr char kControlFileMissingMessage[] = "CTL error, nothing to do.";
// Shortcuts (shortcuts.cpp): the Programs folder is not known.
constexpr char kNoProgramsFolderMessage[] = "Unable to install icons for %s.";

// Every text above, for the document check.
constexpr const char* kAuthorMessages[] = {
    kEqualsExpectedMessage,    kExpectedVersionMessage, kExpectedFolderMessage,
    kTooManyKeepMessage,       kCreateFileMessage,      kCopySeparatorMessage,
    kShortcutSeparatorMessage, kBlockNotClosedMessage,  kUnexpectedElseMessage,
    kUnknownCommandMessage,    kTooDeepMessage,         kNameLeavesFolderMessage,
    kCopyFailedMessage,        kCreateFolderMessage,
    kPathTooLongMessage,       kUnpackMessage,          kUnpackReasonMessage,
    kNoDiskSpaceMessage,       kControlFileMissingMessage, kNoProgramsFolderMessage,
};
