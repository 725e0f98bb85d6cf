// Dialog templates as data: what a dialog resource holds (caption, font, size in dialog
// units, styles, and its controls in template order). The templates themselves are the
// program's resources, handed to the platform at start-up (platform/ui/resource_data.h);
// the dialog manager builds dialogs from them.
#pragma once

#include "platform/win32_types.h"

// One control of a template. Positions and sizes are in dialog units.
struct DialogItemTemplate {
  int id;               // -1 for controls the program never addresses
  const char* className;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "SysTreeView32"
  const char* text;     // ANSI (code page 1252); "" for none
  int x, y, cx, cy;
  DWORD style;          // WS_CHILD | WS_VISIBLE | class styles
  DWORD exStyle;
};

struct DialogTemplate {
  int id;
  const char* caption;
  const char* fontName;  // "MS Sans Serif"
  int fontPoints;        // 8
  int x, y, cx, cy;      // dialog units
  DWORD style;
  DWORD exStyle;
  const DialogItemTemplate* items;
  int itemCount;
};

