// The dialog manager's seam to the software GDI: a device context over a dialog's client
// surface for one paint, the pixels of a bitmap for image lists, and LoadBitmapA over the
// program's bitmap resources.
#include <cstring>

#include "platform/gdi_surface.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/resource_data.h"

// Keeps one surface per dialog from paint to paint and replaces it only when the client size has
// changed. The returned device context goes back through DialogSurfaceEnd, which also publishes
// the pixels; nullptr means no surface could be made.
HDC DialogSurfaceBegin(Dialog* dialog) {
  // An empty client area still gets a surface of at least 1 x 1.
  int width = dialog->clientWidth > 0 ? dialog->clientWidth : 1;
  int height = dialog->clientHeight > 0 ? dialog->clientHeight : 1;
  GdiSurface* surface = dialog->paintSurface;
  if (surface != nullptr && (GdiSurfaceWidth(surface) != width || GdiSurfaceHeight(surface) != height)) {
    GdiSurfaceDestroy(surface);
    surface = nullptr;
  }
  if (surface == nullptr) surface = GdiSurfaceCreate(width, height, kDialogFaceColour);
  // Stored before the null check, so a failed creation leaves nullptr here and not a pointer to
  // the surface just destroyed.
  dialog->paintSurface = surface;
  if (surface == nullptr) return nullptr;
  GdiSurfaceFill(surface, kDialogFaceColour);  // the same grey in RGB and BGR order
  return GdiSurfaceGetDC(surface);
}

// Copies the painted surface into dialog->surface, one 0x00RRGGBB value per pixel; a null dc skips
// only the release.
void DialogSurfaceEnd(Dialog* dialog, HDC dc) {
  GdiSurface* surface = dialog->paintSurface;
  if (surface == nullptr) return;
  if (dc != nullptr) GdiSurfaceReleaseDC(surface, dc);
  std::vector<unsigned char> rgb;
  GdiSurfaceCopyRgb(surface, &rgb);
  size_t pixels = rgb.size() / 3;
  dialog->surface.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    // Bytes 0x12, 0x34, 0x56 become 0x123456.
    dialog->surface[i] = (static_cast<uint32_t>(rgb[3 * i]) << 16) |
                         (static_cast<uint32_t>(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  }
}

// Clearing the pointer lets a repeated call do nothing and a later DialogSurfaceBegin create a new
// surface.
void DialogSurfaceRelease(Dialog* dialog) {
  if (dialog->paintSurface != nullptr) GdiSurfaceDestroy(dialog->paintSurface);
  dialog->paintSurface = nullptr;
}

// Fills pixels row by row from the top as 0x00RRGGBB. On false the three outputs are left
// untouched.
bool BitmapReadPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels) {
  BITMAP description;
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return false;
  if (description.bmWidth <= 0 || description.bmHeight <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (memory == nullptr) return false;
  HGDIOBJ old = SelectObject(memory, bitmap);
  *width = description.bmWidth;
  *height = description.bmHeight;
  pixels->assign(static_cast<size_t>(*width) * *height, 0);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      // A COLORREF keeps red in its low byte, so the channels are reordered below.
      COLORREF c = GetPixel(memory, x, y);
      (*pixels)[static_cast<size_t>(y) * *width + x] =
          (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
          GetBValue(c);
    }
  }
  // The bitmap belongs to the caller, so it is taken out of the memory context before that is
  // deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  return true;
}

// A bitmap resource as a device bitmap, made from the packed DIB the resource holds
// (information header, colour table, pixel rows).
HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
  // Only integer ids can be looked up; a string name gets nullptr.
  if (!IS_INTRESOURCE(name)) return nullptr;
  size_t size = 0;
  const unsigned char* dib =
      FindBitmapResource(static_cast<int>(reinterpret_cast<uintptr_t>(name)), &size);
  if (dib == nullptr || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER header;
  memcpy(&header, dib, sizeof header);
  if (header.biSize < sizeof header || header.biSize >= size) return nullptr;
  size_t colours = header.biClrUsed;
  // A biClrUsed of 0 means a full table at 8 bits or fewer: 4 bits give 16 entries.
  if (colours == 0 && header.biBitCount <= 8) colours = size_t{1} << header.biBitCount;
  size_t masks = header.biCompression == 3 /* BI_BITFIELDS */ ? 12 : 0;
  // With a 40-byte header, no masks and 16 colours the pixel rows start at 40 + 0 + 64 = 104.
  size_t offset = header.biSize + masks + 4 * colours;
  if (offset >= size) return nullptr;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
  HDC screen = GetDC(nullptr);
  // CBM_INIT copies the rows into the new bitmap, which the caller then owns.
  HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, dib + offset, info,
                                  DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return bitmap;
}
