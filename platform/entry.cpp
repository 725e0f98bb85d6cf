// The platform's start-up code: enters the program's WinMain-equivalent StartSetup with the
// program's own module handle. The command line is ignored, as the program ignores it.
// Before the program reads the registry it takes the prefix's run lock, so two setups never
// install into one prefix at once.
#include <cstdio>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "setup/exit_status.h"
#include "setup/setup.h"

namespace {

constexpr int kLockWaitMilliseconds = 3000;  // how long a second setup waits for the first

}  // namespace

int main(int, char**) {
  if (!UiBackendStart()) return 1;
  if (!host::LockPrefix(kLockWaitMilliseconds)) {
    fprintf(stderr, "setup: another setup is using the prefix %s; let it finish, then start setup again.\n",
            host::PrefixPath().c_str());
    UiBackendFinish();
    return kExitCannotStart;
  }
  StartSetup(reinterpret_cast<HINSTANCE>(1));
  UiBackendFinish();
  return 0;
}
