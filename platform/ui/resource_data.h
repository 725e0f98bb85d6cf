// The program's resources as the platform reads them. Windows finds them in the program
// file; here the program's start-up code hands the platform one table of lookups
// (SetProgramResources) before the first dialog, bitmap or icon is asked for, and the dialog
// manager, LoadBitmapA, LoadIconA and the window's icon read through it. The platform names
// no resource and links none: resources/ fills the table, so the data depends on the
// platform and never the other way.
#pragma once

#include <cstddef>

#include "platform/ui/dialog_template.h"

// The lookups of a program file's resources. Each answers nullptr for an id it does not
// hold; size (when given) receives the length in bytes of what it found.
struct ProgramResources {
  // A dialog template.
  const DialogTemplate* (*findDialog)(int id);
  // A bitmap resource as a program file stores it: a packed DIB (40-byte BITMAPINFOHEADER,
  // colour table, bottom-up pixel rows), valid for the whole run.
  const unsigned char* (*findBitmap)(int id, size_t* size);
  // One image of an icon resource: a packed DIB of kIconSize x kIconSize pixels whose header
  // gives twice the height, the colour (XOR) rows in 16 colours followed by the 1-bit
  // transparency (AND) rows.
  const unsigned char* (*findIcon)(int id, size_t* size);
  // The icon the shell shows for the program file (its first icon resource).
  int programIcon;
};
constexpr int kIconSize = 32;

// Hands the platform the program's resources; the table must outlive every use of them.
void SetProgramResources(const ProgramResources* resources);
// The lookups through the table handed in; nullptr before one was handed in.
const DialogTemplate* FindDialogResource(int id);
const unsigned char* FindBitmapResource(int id, size_t* size);
const unsigned char* FindIconResource(int id, size_t* size);
const unsigned char* FindProgramIconResource(size_t* size);
