// The gui back end's parts (platform/ui/gui_*.cpp, built when FLTK is found): the back end
// record that backend.cpp chooses, its dialog host, and the helpers its files share.
#pragma once

#include <string>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_model.h"

class Fl_RGB_Image;

// Opens the display and sets FLTK up; nullptr (after one sentence on standard error) when
// the display cannot be opened.
const UiBackend* GuiBackend();
// Shows dialogs as FLTK windows (gui_dialogs.cpp).
const DialogHost* GuiDialogHost();

// ---- shared by the gui files (gui_backend.cpp) ----
// Program text (code page 1252) as FLTK shows it (UTF-8), and back.
std::string GuiText(const std::string& ansi);
std::string GuiAnsi(const char* utf8);
// The program icon as a 32 x 32 image with transparency, made once.
Fl_RGB_Image* GuiProgramIcon();
// The font size of dialog text, in pixels.
constexpr int kGuiFontSize = 11;
