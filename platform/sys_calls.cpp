// The platform's one home for the host's file-system calls. Every call retries when a signal
// interrupts it, and asks the fault hook first (so tests can fail the Nth of each kind); the
// ones that add or remove a folder entry tell the lookup cache afterwards, so a
// case-insensitive lookup never sees a stale folder listing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/disc_image.h"
#include "platform/host.h"

namespace {

// Runs call again for as long as a signal interrupts it; its last result.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    // errno is read only after a negative result, because a successful call leaves the old value
    // there, which may still be EINTR. Other failures go straight back with errno untouched.
    if (result >= 0 || errno != EINTR) return result;
  }
}

// A file of a disc image keeps its mode and times: its window's descriptor is the image's.
int DiscReadOnly() {
  errno = EROFS;
  return -1;
}

}  // namespace

namespace host {

int SysOpen(const std::string& path, int flags, unsigned mode) {
  // Paths on a disc image are answered before the fault hook is asked, so opening one never counts
  // as a Create.
  if (DiscHolds(path)) return DiscOpen(path, flags);
  flags |= O_CLOEXEC;
  bool creating = false;
  if (flags & O_CREAT) {
    struct stat st;
    // O_CREAT alone may open a file that is already there, so lstat looks first. Opening an
    // existing file neither asks for a Create fault nor tells the cache about a new entry.
    creating = (flags & O_EXCL) || lstat(path.c_str(), &st) != 0;
    if (creating && FaultHit(FaultOp::Create)) return -1;
  }
  int fd = RetryInterrupted([&] { return open(path.c_str(), flags, static_cast<mode_t>(mode)); });
  // Success with O_EXCL proves that this call made the file. Without it another process may have
  // made the entry between lstat and open, so its kind is passed as unknown.
  if (fd >= 0 && creating) NoteDirectoryChanged(path, true, (flags & O_EXCL) ? EntryMade::kFile : EntryMade::kUnknown);
  return fd;
}

long SysRead(int fd, void* buffer, size_t count) {
  if (FaultHit(FaultOp::Read)) return -1;
  if (DiscIsWindow(fd)) return DiscWindowRead(fd, buffer, count);
  return static_cast<long>(RetryInterrupted([&] { return read(fd, buffer, count); }));
}

long SysReadAt(int fd, void* buffer, size_t count, long long offset) {
  // pread leaves the descriptor's own position alone, and it may return fewer bytes than count.
  return static_cast<long>(RetryInterrupted([&] { return pread(fd, buffer, count, static_cast<off_t>(offset)); }));
}

bool SysWriteAll(int fd, const void* data, size_t count, size_t* written) {
  if (written) *written = 0;
  if (FaultHit(FaultOp::Write)) return false;
  // The fault hook can act as a disk that fills up. If count is 1000 and the room is 600, the loop
  // writes 600 bytes, *written becomes 600 and the call fails with ENOSPC.
  const size_t room = FaultWriteRoom(count);
  const char* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < room) {
    ssize_t n = RetryInterrupted([&] { return write(fd, in + done, room - done); });
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is supplied; otherwise the caller would read
      // the error of some earlier call.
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

int SysOpenScratch() {
  const char* folder = getenv("TMPDIR");
  // TMPDIR counts only as an absolute path; a relative one would depend on the current folder, so
  // /tmp is used instead.
  const std::string dir = folder != nullptr && *folder == '/' ? folder : "/tmp";
  int fd = RetryInterrupted([&] { return open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  // These three errors are how a kernel or file system says it lacks O_TMPFILE. Others, such as a
  // full disk, go back to the caller without trying a named file.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string path = dir + "/setup-scratch-XXXXXX";
  // mkostemp writes the final name over the X's in path, so unlink must use path afterwards. The
  // open descriptor keeps the file's data until it is closed.
  fd = mkostemp(&path[0], O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

int SysOpenUnnamedFolder(const std::string& path) {
  if (DiscHolds(path) || FaultPlansPlainFiles()) return -1;
  // O_PATH gives a descriptor that only marks the folder, which is enough for the openat in
  // SysOpenUnnamed.
  return RetryInterrupted([&] { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

int SysOpenUnnamed(int folder) {
  if (FaultHit(FaultOp::Unnamed)) return -1;
  // O_EXCL must stay out of these flags: with it, an unnamed file could not be given a name later
  // by SysLinkUnnamed.
  return RetryInterrupted([&] { return openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
}

int SysLinkUnnamed(int fd, const std::string& path) {
  if (FaultHit(FaultOp::Link)) return -1;
  // By the descriptor itself where the process may (it needs the right to look files up
  // past permissions), else through its entry under /proc.
  int r = linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
  if (r != 0 && (errno == EPERM || errno == ENOENT || errno == EINVAL)) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to reach the file behind
    // it. An existing name at path is not replaced; linkat fails with EEXIST.
    r = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (r == 0) NoteDirectoryChanged(path, true, EntryMade::kFile);
  return r;
}

bool SysWriteAllAt(int fd, const void* data, size_t count, long long offset) {
  const char* in = static_cast<const char*>(data);
  for (size_t done = 0; done < count;) {
    // The offset moves along with the data: after 4096 bytes written at offset 512, the next piece
    // goes to 4608.
    ssize_t n = RetryInterrupted([&] { return pwrite(fd, in + done, count - done, static_cast<off_t>(offset + done)); });
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SysCopyAll(int in, int out) {
  if (FaultHit(FaultOp::Write)) return false;
  // The kernel copies between the files itself where it can; else through a buffer.
  for (;;) {
    // Null offsets make the kernel use and advance both files' own positions, so the buffer loop
    // below can carry on exactly where this one stopped. A result of 0 means the end of the input.
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = EIO;
        return false;
      }
      done += w;
    }
  }
}

int SysRename(const std::string& from, const std::string& to) {
  if (FaultHit(FaultOp::Rename)) return -1;
  if (RetryInterrupted([&] { return rename(from.c_str(), to.c_str()); }) != 0) return -1;
  // The cache is told only after the rename has succeeded, and about both names, since they may
  // lie in different folders.
  NoteDirectoryChanged(from, false);
  NoteDirectoryChanged(to, true);
  return 0;
}

int SysUnlink(const std::string& path) {
  if (FaultHit(FaultOp::Delete)) return -1;
  if (RetryInterrupted([&] { return unlink(path.c_str()); }) != 0) return -1;
  NoteDirectoryChanged(path, false);
  return 0;
}

int SysMkdir(const std::string& path, unsigned mode) {
  if (FaultHit(FaultOp::Create)) return -1;
  if (RetryInterrupted([&] { return mkdir(path.c_str(), static_cast<mode_t>(mode)); }) != 0) return -1;
  NoteDirectoryChanged(path, true, EntryMade::kFolder);
  return 0;
}

int SysRmdir(const std::string& path) {
  if (FaultHit(FaultOp::Delete)) return -1;
  if (RetryInterrupted([&] { return rmdir(path.c_str()); }) != 0) return -1;
  NoteDirectoryChanged(path, false);
  return 0;
}

int SysSymlink(const std::string& target, const std::string& path) {
  if (FaultHit(FaultOp::Create)) return -1;
  if (RetryInterrupted([&] { return symlink(target.c_str(), path.c_str()); }) != 0) return -1;
  NoteDirectoryChanged(path, true);
  return 0;
}

int SysFsync(int fd) {
  if (FaultHit(FaultOp::Flush)) return -1;
  return RetryInterrupted([&] { return fsync(fd); });
}

int SysLock(int fd, int operation) {
  if (FaultHit(FaultOp::Lock)) return -1;
  // Without LOCK_NB in operation this waits for the lock; with it, a lock held elsewhere fails at
  // once and is not retried.
  return RetryInterrupted([&] { return flock(fd, operation); });
}

int SysChmod(const std::string& path, unsigned mode) {
  if (FaultHit(FaultOp::Attributes)) return -1;
  return RetryInterrupted([&] { return chmod(path.c_str(), static_cast<mode_t>(mode)); });
}

int SysFchmod(int fd, unsigned mode) {
  if (FaultHit(FaultOp::Attributes)) return -1;
  if (DiscIsWindow(fd)) return DiscReadOnly();
  return RetryInterrupted([&] { return fchmod(fd, static_cast<mode_t>(mode)); });
}

int SysFutimens(int fd, const struct timespec times[2]) {
  if (FaultHit(FaultOp::Attributes)) return -1;
  if (DiscIsWindow(fd)) return DiscReadOnly();
  return RetryInterrupted([&] { return futimens(fd, times); });
}

int SysStat(const std::string& path, struct stat* st) {
  if (DiscHolds(path)) return DiscStat(path, st);
  return stat(path.c_str(), st);
}

int SysLstat(const std::string& path, struct stat* st) {
  if (DiscHolds(path)) return DiscStat(path, st);
  return lstat(path.c_str(), st);
}

int SysFstat(int fd, struct stat* st) {
  if (DiscIsWindow(fd)) return DiscWindowStat(fd, st);
  return fstat(fd, st);
}

long long SysSeek(int fd, long long offset, int whence) {
  if (DiscIsWindow(fd)) return DiscWindowSeek(fd, offset, whence);
  return lseek(fd, static_cast<off_t>(offset), whence);
}

int SysClose(int fd) {
  if (DiscIsWindow(fd)) return DiscWindowClose(fd);
  // Not retried after EINTR: Linux has released the descriptor by then, and a second close could
  // hit a file that another thread has just opened under the same number.
  return close(fd);
}

}  // namespace host
