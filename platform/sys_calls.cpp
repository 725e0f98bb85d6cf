// The platform's one home for the host's file-system calls. Every call retries when a signal
// interrupts it; the ones that create, write, rename or delete ask the fault hook first (so
// tests can fail the Nth of them), and the ones that add or remove a folder entry tell the
// lookup cache afterwards, so a case-insensitive lookup never sees a stale folder listing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host.h"

namespace host {

int SysOpen(const std::string& path, int flags, unsigned mode) {
  flags |= O_CLOEXEC;
  bool creating = false;
  if (flags & O_CREAT) {
    struct stat st;
    creating = (flags & O_EXCL) || lstat(path.c_str(), &st) != 0;
    if (creating && FaultHit(FaultOp::Create)) return -1;
  }
  int fd;
  do {
    fd = open(path.c_str(), flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && creating) NoteDirectoryChanged(path, true, (flags & O_EXCL) ? EntryMade::kFile : EntryMade::kUnknown);
  return fd;
}

long SysRead(int fd, void* buffer, size_t count) {
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool SysWriteAll(int fd, const void* data, size_t count, size_t* written) {
  if (written) *written = 0;
  if (FaultHit(FaultOp::Write)) return false;
  const size_t room = FaultWriteRoom(count);
  const char* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < room) {
    ssize_t n = write(fd, in + done, room - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      if (written) *written = done;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = done;
  if (room < count) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

int SysRename(const std::string& from, const std::string& to) {
  if (FaultHit(FaultOp::Rename)) return -1;
  if (rename(from.c_str(), to.c_str()) != 0) return -1;
  NoteDirectoryChanged(from, false);
  NoteDirectoryChanged(to, true);
  return 0;
}

int SysUnlink(const std::string& path) {
  if (FaultHit(FaultOp::Delete)) return -1;
  if (unlink(path.c_str()) != 0) return -1;
  NoteDirectoryChanged(path, false);
  return 0;
}

int SysMkdir(const std::string& path, unsigned mode) {
  if (FaultHit(FaultOp::Create)) return -1;
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return -1;
  NoteDirectoryChanged(path, true, EntryMade::kFolder);
  return 0;
}

int SysRmdir(const std::string& path) {
  if (FaultHit(FaultOp::Delete)) return -1;
  if (rmdir(path.c_str()) != 0) return -1;
  NoteDirectoryChanged(path, false);
  return 0;
}

int SysFsync(int fd) {
  for (;;) {
    if (fsync(fd) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace host
