// The host side of the platform layer: the prefix and its drives, Windows-to-host path
// resolution, code-page conversion of names, errno mapping, the transcript and the
// fault-injection hook. Only platform/*.cpp include this header (it knows it runs on POSIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win32_types.h"

struct stat;

namespace host {

// ---- the prefix (prefix.cpp) ----
// The prefix folder: SETUP_PREFIX, else WINEPREFIX, else ~/.wine when it holds system.reg,
// else $XDG_DATA_HOME/quenby-setup (~/.local/share/quenby-setup). A prefix of setup's own
// is created with dosdevices/c: -> ../drive_c, z: -> / and the Start-menu folders on first
// use; a Wine prefix (one that holds system.reg) is left as Wine made it. Never ends in '/'.
const std::string& PrefixPath();
// Before the program runs: the prefix can be read and written, its drives c: and z: lead to
// folders, and the program's own folder has a code page 1252 name on a drive. False after
// one sentence on standard error naming the path and the reason.
bool StartupCheck();
// The distribution folder given on the command line: setup runs as if its program file lay
// there (GetModuleFileNameA and the start-up check see "<folder>/setup"). A disc image (an
// .iso, a .cue, or "game.iso:/FOLDER") becomes a drive of its own and its folder that holds
// SETUP.CTL the distribution folder (disc_image.h). False after one sentence on standard
// error when the folder does not exist or is not a folder, or the image cannot be used.
bool UseDistributionFolder(const char* folder);
// The program file's host path: the running program's own, or "<folder>/setup" for the
// distribution folder given; "" when it cannot be read.
std::string ProgramFilePath();
// An installed uninstall program: when neither SETUP_PREFIX nor WINEPREFIX names a prefix,
// the prefix is the nearest folder above the program file that holds dosdevices.
void PreferPrefixOfProgram();
// True when the prefix is a Wine prefix: its registry is Wine's system.reg and user.reg.
bool PrefixIsWine();
// One line for standard error: which prefix setup uses, what kind it is and what chose it.
std::string PrefixDescription();
// Forget the cached prefix so that the next call reads SETUP_PREFIX again (tests).
void PrefixReset();
// Takes the prefix's run lock for the rest of the process (prefix_lock.cpp), waiting up to
// waitMilliseconds while another setup holds it; false when that setup still holds it.
bool LockPrefix(int waitMilliseconds);
// Host folder that drive letter ('a'..'z') maps to, or "" when the drive does not exist.
std::string DriveRoot(char letter);
// Bit n set for each drive letter 'a'+n that exists in dosdevices.
DWORD DriveMask();
// The Start-menu Programs folders that a new prefix makes, as Windows paths: the all-users
// one ("Common Programs") and the user's own ("Programs").
void StartMenuFolders(std::string* common, std::string* user);

// ---- Wine prefixes (wine_prefix.cpp) ----
// True when a wineserver runs for the prefix (it holds the lock in its server folder);
// *folder (when given) receives that folder.
bool WineServerFolder(const std::string& prefix, std::string* folder);
bool WineServerRunning(const std::string& prefix);
// True when the program wine is on PATH (the registry of a running prefix is changed
// through it).
bool WineToolAvailable();
// The sentence that refuses to change a prefix whose wineserver runs while wine cannot be
// run, naming the ways out.
std::string WineServerMessage(const std::string& prefix);
// True when WINEDLLOVERRIDES turns winemenubuilder off (no menu entries wanted).
bool WineMenuBuilderDisabled();

// ---- Windows paths (paths.cpp) ----
// A Windows path brought to its full form: "X:\a\b" (upper-case drive letter, backslashes,
// no "." or "..", ".." never climbing above the drive root). trailingSlash tells whether the
// caller's path ended in a separator.
struct WinPath {
  char drive = 0;                       // 'A'..'Z'
  std::vector<std::string> parts;       // ANSI (code page 1252) components
  bool trailingSlash = false;
  std::string Text() const;             // "X:\a\b", or "X:\" for the root
};
// Parses winPath against the Windows current folder. Fails (with a Win32 error code) on
// empty paths, UNC paths and characters that Windows refuses in names; '*' and '?' are
// allowed in the last component only when wildcards is true.
bool ParseWindowsPath(const char* winPath, WinPath* out, DWORD* error, bool wildcards = false);
// Resolves a Windows path to the host path it names: drive through dosdevices, then each
// component matched without regard to case (an existing entry in another case is used, a
// missing one keeps the case given). Fails with ERROR_PATH_NOT_FOUND for a missing drive.
bool ResolveWindowsPath(const char* winPath, std::string* hostPath, DWORD* error,
                        bool wildcards = false);
bool ResolveParsedPath(const WinPath& path, std::string* hostPath, DWORD* error);
// ResolveWindowsPath for the C runtime's calls: on failure errno is set as the runtime
// sets it (ENOENT for a path that cannot exist, EINVAL for a name the platform refuses).
bool ResolveRuntimePath(const char* winPath, std::string* hostPath);
// Maps a host path back to a Windows path through the longest matching drive target.
bool WindowsPathFromHost(const std::string& hostPath, std::string* winPath);
// Fences a folder (fence true) or lifts one fence of it (false): below a fenced folder no
// resolution passes through a symbolic link, and fails with ERROR_PATH_NOT_FOUND instead.
// False when the folder is not a valid path, or (lifting) was not fenced.
bool SetLinkFence(const char* winFolder, bool fence);
// 0 when no fence holds winPath, 1 when it is a fenced folder, 2 when it lies below one.
int FenceRelation(const char* winPath);
// Tells the lookup cache that the platform itself created (added) or removed an entry;
// made says what a creation made, when the caller knows it was a new file or folder (not a
// link).
enum class EntryMade { kUnknown, kFile, kFolder };
void NoteDirectoryChanged(const std::string& entryHostPath, bool added, EntryMade made = EntryMade::kUnknown);
// Case folding of UTF-8 names as the Windows file system compares them (ASCII and Latin-1).
std::string FoldName(const std::string& utf8);
// Windows current folder ("X:\..."); starts as the host's current folder mapped to a drive,
// or C:\ when it maps to none.
const std::string& CurrentFolder();
void SetCurrentFolder(const std::string& winPath);

// ---- code pages (codepage.cpp) ----
std::string AnsiToUtf8(const char* ansi, size_t length);
std::string AnsiToUtf8(const std::string& ansi);
// Fails when a character has no code page 1252 form.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi);
// UTF-8 <-> UTF-16; invalid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);
// Unicode code point of a code page 1252 byte (bytes that 1252 leaves undefined map to
// the C1 control of the same value, as the platform does).
char32_t Cp1252ToUnicode(unsigned char b);
// Code page 1252 byte of a code point, or -1.
int UnicodeToCp1252(char32_t c);

// ---- errors (files.cpp) ----
DWORD Win32ErrorFromErrno(int err);

// ---- handles (files.cpp) ----
// Every kernel object handle points at one of these; CloseHandle deletes it.
struct Object {
  virtual ~Object() = default;
};
// The host descriptor of a file handle made by CreateFileA, or -1 (SetFileTime uses it).
int FileHandleDescriptor(HANDLE handle);

// True when a handle opened with share mode 0 holds the file at hostPath (the final link not
// followed): every other open, replacement or deletion of it must then fail with a sharing
// violation, as it would on the platform.
bool HeldExclusively(const std::string& hostPath);

// ---- system calls (sys_calls.cpp) ----
// The host's file-system calls that open, read, write, flush, lock, create, rename, delete
// or change a file's mode or times, each in one place; the platform makes them through these
// only. All retry when a signal interrupts them, and all first ask the fault hook (FaultHit)
// with their kind: an open that creates, and a mkdir or symlink, ask Create; a read Read; a
// write Write; an fsync Flush; a lock Lock; a rename Rename; an unlink or rmdir Delete; a
// chmod, fchmod or futimens Attributes. Those that add or
// remove a folder entry then tell the lookup cache (NoteDirectoryChanged). Failures return
// -1 (false) with errno set. SysOpen always adds O_CLOEXEC. Queries (stat, lstat, readlink,
// opendir) and close stay direct calls (they change nothing, and close is never retried),
// except where the path or descriptor may be on a disc image: there SysStat, SysLstat,
// SysFstat, SysSeek and SysClose below answer, with the same direct calls for the host.
int SysOpen(const std::string& path, int flags, unsigned mode = 0666);
long SysRead(int fd, void* buffer, size_t count);  // one read: bytes read, 0 at the end, or -1
// One read at an offset (pread), for the disc image reader. It asks no fault of its own: it
// serves a window's SysRead, which has asked, or the reading of the image's directory.
long SysReadAt(int fd, void* buffer, size_t count, long long offset);
// Writes all count bytes; *written (when given) tells how many went out before a failure.
bool SysWriteAll(int fd, const void* data, size_t count, size_t* written = nullptr);
// An unnamed file for scratch data in the host's temporary folder ($TMPDIR, else /tmp),
// open for reading and writing: no name reaches it, and it is gone once closed or when the
// program ends. It is read with SysReadAt and written with SysWriteAllAt, which leave the
// file position alone, so that one thread may write it while another reads. Scratch data is
// never what the program leaves behind: neither asks a fault of the hook (the runtime's
// _read_at and _write_at ask their own kinds).
int SysOpenScratch();
bool SysWriteAllAt(int fd, const void* data, size_t count, long long offset);
// Unnamed output files: SysOpenUnnamedFolder opens a folder (-1 when it is not a host
// folder, or the hook plans plain failures); SysOpenUnnamed makes an unnamed file in it,
// open for writing, that no name reaches until SysLinkUnnamed gives it one, and that is gone
// if closed (or the program ends) before; it may be written by any thread. SysLinkUnnamed
// fails with EEXIST when the name is taken, and tells the lookup cache of the new entry.
int SysOpenUnnamedFolder(const std::string& path);
int SysOpenUnnamed(int folder);
int SysLinkUnnamed(int fd, const std::string& path);
// Copies the rest of file in to out (the kernel copies where it can); one write for the
// fault hook.
bool SysCopyAll(int in, int out);
int SysRename(const std::string& from, const std::string& to);
int SysUnlink(const std::string& path);
int SysMkdir(const std::string& path, unsigned mode = 0777);
int SysRmdir(const std::string& path);
int SysSymlink(const std::string& target, const std::string& path);  // path -> target
int SysFsync(int fd);
int SysLock(int fd, int operation);  // flock: LOCK_EX, LOCK_SH, LOCK_UN, with LOCK_NB
int SysChmod(const std::string& path, unsigned mode);
int SysFchmod(int fd, unsigned mode);
int SysFutimens(int fd, const struct timespec times[2]);  // last access, last write
// The calls that also serve the disc image drive (disc_drive.cpp): a path on it is answered
// from the image, and a descriptor SysOpen made there is a read-only window onto the image
// file, which SysRead, SysSeek, SysFstat and SysClose know. Opening such a path for writing
// fails with EROFS.
int SysStat(const std::string& path, struct stat* st);
int SysLstat(const std::string& path, struct stat* st);
int SysFstat(int fd, struct stat* st);
long long SysSeek(int fd, long long offset, int whence);  // the new position, or -1
int SysClose(int fd);

// ---- transcript (transcript.cpp) ----
// One line to the transcript: SETUP_TRANSCRIPT when set, else standard error. The line is
// made of code page 1252 texts and written in UTF-8; a line break is added.
void TranscriptLine(const std::string& line);
// True when the transcript goes to a file of its own (SETUP_TRANSCRIPT), not standard error.
bool TranscriptToFile();
// A text C-escaped inside double quotes ("C:\\QNB", "a\nb").
std::string Quote(const char* text);

// ---- fault injection (fault.cpp) ----
// Only test and fuzz builds carry the hook (built with SETUP_FAULT_HOOK); in the program
// FaultHit is always false, FaultPending too, and the environment is never read.
// ScratchWrite and ScratchRead are the writes and reads of scratch files (_write_at,
// _read_at), which no other kind counts.
enum class FaultOp {
  Create, Write, Rename, Delete, Read, Flush, Lock, Attributes, ScratchWrite, ScratchRead, Unnamed, UnnamedWrite, Link
};
// Arms the hook: the nth operation of that kind from now on fails (n counts from 1);
// diskFull makes writes fail with ENOSPC from then on, or, for a create, makes that create
// fail with ENOSPC while space remains (a volume out of inodes). SETUP_FAULT="create:3" or
// "write:7" or "diskfull:2" or "inodes:1" arms it from the environment (also "rename",
// "delete", "read", "flush", "lock" and "attributes", and "unnamed", "unnamedwrite" and
// "link" for the making, the writing and the naming of unnamed output files).
void FaultArm(FaultOp op, long n, bool diskFull = false);
void FaultDisarm();
// Called by every system call of the platform (SysOpen and the rest); true when this one
// must fail, with errno set (EIO, or ENOSPC for a full disk).
bool FaultHit(FaultOp op);
// True while an armed fault has not happened yet (tests walking N = 1, 2, 3... stop when an
// install ran to its end without reaching the Nth operation).
bool FaultPending();
// True while the hook plans to fail or fill the plain creates, reads and writes: then no
// unnamed output file is offered (SysOpenUnnamedFolder), so that every create and write of
// an output file is the plain one, counted where the walks over them expect it.
bool FaultPlansPlainFiles();
// Makes GetDiskFreeSpaceExA report at most bytes (0 lifts the limit; so do FaultArm and
// FaultDisarm), and *bytes the limit set, when there is one; a disk the hook made full
// reports none.
void FaultLimitFreeSpace(uint64_t bytes);
bool FaultFreeSpaceLimit(uint64_t* bytes);
// The disk fills once bytes more were written: the write that crosses it puts out what fits
// and fails with ENOSPC, and so does every write after it.
void FaultFillDiskAfter(uint64_t bytes);
// How many of the count bytes the next write may put out (count unless the disk is filling).
size_t FaultWriteRoom(size_t count);

}  // namespace host
