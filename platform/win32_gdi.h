// GDI (gdi32): device contexts, device capabilities, palettes, bitmaps, BitBlt.
// Implemented by the small software GDI in platform/gdi*.cpp.
#pragma once

#include "platform/win32_types.h"

// GetDeviceCaps indices
#define HORZRES     8
#define VERTRES     10
#define BITSPIXEL   12
#define PLANES      14
#define NUMCOLORS   24
#define RASTERCAPS  38
#define SIZEPALETTE 104
#define RC_PALETTE  0x0100

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
