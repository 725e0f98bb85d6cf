// The platform's start-up code: enters the program's WinMain-equivalent StartSetup with the
// program's own module handle. The command line is ignored, as the program ignores it.
#include "platform/ui/backend.h"
#include "setup/setup.h"

int main(int, char**) {
  if (!UiBackendStart()) return 1;
  StartSetup(reinterpret_cast<HINSTANCE>(1));
  UiBackendFinish();
  return 0;
}
