// The program's resources, compiled in as a Windows program file carries them: dialog
// templates 122 (main), 127 (Finished), 130 (folder browser) and 131 (New folder); the tree
// image strip (bitmap 115) and the program icon (icon 101).
#pragma once

#include <cstddef>

#include "platform/ui/resource_data.h"
#include "resources/resource_ids.h"

// The table the program's start-up code hands the platform (SetProgramResources), as Windows
// finds a program file's resources: the lookups below, and the program icon.
extern const ProgramResources kProgramResources;

// ---- dialog templates (dialogs.cpp) ----
// The dialog template of that id, or nullptr.
const DialogTemplate* ResourceFindDialog(int id);

// ---- the tree image strip and the icon (images.cpp) ----
// The bitmap or icon of that id in the layouts ProgramResources describes, or nullptr;
// size (when given) receives its length in bytes.
const unsigned char* ResourceFindBitmap(int id, size_t* size);
const unsigned char* ResourceFindIcon(int id, size_t* size);

// Images of the strip: 17 x 16 pixels each, fifteen side by side (255 x 16), 16 colours.
constexpr int kTreeImageWidth = 17;
constexpr int kTreeImageHeight = 16;
constexpr int kTreeImageCount = 15;
