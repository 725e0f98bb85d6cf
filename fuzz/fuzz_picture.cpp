// Fuzz target: the background picture SETUPBK.ZUB as outside bytes. The input is read by
// the BMP reader and masked by LoadMaskedPicture on displays of 8 (palette), 16 and 32 bits
// per pixel, and a loaded picture is drawn onto a dialog surface as the main dialog paints.
// A picture of more than kFullArea pixels only goes through the reader: masking and drawing
// millions of pixels in the software GDI under the sanitizers takes longer than the fuzzer's
// time limit, and finds nothing that a small picture does not.
#include <cstdint>
#include <cstdlib>

#include "fuzz_prefix.h"
#include "platform/gdi_surface.h"
#include "platform/win32.h"
#include "setup/setup.h"
#include "ui/ui.h"

namespace {

constexpr char kPicture[] = "C:\\DIST\\SETUPBK.ZUB";
constexpr int64_t kFullArea = 1 << 18;

// Width times height as the information header gives them (0 when it is too short).
int64_t FuzzPictureArea(const uint8_t* data, size_t size) {
  if (size < 26) return 0;
  auto get = [data](size_t at) {
    return static_cast<int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                static_cast<uint32_t>(data[at + 3]) << 24);
  };
  int64_t area = static_cast<int64_t>(get(18)) * get(22);
  return area < 0 ? -area : area;
}

// The display of that depth, as start-up reads it, and the program palette for it.
void FuzzUseDisplay(const char* display) {
  setenv("SETUP_DISPLAY", display, 1);
  HDC screen = GetDC(nullptr);
  Display = DisplayInfo{GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES),
                        GetDeviceCaps(screen, BITSPIXEL), GetDeviceCaps(screen, PLANES),
                        GetDeviceCaps(screen, NUMCOLORS), GetDeviceCaps(screen, SIZEPALETTE)};
  ReleaseDC(nullptr, screen);
  if (ProgramPalette != nullptr) DeleteObject(ProgramPalette);
  ProgramPalette = nullptr;
  BuildProgramPalette();
}

void FuzzPaint(MaskedPicture* picture) {
  GdiSurface* surface = GdiSurfaceCreate(64, 48, RGB(0xC0, 0xC0, 0xC0));
  if (surface == nullptr) return;
  HDC dc = GdiSurfaceGetDC(surface);
  DrawMaskedPicture(picture, dc, 3, 2, picture->width, picture->height, 0, 0);
  DrawMaskedPicture(picture, dc, -5, -7, 40, 30, 2, 1);
  GdiSurfaceReleaseDC(surface, dc);
  GdiSurfaceDestroy(surface);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (FuzzPrefixStart(), true);
  (void)ready;
  if (!FuzzWriteHostFile(FuzzHostPath(kPicture), data, size)) abort();
  if (FuzzPictureArea(data, size) > kFullArea) {
    FreeDibImage(ReadBmpFile(kPicture));
    return 0;
  }
  for (const char* display : {"640x480x8", "800x600x16", "1024x768x32"}) {
    FuzzUseDisplay(display);
    MaskedPicture picture{};
    if (LoadMaskedPicture(&picture, kPicture)) FuzzPaint(&picture);
    ReleaseMaskedPicture(&picture);
  }
  return 0;
}
