// The program's resources, compiled in as a Windows program file carries them: dialog
// templates 122 (main), 127 (Finished), 130 (folder browser) and 131 (New folder); the tree
// image strip (bitmap 115) and the program icon (icon 101).
#pragma once

#include <cstddef>

#include "platform/ui/resource_data.h"
#include "resources/resource_ids.h"


// ---- dialog templates (dialogs.cpp) ----
// ResourceFindDialog(id) is declared in platform/ui/dialog_template.h.

// ---- the tree image strip and the icon (images.cpp) ----
// ResourceFindBitmap, ResourceFindIcon and ResourceFindProgramIcon are declared in
// platform/ui/resource_data.h.
// Images of the strip: 17 x 16 pixels each, fifteen side by side (255 x 16), 16 colours.
constexpr int kTreeImageWidth = 17;
constexpr int kTreeImageHeight = 16;
constexpr int kTreeImageCount = 15;
