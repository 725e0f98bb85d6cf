// Placeholder until the palette and picture land. The GDI's owner deletes this file.
#include "platform/win32.h"
#include "ui/ui.h"

void BuildProgramPalette(void) {}

// The picture, until the software GDI lands: nothing is loaded, so nothing is drawn.
HPALETTE ProgramPalette = nullptr;
int LoadMaskedPicture(MaskedPicture* picture, const char*) {
  *picture = MaskedPicture{};
  return 0;
}
void DrawMaskedPicture(MaskedPicture*, HDC, int, int, int, int, int, int) {}
void ReleaseMaskedPicture(MaskedPicture* picture) { *picture = MaskedPicture{}; }
