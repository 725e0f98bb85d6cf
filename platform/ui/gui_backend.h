// The gui back end's parts (platform/ui/gui_*.cpp, built when FLTK is found): the back end
// record that backend.cpp chooses, its dialog host, and the helpers its files share.
#pragma once

#include <FL/Enumerations.H>

#include <string>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_model.h"

class Fl_RGB_Image;
class Fl_Window;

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
// The one font of dialog and message-box text, and its size in pixels. The dialog units of
// every template come from its metrics (GuiBackend sets the dialog manager's base units).
constexpr Fl_Font kGuiFont = FL_HELVETICA;
constexpr int kGuiFontSize = 11;
// The label type of every widget that shows a program text: drawn by GuiDrawText.
constexpr Fl_Labeltype kGuiLabel = FL_FREE_LABELTYPE;
// The one path by which texts are drawn: exactly as they stand, in the current font and
// colour. '@' is a character, never a symbol code, and a tab moves to the next tab
// position. With mnemonic, "&x" underlines x and "&&" shows one '&'; without, '&' is a
// character like any other.
void GuiDrawText(const char* utf8, int x, int y, int w, int h, Fl_Align align, bool mnemonic);
// The size GuiDrawText needs for a text in the current font (w: the wrap width, or 0).
void GuiMeasureText(const char* utf8, int* w, int* h, bool mnemonic);
// The dialog font's base units: the average width of A-Z and a-z, rounded, and the line
// height, as Windows derives them from a dialog's font.
void GuiFontBaseUnits(int* baseX, int* baseY);
// Shows a window as a fixed-size modal frame: the window manager is asked for a caption and
// a move function, a close box only with closeBox, and no resizing, maximize or minimize.
void GuiShowFixedFrame(Fl_Window* window, bool closeBox);
