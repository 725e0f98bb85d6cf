// A window's client area as the software GDI sees it: a screen-compatible bitmap that a
// dialog's WM_PAINT draws on through a device context (BeginPaint hands out
// GdiSurfaceGetDC), which the script back end saves as a BMP and the gui back end shows
// under the controls. Platform-internal: only platform/ includes this header.
#pragma once

#include <vector>

#include "platform/win32_types.h"

struct GdiSurface;

// A surface of width x height pixels (each at least 1), filled with the colour given
// (a plain RGB COLORREF). nullptr when the size is absurd or memory runs out.
GdiSurface* GdiSurfaceCreate(int width, int height, COLORREF fill);
// Deletes the surface; a device context still open on it stops drawing (its calls fail).
void GdiSurfaceDestroy(GdiSurface* surface);
int GdiSurfaceWidth(const GdiSurface* surface);
int GdiSurfaceHeight(const GdiSurface* surface);
// Fills the whole surface (before a paint: the dialog's background colour).
void GdiSurfaceFill(GdiSurface* surface, COLORREF colour);

// A device context that draws on the surface, in the display's depth, with the default
// palette, white background colour and black text colour. One at a time per surface:
// a second call before the release returns the same context. Release it with
// GdiSurfaceReleaseDC (which also selects the default palette back).
HDC GdiSurfaceGetDC(GdiSurface* surface);
void GdiSurfaceReleaseDC(GdiSurface* surface, HDC dc);

// The colour at (x, y) as RGB (0x00BBGGRR), or CLR_INVALID outside.
COLORREF GdiSurfacePixel(const GdiSurface* surface, int x, int y);
// The pixels as rows of R, G, B bytes, top row first, width * 3 bytes per row.
void GdiSurfaceCopyRgb(const GdiSurface* surface, std::vector<unsigned char>* rgb);
// Writes the surface to a host file as a 24-bit bottom-up BMP; false on a write error.
bool GdiSurfaceSaveBmp(const GdiSurface* surface, const char* hostPath);

