// User interface: the main setup dialog, palette and picture, the folder browser, the New
// folder dialog, the Finished dialog and dialog placement.
#pragma once

#include "platform/win32.h"

constexpr int kMainDialogTemplate = 122;
constexpr int kFinishedDialogTemplate = 127;
constexpr int kBrowseDialogTemplate = 130;
constexpr int kNewFolderDialogTemplate = 131;

INT_PTR SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR FinishedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void BuildProgramPalette(void);
