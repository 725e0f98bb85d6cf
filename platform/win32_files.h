// Files, folders, find-first/find-next, attributes, times, error mode, module name and
// volumes (kernel32). Implemented in platform/files.cpp (handles, find, module name,
// current folder), platform/volumes.cpp (volumes, full path names, file times).
#pragma once

#include "platform/win32_types.h"

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

#define GENERIC_READ    0x80000000u
#define GENERIC_WRITE   0x40000000u
#define FILE_SHARE_READ   0x00000001u
#define FILE_SHARE_WRITE  0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW        1
#define CREATE_ALWAYS     2
#define OPEN_EXISTING     3
#define OPEN_ALWAYS       4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY  0x00000001u
#define FILE_ATTRIBUTE_HIDDEN    0x00000002u
#define FILE_ATTRIBUTE_SYSTEM    0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE   0x00000020u
#define FILE_ATTRIBUTE_NORMAL    0x00000080u
#define INVALID_FILE_ATTRIBUTES  ((DWORD)-1)
#define INVALID_FILE_SIZE        ((DWORD)0xFFFFFFFF)

#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_WRITE_THROUGH   0x80000000u

#define FILE_BEGIN   0
#define FILE_CURRENT 1
#define FILE_END     2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define SEM_FAILCRITICALERRORS     0x0001u
#define SEM_NOGPFAULTERRORBOX      0x0002u
#define SEM_NOOPENFILEERRORBOX     0x8000u

#define DRIVE_UNKNOWN     0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE   2
#define DRIVE_FIXED       3
#define DRIVE_REMOTE      4
#define DRIVE_CDROM       5
#define DRIVE_RAMDISK     6

struct FILETIME {
  DWORD dwLowDateTime;   // 100-nanosecond intervals since 1601-01-01, low half
  DWORD dwHighDateTime;  // high half
};
typedef FILETIME* LPFILETIME;
typedef const FILETIME* LPCFILETIME;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];      // ANSI (code page 1252) name; too long or unmappable names are skipped
  CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE object);

DWORD GetFileAttributesA(LPCSTR fileName);
BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
BOOL DeleteFileA(LPCSTR fileName);
BOOL CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists);
BOOL MoveFileA(LPCSTR existingFile, LPCSTR newFile);
// This host's own addition, with no Win32 counterpart: copies the running program's own file
// (the setup program itself, also when a distribution folder was named in its place) to
// newFile, replacing it, as a program the host can run; as CopyFileA otherwise.
BOOL CopyProgramFileA(LPCSTR newFile);
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
// This host's own addition, with no Win32 counterpart: below a fenced folder no path passes
// through a symbolic link to another place (the call fails with ERROR_PATH_NOT_FOUND, as
// for a missing folder), so setup never reads or writes beyond a link planted in a folder it
// installs into. Links at and above the folder (drives, a Wine prefix's user folders) work
// as before. fence FALSE lifts one fence of that folder. Fences may nest and overlap.
BOOL FenceFolderLinks(LPCSTR folder, BOOL fence);
// This host's own addition, with no Win32 counterpart: while held, each drive letter's
// folder on the host is looked up once and then remembered, so that work resolving many
// paths (an archive's members) skips that lookup per path. Only work that leaves the drive
// letters as they are may hold them. hold FALSE ends one hold (holds nest).
BOOL HoldDriveLetters(BOOL hold);
// This host's own addition, with no Win32 counterpart: while held, the entries of a folder,
// once read or checked, are remembered together with the changes made through these calls,
// and opening or creating a file in that folder asks the host no more whether the folder
// changed meanwhile, so that work creating many files (an archive's members) saves the
// lookups per file. A name that another program adds to such a folder during the hold may
// go unseen in its other case until the hold ends; folders a path passes through are checked
// as always. hold FALSE ends one hold (holds nest).
BOOL HoldFolderListings(BOOL hold);
BOOL RemoveDirectoryA(LPCSTR pathName);
UINT SetErrorMode(UINT mode);

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE findFile);

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The debugger output of Windows; here the line for the person running setup: written in
// UTF-8 to standard error, and to the transcript as well when SETUP_TRANSCRIPT names a file.
void OutputDebugStringA(LPCSTR text);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR pathName);
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

UINT GetDriveTypeA(LPCSTR rootPathName);
DWORD GetLogicalDrives(void);
typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  unsigned long long QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
// Free space of the volume that holds directoryName (any folder on it); null outputs are
// not filled.
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);
BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize);

BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
