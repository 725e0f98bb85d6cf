// Code pages: the ANSI code page is 1252, the OEM code page 437; wide strings are UTF-16.
// Implemented in platform/codepage.cpp (1252, UTF-8, UTF-16) and platform/oem.cpp (437).
#pragma once

#include "platform/win32_types.h"

#define CP_ACP   0
#define CP_OEMCP 1
#define CP_UTF8  65001
#define MB_ERR_INVALID_CHARS 0x00000008u

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
BOOL OemToCharA(LPCSTR src, LPSTR dst);
BOOL CharToOemA(LPCSTR src, LPSTR dst);
LPSTR CharUpperA(LPSTR text);
LPSTR CharLowerA(LPSTR text);
