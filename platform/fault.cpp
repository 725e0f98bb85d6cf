// Fault injection for tests: fails the nth create, read, write, flush, lock, rename, delete
// or change of attributes of the platform (or the nth write or read of a scratch file), or
// makes the disk full from the nth write on, so tests can walk every failure point; or
// makes the disk look smaller (what GetDiskFreeSpaceExA reports, and how much more can be
// written before it is full).
// Built twice: with SETUP_FAULT_HOOK for the tests and fuzzers, and without it for the
// program and the tools, where nothing ever fails on purpose and SETUP_FAULT is not read.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/host.h"

#ifdef SETUP_FAULT_HOOK

namespace {

struct FaultPlan {
  bool armed = false;
  host::FaultOp op = host::FaultOp::Create;
  long countdown = 0;     // operations of that kind left before the failing one
  bool diskFull = false;  // writes fail with ENOSPC once the countdown ran out
  bool full = false;      // the disk is full now
  bool scratchFull = false;  // the same for scratch files
  uint64_t freeSpaceLimit = 0;  // most free space reported; 0: none
  bool filling = false;         // writes take from room; the one that crosses it fills the disk
  uint64_t room = 0;
};
FaultPlan gPlan;
bool gEnvironmentRead = false;
// The archive engine reads on worker threads while its caller writes: the plan is shared.
// Recursive, as reading the environment arms the plan.
std::recursive_mutex gPlanLock;

void ReadEnvironment() {
  gEnvironmentRead = true;
  const char* setting = getenv("SETUP_FAULT");
  if (setting == nullptr || *setting == 0) return;
  const char* colon = strchr(setting, ':');
  if (colon == nullptr) return;
  std::string kind(setting, static_cast<size_t>(colon - setting));
  long n = strtol(colon + 1, nullptr, 10);
  if (n <= 0) return;
  if (kind == "create") host::FaultArm(host::FaultOp::Create, n);
  if (kind == "write") host::FaultArm(host::FaultOp::Write, n);
  if (kind == "rename") host::FaultArm(host::FaultOp::Rename, n);
  if (kind == "delete") host::FaultArm(host::FaultOp::Delete, n);
  if (kind == "read") host::FaultArm(host::FaultOp::Read, n);
  if (kind == "flush") host::FaultArm(host::FaultOp::Flush, n);
  if (kind == "lock") host::FaultArm(host::FaultOp::Lock, n);
  if (kind == "attributes") host::FaultArm(host::FaultOp::Attributes, n);
  if (kind == "scratchwrite") host::FaultArm(host::FaultOp::ScratchWrite, n);
  if (kind == "scratchread") host::FaultArm(host::FaultOp::ScratchRead, n);
  if (kind == "unnamed") host::FaultArm(host::FaultOp::Unnamed, n);
  if (kind == "unnamedwrite") host::FaultArm(host::FaultOp::UnnamedWrite, n);
  if (kind == "link") host::FaultArm(host::FaultOp::Link, n);
  if (kind == "diskfull") host::FaultArm(host::FaultOp::Write, n, true);
  if (kind == "inodes") host::FaultArm(host::FaultOp::Create, n, true);
}

}  // namespace

namespace host {

void FaultArm(FaultOp op, long n, bool diskFull) {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  gEnvironmentRead = true;
  gPlan = FaultPlan();
  gPlan.armed = n > 0;
  gPlan.op = op;
  gPlan.countdown = n;
  gPlan.diskFull = diskFull;
}

void FaultDisarm() {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  gEnvironmentRead = true;
  gPlan = FaultPlan();
}

bool FaultHit(FaultOp op) {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  if (!gEnvironmentRead) ReadEnvironment();
  if ((gPlan.full && op == FaultOp::Write) || (gPlan.scratchFull && op == FaultOp::ScratchWrite)) {
    errno = ENOSPC;
    return true;
  }
  if (!gPlan.armed || gPlan.op != op) return false;
  if (--gPlan.countdown > 0) return false;
  gPlan.armed = false;
  if (gPlan.diskFull) {
    // A write fills the disk; a create fails as on a volume whose inodes are used up.
    if (op == host::FaultOp::Write) gPlan.full = true;
    if (op == host::FaultOp::ScratchWrite) gPlan.scratchFull = true;
    errno = ENOSPC;
  } else {
    errno = EIO;
  }
  return true;
}

bool FaultPending() {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  return gPlan.armed;
}

bool FaultPlansPlainFiles() {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  if (!gEnvironmentRead) ReadEnvironment();
  const bool unnamedOnly = gPlan.op == FaultOp::Unnamed || gPlan.op == FaultOp::UnnamedWrite || gPlan.op == FaultOp::Link;
  return (gPlan.armed && !unnamedOnly) || gPlan.filling || gPlan.full || gPlan.scratchFull;
}

void FaultLimitFreeSpace(uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  gEnvironmentRead = true;
  gPlan.freeSpaceLimit = bytes;
}

bool FaultFreeSpaceLimit(uint64_t* bytes) {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  *bytes = gPlan.full ? 0 : gPlan.freeSpaceLimit;  // a disk made full has no free space left
  return gPlan.full || gPlan.freeSpaceLimit != 0;
}

void FaultFillDiskAfter(uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  gEnvironmentRead = true;
  gPlan.filling = true;
  gPlan.room = bytes;
}

size_t FaultWriteRoom(size_t count) {
  std::lock_guard<std::recursive_mutex> hold(gPlanLock);
  if (!gPlan.filling) return count;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(count, gPlan.room));
  gPlan.room -= take;
  if (take < count) gPlan.full = true;
  return take;
}

}  // namespace host

#else  // the program: no hook

namespace host {

void FaultArm(FaultOp, long, bool) {}
void FaultDisarm() {}
bool FaultHit(FaultOp) { return false; }
bool FaultPending() { return false; }
bool FaultPlansPlainFiles() { return false; }
void FaultLimitFreeSpace(uint64_t) {}
bool FaultFreeSpaceLimit(uint64_t*) { return false; }
void FaultFillDiskAfter(uint64_t) {}
size_t FaultWriteRoom(size_t count) { return count; }

}  // namespace host

#endif
