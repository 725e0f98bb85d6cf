// Placeholder until the FLTK back end lands: says so and leaves the program unstarted.
// The gui back end's owner deletes this file.
#include <cstdio>

#include "platform/ui/backend.h"

const UiBackend* GuiBackend() {
  fprintf(stderr, "setup: the graphical interface is not built yet; "
                  "run it unattended with SETUP_UI=script:<answer file>.\n");
  return nullptr;
}
