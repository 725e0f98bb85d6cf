// The Windows C runtime's low-level file and directory functions, over the same drive
// namespace as the kernel32 calls. Implemented in platform/crt.cpp (folders, stat, chmod,
// unlink) and platform/crt_io.cpp (_open/_read/_lseek/_close, _wfopen, _wunlink, _fullpath).
#pragma once

#include <cstdio>
#include "platform/win32_types.h"

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR   0x0002
#define _O_APPEND 0x0008
#define _O_CREAT  0x0100
#define _O_TRUNC  0x0200
#define _O_EXCL   0x0400
#define _O_TEXT   0x4000
#define _O_BINARY 0x8000

#define _S_IFMT   0xF000
#define _S_IFDIR  0x4000
#define _S_IFCHR  0x2000
#define _S_IFREG  0x8000
#define _S_IREAD  0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC  0x0040

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

// The runtime's stat record, as the program reads it: size, times in seconds since 1970
// (UTC), and the mode bits above.
struct WinStat {
  uint32_t st_dev;    // drive number, 0 = A:
  uint16_t st_mode;   // _S_IFDIR / _S_IFREG with _S_IREAD / _S_IWRITE / _S_IEXEC
  int16_t st_nlink;
  int64_t st_size;
  int64_t accessTime;  // st_atime of the runtime (the POSIX names are macros here)
  int64_t writeTime;   // st_mtime
  int64_t createTime;  // st_ctime
};

// Each returns 0 on success and -1 on failure, with errno set as the runtime does
// (ENOENT, EEXIST, EACCES, ENOTEMPTY, ...).
int _mkdir(const char* dirname);
int _rmdir(const char* dirname);
int _unlink(const char* filename);
int _wunlink(const WCHAR* filename);
int _chmod(const char* filename, int pmode);
int _stat(const char* path, WinStat* buffer);

int _open(const char* filename, int oflag, int pmode = 0);
int _read(int fd, void* buffer, unsigned int count);
int _write(int fd, const void* buffer, unsigned int count);
long _lseek(int fd, long offset, int origin);
int _close(int fd);
// This host's own additions, with no runtime counterpart: an unnamed scratch file that is
// gone once closed (or when the program ends), -1 when none could be made; and reads and
// writes at an offset that leave the file position alone, so that one thread may write a
// scratch file while another reads it. _read_at gives the bytes read (fewer only at the
// file's end) or -1; _write_at the count or -1. Scratch files are not the program's output:
// the test builds' fault hook counts their reads and writes as kinds of their own.
int _open_scratch(void);
int _read_at(int fd, void* buffer, unsigned int count, int64_t offset);
int _write_at(int fd, const void* buffer, unsigned int count, int64_t offset);
// Also this host's own: unnamed output files, which a worker thread may fill while the
// names are still being given in order. _open_unnamed_folder opens a folder to make them
// in (-1 when it cannot be had; the caller then creates its files by name); _create_unnamed
// makes one there, open for writing with _write_unnamed (_write, with a fault kind of its
// own in the test builds), and gone if closed before it is named;
// _link_unnamed and _wlink_unnamed give it a name, as a new file (-1 with EEXIST when the
// name is taken). The descriptor stays open for _futime and _close.
int _open_unnamed_folder(const char* folder);
int _create_unnamed(int folder);
int _write_unnamed(int fd, const void* buffer, unsigned int count);
int _link_unnamed(int fd, const char* filename);
int _wlink_unnamed(int fd, const WCHAR* filename);
FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
int _wopen(const WCHAR* filename, int oflag, int pmode = 0);
char* _fullpath(char* absPath, const char* relPath, size_t maxLength);
// Access and modification times in seconds since 1970 (UTC), as _futime takes them.
struct _utimbuf {
  int64_t actime;
  int64_t modtime;
};
int _futime(int fd, struct _utimbuf* times);

int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
