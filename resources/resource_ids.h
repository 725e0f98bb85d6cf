// Every resource id of the program, in one place: the dialog templates, the controls the
// program addresses in them, the bitmap and the icon. The templates (dialogs.cpp), the
// dialog procedures (ui/) and the tests all take their numbers from here. The values are
// those of the program file's resource script: answer files and transcripts name them.
#pragma once

#include "platform/win32.h"

// ---- dialog templates ----
constexpr int kMainDialogTemplate = 122;
constexpr int kFinishedDialogTemplate = 127;
constexpr int kBrowseDialogTemplate = 130;
constexpr int kNewFolderDialogTemplate = 131;

// ---- bitmaps and icons ----
constexpr int kTreeImagesBitmap = 115;  // the folder browser's image strip
constexpr int kProgramIcon = 101;

// ---- controls of the main dialog (122) ----
constexpr int kIdLicensedList = 1040;
constexpr int kIdSharewareList = 1041;
constexpr int kIdFolderBox = 1042;
constexpr int kIdAllSelected = 1044;  // "What to install": the three radio buttons
constexpr int kIdAllLicensed = 1045;
constexpr int kIdAllShareware = 1046;
constexpr int kIdPictureTop = 1048;   // vertical anchor of the picture
constexpr int kIdInstall = 1050;
constexpr int kIdBrowse = 3;
constexpr int kIdAbort = IDCANCEL;
// The six lines of instructions; while products are installed the third is the progress
// caption and the fourth names the product being installed, the others are emptied.
constexpr int kIdIntroLine1 = 1049;
constexpr int kIdIntroLine2 = 1059;
constexpr int kIdIntroLine3 = 1060;
constexpr int kIdIntroLine4 = 1061;
constexpr int kIdIntroLine5 = 1062;
constexpr int kIdIntroLine6 = 1063;
constexpr int kIdPictureLeft = kIdIntroLine1;  // horizontal anchor of the picture
constexpr int kIdProgressCaption = kIdIntroLine3;
constexpr int kIdProductLine = kIdIntroLine4;  // the product being installed

// ---- controls of the folder browser (130) ----
constexpr int kIdBrowseTree = 1055;
constexpr int kIdBrowsePath = 1056;
constexpr int kIdBrowseNew = 3;

// ---- controls of the New folder dialog (131) ----
constexpr int kIdNewFolderName = 1057;    // the new folder's name
constexpr int kIdNewFolderParent = 1058;  // the parent folder's path
