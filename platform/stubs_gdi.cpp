// Placeholders until the software GDI and the palette land; the screen is 1024x768x32.
// The GDI's owner deletes this file.
#include "platform/win32.h"
#include "ui/ui.h"

HDC GetDC(HWND) { return reinterpret_cast<HDC>(1); }
int ReleaseDC(HWND, HDC) { return 1; }
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case HORZRES: return 1024;
    case VERTRES: return 768;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    default: return 0;
  }
}
void BuildProgramPalette(void) {}

// The picture, until the software GDI lands: nothing is loaded, so nothing is drawn.
HPALETTE ProgramPalette = nullptr;
int LoadMaskedPicture(MaskedPicture* picture, const char*) {
  *picture = MaskedPicture{};
  return 0;
}
void DrawMaskedPicture(MaskedPicture*, HDC, int, int, int, int, int, int) {}
void ReleaseMaskedPicture(MaskedPicture* picture) { *picture = MaskedPicture{}; }
