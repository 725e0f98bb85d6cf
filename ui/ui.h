// User interface: the main setup dialog, palette and picture, the folder browser, the New
// folder dialog, the Finished dialog and dialog placement.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "resources/resource_ids.h"


INT_PTR SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR FinishedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void BuildProgramPalette(void);

// ---- palette and picture ----
// A picture ready for transparent drawing; lives for one paint of the main dialog.
struct MaskedPicture {
  HBITMAP image;          // screen-compatible, transparent pixels turned black
  HBITMAP mask;           // monochrome: 1 where the picture had the transparent colour
  uint16_t width;         // pixels
  uint16_t height;        // pixels
  COLORREF transparent;   // colour of pixel (0, 0) with 0x02000000 set
};
extern HPALETTE ProgramPalette;
// 1 when loaded, 0 when not (the picture then holds nothing).
int LoadMaskedPicture(MaskedPicture* picture, const char* path);
void DrawMaskedPicture(MaskedPicture* picture, HDC dc, int x, int y, int width, int height,
                       int sourceX, int sourceY);
void ReleaseMaskedPicture(MaskedPicture* picture);
// The palette's two forms: 225 stored colours in 15 ramps, or a 16 x 16 x 16 colour cube.
constexpr int kStoredPaletteSize = 225;
constexpr int kColourCubeSize = 4096;
// A DIB section as read from a BMP file; owns the section.
struct DibImage {
  HBITMAP section;         // the DIB section
  void* bits;              // its pixel memory
  DIBSECTION description;  // as GetObjectA reports it for the section
};
// The picture file read into a new DibImage, or nullptr.
DibImage* ReadBmpFile(const char* path);
// A DibImage made from a bitmap information block, or nullptr.
DibImage* CreateDibImage(const BITMAPINFO* info);
void FreeDibImage(DibImage* image);
// A newly allocated (free()) information block for the image: header, masks, colour table.
BITMAPINFO* CopyBitmapInfo(DibImage* image);
// A screen-compatible device bitmap holding the image, or nullptr.
HBITMAP DibToDeviceBitmap(DibImage* image);

// ---- folder browser (browse_dialog.cpp) ----
INT_PTR BrowseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Inserts a tree item with the text, the image as image and selected image, children
// count 1 and item data 0; returns it.
HTREEITEM InsertTreeItem(HTREEITEM parent, const char* text, HTREEITEM after, int image);
// Open-folder image for an expanded folder item, closed-folder image for a collapsed one;
// drives keep theirs.
void SetFolderImage(HTREEITEM item, int expanded);
// The item's full path, always ending in a backslash (C:\Games\), cut to size bytes.
void GetItemPath(HTREEITEM item, char* buffer, int size);
// Expands and selects each item down the path; stops at the first component not found.
void SelectPathInTree(const char* path);
// Inserts the folder's sub-folders as children (sorted); 1 when it inserted any.
int FillFolderItem(HTREEITEM item, const char* path);
// Reads the new folder's drive again and selects the folder.
void RefreshAfterNewFolder(const char* path);

// Folder enumeration over FindFirstFileA / FindNextFileA: Open finds the first entry ahead,
// each Advance makes the entry found ahead current and looks for the next one.
class CFileFind {
 public:
  CFileFind();
  virtual ~CFileFind();
  virtual void CopyName(char* destination);  // current entry's name
  virtual void CopyPath(char* destination);  // rootFolder, separator, name
  virtual int IsDotEntry();
  virtual int IsFolderEntry();
  virtual int IsNormalEntry();
  virtual int Open(const char* pattern);     // nonzero when a search started
  virtual int Advance();                     // nonzero while a further entry exists
  void Reset();

  WIN32_FIND_DATAA* currentEntry;  // owned; none until the first Advance
  WIN32_FIND_DATAA* nextEntry;     // owned; the entry already found ahead
  HANDLE searchHandle;             // none while no search is open
  char* rootFolder;                // owned 512-byte buffer: the folder searched
  char separator;                  // a backslash
};

// ---- New folder dialog (new_folder_dialog.cpp) ----
// lParam of DialogBoxParamA: the parent folder's path in a kPathSize-byte buffer, which
// receives the new folder's path on IDOK.
INT_PTR NewFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Finished dialog and placement (finished_dialog.cpp) ----
// Centres the dialog on the screen (or on reference's rectangle), kept inside the screen.
void CentreDialog(HWND dialog, HWND reference);
