// The program's resources, compiled in as a Windows program file carries them: dialog
// templates 122 (main), 127 (Finished), 130 (folder browser) and 131 (New folder); the tree
// image strip (bitmap 115) and the program icon (icon 101).
#pragma once

#include "platform/ui/dialog_template.h"

constexpr int kResourceMainDialog = 122;
constexpr int kResourceFinishedDialog = 127;
constexpr int kResourceBrowseDialog = 130;
constexpr int kResourceNewFolderDialog = 131;
constexpr int kResourceTreeImages = 115;
constexpr int kResourceIcon = 101;

// ---- dialog templates (dialogs.cpp) ----
// ResourceFindDialog(id) is declared in platform/ui/dialog_template.h.
