// Chooses the user-interface back end once at start-up: SETUP_UI=script:<file> or gui, else
// gui when a display is present. Message boxes are forwarded to the chosen back end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "platform/win32.h"

// Picks one back end from the environment, keeps it in gActive and passes message boxes to it.
// UiBackendStart checks SETUP_UI and DISPLAY, and a choice that fails leaves gActive null, so a
// later call tries again. UiActiveBackend falls back to the script back end when nothing was
// started.
const UiBackend* ScriptBackend();
#ifdef SETUP_HAVE_FLTK
const UiBackend* GuiBackend();
#endif

namespace {

const UiBackend* gActive = nullptr;

bool HaveDisplay() {
  const char* display = getenv("DISPLAY");
  return display != nullptr && *display != 0;
}

const UiBackend* ChooseGui() {
#ifdef SETUP_HAVE_FLTK
  return GuiBackend();
#else
  fprintf(stderr, "setup: this build has no graphical interface (FLTK was missing); "
                  "run it unattended with SETUP_UI=script:<answer file>.\n");
  return nullptr;
#endif
}

}  // namespace

bool UiBackendStart() {
  if (gActive != nullptr) return true;
  const char* choice = getenv("SETUP_UI");
  if (choice != nullptr && std::strncmp(choice, "script:", 7) == 0) {
    // Skips the seven characters of the prefix: "script:a.txt" opens a.txt. gActive is set only
    // once the file has been opened.
    if (!ScriptBackendOpen(choice + 7)) return false;
    gActive = ScriptBackend();
    return true;
  }
  if (choice != nullptr && *choice != 0 && std::strcmp(choice, "gui") != 0) {
    fprintf(stderr, "setup: SETUP_UI must be \"gui\" or \"script:<answer file>\", not \"%s\".\n", choice);
    return false;
  }
  // DISPLAY is checked only when SETUP_UI is unset; a user who names gui goes straight to
  // ChooseGui.
  if (choice == nullptr && !HaveDisplay()) {
    fprintf(stderr, "setup needs a display: run it in a desktop session (with DISPLAY set), "
                    "or unattended with SETUP_UI=script:<answer file>.\n");
    return false;
  }
  gActive = ChooseGui();
  return gActive != nullptr;
}

const UiBackend& UiActiveBackend() {
  if (gActive == nullptr) gActive = ScriptBackend();  // tests that never started one
  return *gActive;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return UiActiveBackend().messageBox(text ? text : "", caption, type);
}
