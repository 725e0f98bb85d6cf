// Basic Win32 types, handle kinds, result codes and the last-error slot.
#pragma once

#include <cstddef>
#include <cstdint>

// BOOL is a plain int, so any nonzero value counts as true. Test a result against FALSE or with !,
// since a comparison with TRUE accepts only the value 1.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits because long is 64 bits wide on many non-Windows hosts. HRESULT relies on this:
// 0x80004005 has bit 31 set, so it is negative here and the sign tests for failure work.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
// A string for an LPCWSTR is written u"...", because L"..." has wchar_t elements, a different type
// and often 32 bits wide.
typedef char16_t WCHAR;
typedef void VOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef LONG HRESULT;
typedef DWORD COLORREF;

typedef void* HANDLE;
// Each handle kind points to its own incomplete struct, so the compiler rejects an HWND where an
// HDC is expected. HANDLE is void* and accepts them all without a cast.
struct HINSTANCE__; typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HWND__;      typedef HWND__* HWND;
struct HDC__;       typedef HDC__* HDC;
struct HGDIOBJ__;   typedef HGDIOBJ__* HGDIOBJ;
// These four share one type with HGDIOBJ, so passing a font where a bitmap is wanted compiles
// without complaint.
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HPALETTE;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HFONT;
struct HKEY__;      typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
struct HICON__;     typedef HICON__* HICON;
struct HCURSOR__;   typedef HCURSOR__* HCURSOR;
struct HMENU__;     typedef HMENU__* HMENU;

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
// All bits set, not null, so a check for a null handle does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))
// MAKELONG(0x5678, 0x1234) gives 0x12345678. The high half is widened to DWORD before the shift to
// keep the shift unsigned; a high half of 0x8000 or more yields a negative LONG.
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define LOWORD(v) ((WORD)(((DWORD_PTR_T)(v)) & 0xffff))
#define HIWORD(v) ((WORD)((((DWORD_PTR_T)(v)) >> 16) & 0xffff))
#define LOBYTE(v) ((BYTE)(((DWORD_PTR_T)(v)) & 0xff))
#define HIBYTE(v) ((BYTE)((((DWORD_PTR_T)(v)) >> 8) & 0xff))
typedef uintptr_t DWORD_PTR_T;
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)((WORD)(i)))
// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211, the reverse of the usual
// RRGGBB notation.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// System error codes (GetLastError, registry results).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_DIRECTORY_NAME_INVALID 267L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_KEY_DELETED 1018L

DWORD GetLastError(void);
void SetLastError(DWORD code);
