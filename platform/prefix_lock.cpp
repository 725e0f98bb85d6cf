// One setup at a time per prefix: a run holds an exclusive lock on <prefix>/quenby-setup.lock
// (beside the registry files) until it ends, so a second setup never reads the registry and
// the uninstall logs that the first one is in the middle of writing. The registry file's
// own lock stays as it is, for the short writes of other tools.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/host.h"

namespace {

int gLockFd = -1;  // held until the process ends (closing it would release the lock)

}  // namespace

namespace host {

bool LockPrefix(int waitMilliseconds) {
  if (gLockFd >= 0) return true;
  const std::string path = PrefixPath() + "/quenby-setup.lock";
  int fd = SysOpen(path, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return true;  // a prefix that cannot hold the file cannot hold a second run's either
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    if (SysLock(fd, LOCK_EX | LOCK_NB) == 0) {
      gLockFd = fd;
      return true;
    }
    if (errno != EWOULDBLOCK) {  // a file system without locks
      close(fd);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  close(fd);
  return false;
}

}  // namespace host
