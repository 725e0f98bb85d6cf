// The program's resources as the platform reads them: the lookups through which the dialog
// manager, LoadBitmapA and the window's icon find the data that resources/ compiles in, as
// Windows finds it in the program file. The platform declares them and names no resource;
// resources/ defines them, so the data depends on the platform and never the other way.
#pragma once

#include <cstddef>

#include "platform/ui/dialog_template.h"

// A bitmap resource as a program file stores it: a packed DIB (40-byte BITMAPINFOHEADER,
// colour table, bottom-up pixel rows), valid for the whole run. nullptr for another id;
// size (when given) receives its length in bytes.
const unsigned char* ResourceFindBitmap(int id, size_t* size);

// An icon resource as a program file stores one image of it: a packed DIB of
// kIconSize x kIconSize pixels whose header gives twice the height, the colour (XOR)
// rows in 16 colours followed by the 1-bit transparency (AND) rows. nullptr for another id.
constexpr int kIconSize = 32;
const unsigned char* ResourceFindIcon(int id, size_t* size);
// The icon the shell shows for the program file (its first icon resource).
const unsigned char* ResourceFindProgramIcon(size_t* size);
