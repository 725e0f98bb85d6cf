// Member workers: threads that decode the deflated members of the directory block being
// written, and of the one after it once its headers are read, while the calling thread
// (the writer) names, creates and writes members in directory order. A
// worker has its own descriptor on the archive, its own input and decoder state, and a
// ring of output into which it puts each flush of its window as it comes; the writer
// writes each flush as FlushOutput would have written it, and copies it into its own
// window, so that its window is always the one a run on one thread would hold. Workers
// create nothing, call no observer and change no result: everything the caller can see
// still happens on the writer, in member order.
//
// A worker is free for its next member once it has decoded one: what the writer has not
// yet taken waits in its ring, and once the ring is full, in a scratch file of its own (its
// spill), so that a worker decoding a large member need not wait for the writer to write the
// one before it. The writer takes the members in order, and a worker takes its members in
// order too, so the oldest flush a worker holds is always that of the member the writer is
// on or will reach next; no worker ever waits for room that only another worker could free.
// Without a spill (none could be made, or writing it failed) a worker waits for room in its
// ring instead.
//
// The writer decodes as well, so that its processor does not idle while it waits: a
// member no worker has taken when the writer comes to it is decoded there, straight into
// its file, and while the member it is on is still being decoded, the writer decodes a
// later one into a ring (and spill) of its own. Only it can make room there, so where its
// output does not fit it gives that member up, and decodes it again when it comes to it.
//
// Where the destination allows it, a worker writes a member whole into an unnamed file of
// its own instead, made in the destination's root: no name reaches it, and it is gone if
// the program ends first. The writer, in member order, gives it the member's name where it
// would have created the file, so that the writer itself no longer copies the member's
// bytes. A member that did not decode cleanly, or whose file cannot be named, is decoded
// again by the writer the plain way, so that whatever befalls it happens as on one thread.
// The bytes of a member named from its unnamed file never pass through the writer's
// window: before the writer next uses its window, it decodes again (and keeps nothing of)
// those such members whose bytes the window would still hold (MemberPoolRestoreWindow).
//
// The window a member starts with is what the member before it left there. A worker's
// window holds something else, so a worker stops at the first distance that reaches before
// the member's first byte (kInflateNeedsPredecessor) and the writer decodes that member
// itself, with its own window.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/win32.h"
#include "unpack/engine.h"

bool MemberPoolWriterDecodes = true;
bool MemberPoolUnnamedFiles = true;
uint32_t MemberPoolSpillSize = 8u << 20;

namespace {

constexpr uint32_t kWorkerRingSize = 2 * kWindowSize;  // output a worker holds in memory
constexpr int kWorkerRingEntries = 256;                  // flushes it may hold
constexpr int32_t kWorkerReadAhead = 16384;              // a worker reads its members' data in these
constexpr uint64_t kUnnamedSpareRoom = 64u << 20;       // free space past the archive's declared
                                                         // total that unnamed files ask for
constexpr int kSpinChecks = 50;                          // tests of a wait before it sleeps
constexpr int kSpinPauses = 128;                         // pauses between two tests

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// One flush of a worker's window, kept until the writer has taken it.
struct RingEntry {
  int job;
  bool spilled;     // in the worker's spill, not its ring
  uint32_t offset;  // in the ring (or spill)
  uint32_t length;  // the window's bytes [0, length) at the flush
  uint32_t write;   // of them, the bytes the member's file gets (fewer when cut at its size)
};

// Where a job's output goes.
enum JobOutput {
  kOutputUnknown,  // not taken yet, or the worker has not chosen
  kOutputRing,     // flush by flush into the worker's ring (and spill)
  kOutputUnnamed,  // whole into an unnamed file (JobState.unnamed), named by the writer
  kOutputLost,     // nowhere the writer can take it from: it decodes the member itself
};

// What the writer needs of a job, guarded by the pool's lock.
struct JobState {
  int worker;          // the worker that took it; -1 none (yet)
  JobOutput output;
  int unnamed;         // (kOutputUnnamed) the file, once the member decoded cleanly into it
  uint64_t produced;   // (kOutputUnnamed) the bytes the decoder put out
  bool unnamedFailed;  // (kOutputLost) a write to its unnamed file failed
  bool dropped;        // the writer wants no unnamed file of it (PoolDropUnnamed)
  bool stolen;         // the writer decodes it itself
  bool finished;       // its decoder has returned, and every flush is in the ring
  bool abandon;        // the writer wants none of it (or no more)
  int result;          // the decoder's result
  bool readFailed;
  uint32_t windowPos;  // the decoder's state when it returned
  uint64_t bitBuffer;
  uint32_t bitCount;
  uint32_t memberCrc;
  bool memberOverrun;
};

// The jobs of one directory block.
struct PoolBlock {
  MemberJob* jobs;
  int count;        // offered so far
  bool retired;     // written: workers take none of it
  JobState states[kMemberSlots];
};

}  // namespace

// A member whose output never passed through the writer's window: decoding it again puts
// its bytes where the window would hold them.
constexpr int kWindowReplays = 64;
struct WindowReplay {
  int32_t dataOffset;
  int32_t dataLength;
  uint64_t declaredSize;
  uint64_t produced;
};

struct MemberWorker {
  MemberPool* pool;
  std::thread thread;
  ArchiveInput input;
  DecoderState decoder;
  std::condition_variable wake;  // a job offered, room made, its job abandoned, closing
  unsigned char* ring;           // kWorkerRingSize bytes
  int spill;                     // scratch file of MemberPoolSpillSize bytes at most, made
                                 // when the ring is first full; -1 none (yet)
  bool writers;                  // the writer's own, which has no thread of its own
  uint32_t flushedTo;            // the worker's own: window bytes the last flush covered (0
                                 // before the member's first)
  int unnamed;                   // the worker's own: the unnamed file it writes; -1 none
  uint64_t produced;             // the worker's own: bytes written there
  bool unnamedFailed;            // the worker's own: a write there failed
  // Guarded by the pool's lock:
  int job;                       // the job being decoded (MemberJobId); -1 none
  bool waiting;                  // asleep on wake
  RingEntry entries[kWorkerRingEntries];
  int entryHead;                 // the oldest entry
  int entryCount;
  uint32_t roomWanted;           // bytes the worker waits to place; 0 when it waits for none
  bool spillFailed;              // there is no spill to be had, or a write to it failed: it
                                 // takes no more
  bool overflowed;               // (the writer's own) a flush found no room: the member is given up
};

struct MemberPool {
  std::mutex reads;    // every reader of the archive reads under it
  std::mutex lock;
  std::condition_variable writerWake;  // a job taken, a flush added, a job finished
  bool writerWaiting;
  MemberWorker* workers;
  unsigned workerCount;
  PoolBlock blocks[2];  // block b in blocks[b % 2]: the one being written and the next
  int newestBlock;      // the last block offered; -1 before the first
  int nextJob;          // one past the last job a worker took (workers take them in order)
  int writerAt;         // the job the writer is on; -1 before the first
  bool writerDecodes;  // workers[workerCount] is the writer's own (no thread of its own)
  bool closing;
  int unnamedFolder;   // where workers make unnamed files for their members; -1 nowhere
  int unnamedOpened;   // that folder as opened, kept open until the pool stops
  bool unnamedTried;   // the writer has tried to open it
  // The writer's own (no lock): members named from unnamed files since its window was last
  // brought up to date, oldest first, none of them written over whole by a later one.
  WindowReplay replay[kWindowReplays];
  int replayCount;
};

namespace {

// Waits on `wake` until `ready` holds, with the lock held around every test. The thing
// waited for is mostly a few microseconds away, while a thread that sleeps (on a virtual
// machine, a processor that halts) takes far longer to come back, so the wait first
// checks again for a short while before it sleeps. It takes the lock seldom while it
// checks, as each time may make the thread it waits for wait for the lock.
template <typename Ready>
void WaitUntil(std::unique_lock<std::mutex>& hold, std::condition_variable& wake, bool& waiting, Ready ready) {
  for (int spin = 0; spin < kSpinChecks && !ready(); ++spin) {
    hold.unlock();
    for (int i = 0; i < kSpinPauses; ++i) SpinPause();
    hold.lock();
  }
  while (!ready()) {
    waiting = true;
    wake.wait(hold);
    waiting = false;
  }
}

void WakeWriter(MemberPool& pool) {
  if (pool.writerWaiting) pool.writerWake.notify_one();
}

void WakeWorker(MemberWorker& w) {
  if (w.waiting) w.wake.notify_one();
}

// The first job offered at or after `job` in member order (the rest of its block, then the
// next block), or -1 when there is none yet. Called with the lock held.
int PoolFirstFrom(const MemberPool& pool, int job) {
  const int from = std::max(job, 0);
  for (int block = std::max(from / kMemberSlots, pool.newestBlock - 1); block <= pool.newestBlock; ++block) {
    const PoolBlock& b = pool.blocks[block % 2];
    const int index = block == from / kMemberSlots ? from % kMemberSlots : 0;
    if (!b.retired && index < b.count) return MemberJobId(block, index);
  }
  return -1;
}

MemberJob& PoolJob(MemberPool& pool, int job) {
  return pool.blocks[(job / kMemberSlots) % 2].jobs[job % kMemberSlots];
}

JobState& PoolState(MemberPool& pool, int job) {
  return pool.blocks[(job / kMemberSlots) % 2].states[job % kMemberSlots];
}

// Where in the ring (spilled: in the spill, of `size` bytes) `length` bytes can go behind
// the entries it holds; -1 when they do not fit yet. Each is used as a ring: its entries
// lie in the order they were added. Called with the lock held.
int64_t StorePlace(const MemberWorker& w, bool spilled, uint32_t size, uint32_t length) {
  if (w.entryCount == kWorkerRingEntries || length > size) return -1;
  const RingEntry* oldest = nullptr;
  const RingEntry* newest = nullptr;
  for (int i = 0; i < w.entryCount; ++i) {
    const RingEntry& entry = w.entries[(w.entryHead + i) % kWorkerRingEntries];
    if (entry.spilled != spilled) continue;
    if (oldest == nullptr) oldest = &entry;
    newest = &entry;
  }
  if (oldest == nullptr) return 0;
  const uint32_t read = oldest->offset;
  const uint32_t end = newest->offset + newest->length;
  if (newest->offset >= read) {  // used: [read, end)
    if (size - end >= length) return end;
    return read >= length ? 0 : -1;
  }
  if (read - end >= length) return end;  // used: [read, size) and [0, end)
  return -1;
}

int64_t RingPlace(const MemberWorker& w, uint32_t length) {
  return StorePlace(w, false, kWorkerRingSize, length);
}

struct Place {
  int64_t offset;  // -1: no room yet
  bool spilled;
};

// Where a flush of `length` bytes goes: into the ring while it has room, else into the
// spill. Called with the lock held.
Place FlushPlace(const MemberWorker& w, uint32_t length) {
  const int64_t inRing = RingPlace(w, length);
  if (inRing >= 0 || w.spill < 0 || w.spillFailed) return Place{inRing, false};
  return Place{StorePlace(w, true, MemberPoolSpillSize, length), true};
}

// Whether a flush that finds no room would find it in a spill not made yet.
bool SpillWanted(const MemberWorker& w) { return w.spill < 0 && !w.spillFailed; }

// Makes the worker's spill. Called without the lock: only the worker itself makes it.
void MakeSpill(MemberWorker& w) {
  const int spill = _open_scratch();
  std::lock_guard<std::mutex> hold(w.pool->lock);
  w.spill = spill;
  w.spillFailed = spill < 0;  // then the ring alone
}

// Puts one flush of the worker's window into its ring or spill, waiting for room. Nonzero
// when the writer abandoned the job (or the pool closes), which stops the decoder; and for
// the writer's own, which must not wait, when there is no room (overflowed).
int WorkerPush(MemberWorker& w, const unsigned char* bytes, uint32_t length, uint32_t write) {
  MemberPool& pool = *w.pool;
  JobState& s = PoolState(pool, w.job);
  for (;;) {
    Place place{-1, false};
    {
      std::unique_lock<std::mutex> hold(pool.lock);
      if (w.writers) {
        place = FlushPlace(w, length);
        w.overflowed = place.offset < 0 && !SpillWanted(w);
        if (w.overflowed) return 1;
      } else {
        w.roomWanted = length;
        WaitUntil(hold, w.wake, w.waiting, [&] {
          return s.abandon || pool.closing || (place = FlushPlace(w, length)).offset >= 0 || SpillWanted(w);
        });
        w.roomWanted = 0;
      }
      if (s.abandon || pool.closing) return 1;
    }
    if (place.offset < 0) {
      MakeSpill(w);
      continue;
    }
    // Only this worker adds entries, and taking entries only makes room: the place stays free.
    if (!place.spilled) {
      memcpy(w.ring + place.offset, bytes, length);
    } else if (_write_at(w.spill, bytes, length, place.offset) != static_cast<int>(length)) {
      std::lock_guard<std::mutex> hold(pool.lock);
      w.spillFailed = true;  // what it holds is still read back; the ring takes the rest
      continue;
    }
    std::lock_guard<std::mutex> hold(pool.lock);
    w.entries[(w.entryHead + w.entryCount) % kWorkerRingEntries] =
        RingEntry{w.job, place.spilled, static_cast<uint32_t>(place.offset), length, write};
    w.entryCount += 1;
    WakeWriter(pool);
    return 0;
  }
}

// A worker's sink: one flush of its window (the whole of it, for the writer's window) and,
// in sinkWrite, what of it goes to the member's file.
int WorkerTakeOutput(void* context, const unsigned char* bytes, uint32_t count) {
  MemberWorker& w = *static_cast<MemberWorker*>(context);
  w.flushedTo = count;
  return WorkerPush(w, bytes, count, w.decoder.sinkWrite);
}

// A worker's sink while its member goes to an unnamed file: what of each flush is the
// member's is written there. Nonzero stops the decoder: a write failed, or the writer
// wants none of the member, or the pool closes.
int WorkerWriteUnnamed(void* context, const unsigned char* bytes, uint32_t count) {
  MemberWorker& w = *static_cast<MemberWorker*>(context);
  {
    std::lock_guard<std::mutex> hold(w.pool->lock);
    const JobState& s = PoolState(*w.pool, w.job);
    if (s.abandon || s.dropped || w.pool->closing) return 1;
  }
  w.produced += count;
  const uint32_t write = w.decoder.sinkWrite;
  if (write == 0 || _write_unnamed(w.unnamed, bytes, write) == static_cast<int>(write)) return 0;
  w.unnamedFailed = true;
  return 1;
}

// Decodes one job's data with the worker's own input and decoder state: into an unnamed
// file made in `folder` (when it is not -1 and one can be made), else flush by flush into
// the worker's ring.
int WorkerDecode(MemberWorker& w, const MemberJob& job, int folder) {
  DecoderState& d = w.decoder;
  w.unnamed = folder >= 0 ? _create_unnamed(folder) : -1;
  w.produced = 0;
  w.unnamedFailed = false;
  d.sink = w.unnamed >= 0 ? WorkerWriteUnnamed : WorkerTakeOutput;
  {
    std::lock_guard<std::mutex> hold(w.pool->lock);
    PoolState(*w.pool, w.job).output = w.unnamed >= 0 ? kOutputUnnamed : kOutputRing;
    WakeWriter(*w.pool);
  }
  PositionAtMemberData(w.input, job.dataOffset, job.dataLength);
  LimitInputToMember(w.input);
  d.memberCrc = 0;
  d.diskFull = 0;
  d.writeError = 0;
  d.memberWritten = 0;
  d.memberOverrun = false;
  d.declaredSize = job.declaredSize;
  d.predecessorUnknown = true;
  d.windowPos = 0;
  w.flushedTo = 0;
  int r = MemberDecoder(d);
  RestoreInputAfterMember(w.input);
  if (w.unnamed >= 0) {
    // Only a member decoded cleanly is named from its file; any other is decoded again by
    // the writer, so that whatever happens to it happens there, as on one thread.
    if (r != kInflateOk || d.memberOverrun || d.diskFull != 0 || w.input.readFailed) {
      _close(w.unnamed);
      w.unnamed = -1;
    }
    return r;
  }
  // A decoder that stopped early leaves bytes in its window that no flush carried; the
  // writer's window must hold them too (the next member may reach back into them). After
  // a whole window was flushed the position is back at 0, or still at the end when the
  // flush cut the member.
  const uint32_t known = w.flushedTo == kWindowSize ? 0 : w.flushedTo;
  if (r != kInflateNeedsPredecessor && !w.overflowed && d.windowPos != known && d.windowPos != w.flushedTo &&
      d.diskFull == 0) {
    if (WorkerPush(w, d.outputWindow, d.windowPos, 0) != 0) r = kUnpackWriteFailed;
  }
  return r;
}

// Puts in *index the next job a worker may take; false when there is none yet. A small
// job just after the writer's is left to the writer, which decodes it itself when it gets
// there while the workers decode the ones after it; so the writer seldom waits for a
// worker that has just begun the member it needs next. A large one is the workers': the
// writer waits for its flushes in any case, and decodes small members ahead meanwhile.
// Called with the lock held.
bool PoolHasJob(MemberPool& pool, int* index) {
  const int afterWriter = PoolFirstFrom(pool, pool.writerAt + 1);
  for (int k = PoolFirstFrom(pool, std::max(pool.nextJob, pool.writerAt)); k >= 0; k = PoolFirstFrom(pool, k + 1)) {
    const JobState& s = PoolState(pool, k);
    const MemberJob& job = PoolJob(pool, k);
    if (k == afterWriter && MemberPoolWriterDecodes && job.declaredSize <= kWindowSize) continue;
    if (job.dispatched && !s.abandon && !s.stolen && s.worker < 0) {
      *index = k;
      return true;
    }
  }
  return false;
}

// Records what the writer needs of a job the worker has decoded. Called with the lock held.
void JobFinished(MemberWorker& w, JobState& s, int r) {
  s.result = r;
  s.readFailed = w.input.readFailed;
  s.windowPos = w.decoder.windowPos;
  s.bitBuffer = w.decoder.bitBuffer;
  s.bitCount = w.decoder.bitCount;
  s.memberCrc = w.decoder.memberCrc;
  s.memberOverrun = w.decoder.memberOverrun;
  if (s.output == kOutputUnnamed) {
    if (s.dropped && w.unnamed >= 0) {
      _close(w.unnamed);
      w.unnamed = -1;
    }
    s.unnamed = w.unnamed;
    s.produced = w.produced;
    s.unnamedFailed = w.unnamedFailed;
    if (w.unnamed < 0) s.output = kOutputLost;
    w.unnamed = -1;
  }
  s.finished = true;
  w.job = -1;
}

void WorkerRun(MemberWorker* worker) {
  MemberWorker& w = *worker;
  MemberPool& pool = *w.pool;
  const unsigned self = static_cast<unsigned>(worker - pool.workers);
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    int index = -1;
    WaitUntil(hold, w.wake, w.waiting, [&] { return pool.closing || PoolHasJob(pool, &index); });
    if (pool.closing) return;
    pool.nextJob = index + 1;
    const MemberJob job = PoolJob(pool, index);
    JobState& s = PoolState(pool, index);
    s.worker = static_cast<int>(self);
    w.job = index;
    const int folder = pool.unnamedFolder;
    WakeWriter(pool);
    hold.unlock();
    const int r = WorkerDecode(w, job, folder);
    hold.lock();
    JobFinished(w, s, r);
    WakeWriter(pool);
  }
}

// Waits on the writer's wake until `ready` holds. Called with the lock held.
template <typename Ready>
void WriterWait(MemberPool& pool, std::unique_lock<std::mutex>& hold, Ready ready) {
  WaitUntil(hold, pool.writerWake, pool.writerWaiting, ready);
}

// Whether the writer's own ring and spill have room for all a member declared `size` bytes
// long may flush: its output is cut at that size, so it is at most that much in whole
// windows, one flush cut short and the window where its decoder stopped. A member smaller
// than a window fits where the ring has room for a window; else the spill must have room
// for all of it besides what it holds, and besides what a return to its start may leave
// unused at its end (less than a flush). Called with the lock held.
bool OwnHasRoomFor(const MemberPool& pool, const MemberWorker& own, uint32_t size) {
  if (pool.unnamedFolder >= 0) return true;  // a flush that finds no room gives the member up
  if (size < kWindowSize && RingPlace(own, kWindowSize) >= 0) return true;
  if (own.spillFailed) return false;
  const int flushes = static_cast<int>(size / kWindowSize) + 3;
  if (kWorkerRingEntries - own.entryCount < flushes) return false;
  uint64_t held = 0;
  for (int i = 0; i < own.entryCount; ++i) {
    const RingEntry& entry = own.entries[(own.entryHead + i) % kWorkerRingEntries];
    if (entry.spilled) held += entry.length;
  }
  return held + size + 3 * kWindowSize <= MemberPoolSpillSize;
}

// Instead of waiting for the member at `index`, the writer decodes a later member that no
// worker has taken into a ring (and spill) of its own, as a worker would, and writes it
// from there when it comes to it. Only a member its ring and spill have room for is taken
// (OwnHasRoomFor), as the writer must never wait for room that only it could make; should a
// flush find no room all the same (a write to the spill failed), the member is given up
// and left for the writer to decode when it comes to it. False when there is no such
// member. Called with the lock held.
bool WriterDecodeAhead(MemberPool& pool, std::unique_lock<std::mutex>& hold, int index) {
  MemberWorker& own = pool.workers[pool.workerCount];
  if (!pool.writerDecodes || !MemberPoolWriterDecodes) return false;
  for (int k = PoolFirstFrom(pool, std::max(pool.nextJob, index + 1)); k >= 0; k = PoolFirstFrom(pool, k + 1)) {
    JobState& s = PoolState(pool, k);
    const MemberJob& candidate = PoolJob(pool, k);
    if (!candidate.dispatched || s.abandon || s.stolen || s.worker >= 0) continue;
    if (!OwnHasRoomFor(pool, own, candidate.declaredSize)) return false;
    pool.nextJob = k + 1;
    s.worker = static_cast<int>(pool.workerCount);
    own.job = k;
    const MemberJob job = candidate;
    const int folder = pool.unnamedFolder;
    hold.unlock();
    const int r = WorkerDecode(own, job, folder);
    hold.lock();
    if (own.overflowed) {
      // Its flushes are the newest the writer holds: drop them. No worker takes a member
      // before nextJob, so the writer decodes this one itself when it comes to it.
      own.overflowed = false;
      while (own.entryCount > 0 && own.entries[(own.entryHead + own.entryCount - 1) % kWorkerRingEntries].job == k) {
        own.entryCount -= 1;
      }
      own.job = -1;
      s.worker = -1;
      return false;
    }
    JobFinished(own, s, r);
    return true;
  }
  return false;
}

// Whether the worker's oldest flush belongs to job `index`. Called with the lock held.
bool FrontIs(const MemberWorker& w, int index) {
  return w.entryCount > 0 && w.entries[w.entryHead].job == index;
}

// Takes the worker's oldest flush off. A worker asleep until its flush finds room is woken
// once that is worth a wake-up: when it holds nothing more, or half its entries are free
// and the flush fits. Called with the lock held.
void PopFront(MemberWorker& w) {
  w.entryHead = (w.entryHead + 1) % kWorkerRingEntries;
  w.entryCount -= 1;
  if (w.waiting && w.roomWanted > 0 &&
      (w.entryCount == 0 || (w.entryCount <= kWorkerRingEntries / 2 && FlushPlace(w, w.roomWanted).offset >= 0))) {
    w.wake.notify_one();
  }
}

// The writer has come to job `index`: a worker waiting for a job may take the ones it
// now leaves. Called with the lock held.
void PoolWriterAt(MemberPool& pool, int index) {
  pool.writerAt = index;
  int job = -1;
  if (!PoolHasJob(pool, &job)) return;
  for (unsigned i = 0; i < pool.workerCount; ++i) WakeWorker(pool.workers[i]);
}

// A write to the unnamed file of job `index` failed, as when the disk is full: the unnamed
// files of later members, decoded ahead, may hold the room it needs. From here on no member
// goes to an unnamed file, and those that did (or are being decoded into one) are decoded
// again by the writer, so that the disk fills as on one thread. Called with the lock held.
void PoolDropUnnamed(MemberPool& pool, int index) {
  pool.unnamedFolder = -1;
  for (int block = std::max(pool.newestBlock - 1, 0); block <= pool.newestBlock; ++block) {
    PoolBlock& b = pool.blocks[block % 2];
    for (int i = 0; i < b.count; ++i) {
      JobState& s = b.states[i];
      if (MemberJobId(block, i) <= index || s.output != kOutputUnnamed) continue;
      s.dropped = true;
      if (!s.finished) continue;  // its worker stops at its next flush, or drops it at the end
      if (s.unnamed >= 0) _close(s.unnamed);
      s.unnamed = -1;
      s.output = kOutputLost;
    }
  }
}

// Whether every job whose unnamed file was dropped has finished (and closed it). Called
// with the lock held.
bool PoolDropsDone(const MemberPool& pool) {
  for (const PoolBlock& b : pool.blocks) {
    for (int i = 0; i < b.count; ++i) {
      if (b.states[i].dropped && !b.states[i].finished) return false;
    }
  }
  return true;
}

void WorkerFree(MemberWorker& w) {
  EngineFree(w.ring);
  if (w.spill >= 0) _close(w.spill);
  EngineFree(w.decoder.outputWindow);
  ReleaseFixedTables(w.decoder);
  EngineFree(w.input.inputBuffer);
  if (w.input.archiveFile >= 0) _close(w.input.archiveFile);
}

// Sets up one worker's state (not its thread); false when some part could not be had.
bool WorkerSetUp(EngineState& e, MemberPool* pool, MemberWorker& w) {
  w.pool = pool;
  w.job = -1;
  w.input.archiveFile = -1;
  w.spill = -1;
  w.unnamed = -1;
  w.spillFailed = MemberPoolSpillSize == 0;
  w.input.key = e.input.key;
  w.input.blockOffset = -1;
  w.input.archiveLength = e.input.archiveLength;
  w.input.readLock = &pool->reads;
  InputAttach(w.input, static_cast<unsigned char*>(EngineAlloc(kInputBlockSize + kLookAheadSize + kWorkerReadAhead)),
              kWorkerReadAhead);
  w.decoder.input = &w.input;
  w.decoder.outputFile = -1;
  w.decoder.crcTable = e.crcTable;
  w.decoder.outputWindow = static_cast<unsigned char*>(EngineAlloc(kWindowSize));
  w.decoder.sink = WorkerTakeOutput;
  w.decoder.sinkContext = &w;
  w.decoder.sinkCutsMember = true;
  w.ring = static_cast<unsigned char*>(EngineAlloc(kWorkerRingSize));
  const bool ok = w.input.inputBuffer != nullptr && w.decoder.outputWindow != nullptr && w.ring != nullptr;
  if (ok) w.input.archiveFile = _open(e.archivePath, _O_RDONLY | _O_BINARY);
  return ok && w.input.archiveFile >= 0;
}

}  // namespace

MemberPool* MemberPoolStart(EngineState& e, unsigned workers) {
  MemberPool* pool = new (std::nothrow) MemberPool();
  if (pool == nullptr) return nullptr;
  pool->newestBlock = -1;
  pool->writerAt = -1;
  pool->unnamedFolder = -1;
  pool->unnamedOpened = -1;
  // One more than asked: the last is the writer's own, set up once the threads run.
  pool->workers = new (std::nothrow) MemberWorker[workers + 1]();
  if (pool->workers == nullptr) {
    delete pool;
    return nullptr;
  }
  for (unsigned i = 0; i < workers; ++i) {
    MemberWorker& w = pool->workers[pool->workerCount];
    if (!WorkerSetUp(e, pool, w)) {
      WorkerFree(w);
      break;
    }
    try {
      w.thread = std::thread(WorkerRun, &w);
    } catch (...) {
      WorkerFree(w);
      break;
    }
    pool->workerCount += 1;
  }
  if (pool->workerCount == 0) {
    delete[] pool->workers;
    delete pool;
    return nullptr;
  }
  {
    // The workers may already look at the pool: the writer's own is set up under the lock.
    std::lock_guard<std::mutex> hold(pool->lock);
    MemberWorker& own = pool->workers[pool->workerCount];
    own.writers = true;
    pool->writerDecodes = WorkerSetUp(e, pool, own);
    if (!pool->writerDecodes) WorkerFree(own);
  }
  e.input.readLock = &pool->reads;
  return pool;
}

void MemberPoolOffer(MemberPool* pool, int block, MemberJob* jobs, int count) {
  std::lock_guard<std::mutex> hold(pool->lock);
  PoolBlock& b = pool->blocks[block % 2];
  if (block != pool->newestBlock) {  // a new block, in the place of the one two before it
    b.jobs = jobs;
    b.count = 0;
    b.retired = false;
    pool->newestBlock = block;
  }
  for (int i = b.count; i < count; ++i) {
    jobs[i].dispatched = jobs[i].extract && jobs[i].local.method == 8;
    b.states[i] = JobState{-1, kOutputUnknown, -1, 0, false, false, false, false, false, 0, false, 0, 0, 0, 0, false};
  }
  b.count = count;
  if (count > 0) {
    for (unsigned i = 0; i < pool->workerCount; ++i) WakeWorker(pool->workers[i]);
  }
}

void MemberPoolRetire(MemberPool* pool, int block) {
  std::lock_guard<std::mutex> hold(pool->lock);
  if (block >= pool->newestBlock - 1 && block <= pool->newestBlock) pool->blocks[block % 2].retired = true;
}

bool MemberPoolWrite(EngineState& e, MemberPool* pool, int index, int* decoded, bool* readFailed) {
  DecoderState& d = e.decoder;
  JobState& s = PoolState(*pool, index);
  std::unique_lock<std::mutex> hold(pool->lock);
  PoolWriterAt(*pool, index);
  if (s.worker < 0 && MemberPoolWriterDecodes) {
    // No worker has taken it: the writer decodes it itself, and the workers go on with
    // the jobs after it.
    s.stolen = true;
    return false;
  }
  WriterWait(*pool, hold, [&] { return s.worker >= 0 && s.output != kOutputUnknown; });
  // Its output went to an unnamed file that could not be named, or nowhere.
  if (s.output != kOutputRing) return false;
  MemberWorker& w = pool->workers[s.worker];
  for (;;) {
    const auto ready = [&] { return FrontIs(w, index) || s.finished; };
    while (!ready() && WriterDecodeAhead(*pool, hold, index)) {
    }
    WriterWait(*pool, hold, ready);
    if (!FrontIs(w, index)) break;
    const RingEntry entry = w.entries[w.entryHead];
    // A whole window that the next flush of the member covers again need not be kept.
    const RingEntry* next = w.entryCount > 1 ? &w.entries[(w.entryHead + 1) % kWorkerRingEntries] : nullptr;
    const bool windowCovered = next != nullptr && next->job == index && next->length == kWindowSize;
    hold.unlock();
    // The flush is the writer's until it is taken off the ring. After a failed write the
    // rest is dropped, as the decoder would have stopped there.
    bool failed = false;
    if (d.diskFull == 0) {
      const unsigned char* bytes = w.ring + entry.offset;
      if (entry.spilled) {  // read back into the window, where it would be copied in any case
        bytes = d.outputWindow;
        const int got = _read_at(w.spill, d.outputWindow, entry.length, entry.offset);
        if (got != static_cast<int>(entry.length)) {
          // Lost with its spill: the member fails as a write of it would have.
          d.writeError = got < 0 && errno != 0 ? errno : EIO;
          d.diskFull = 2;
          failed = true;
        }
      }
      if (!failed) failed = entry.write > 0 && WriteMemberBytes(d, bytes, entry.write) != kUnpackOk;
      if (!failed && !windowCovered && !entry.spilled) memcpy(d.outputWindow, bytes, entry.length);
    }
    hold.lock();
    PopFront(w);
    if (failed) {
      s.abandon = true;
      WakeWorker(w);
    }
  }
  *decoded = s.result;
  *readFailed = s.readFailed;
  const bool written = s.result != kInflateNeedsPredecessor;
  if (written && d.diskFull == 0) {
    d.windowPos = s.windowPos;
    d.bitBuffer = s.bitBuffer;
    d.bitCount = s.bitCount;
    d.memberCrc = s.memberCrc;
    d.memberOverrun = s.memberOverrun;
  }
  return written;
}

void MemberPoolDiscard(MemberPool* pool, int index) {
  JobState& s = PoolState(*pool, index);
  std::unique_lock<std::mutex> hold(pool->lock);
  PoolWriterAt(*pool, index);
  s.abandon = true;
  if (s.worker < 0) return;  // no worker will take it now
  MemberWorker& w = pool->workers[s.worker];
  WakeWorker(w);
  WriterWait(*pool, hold, [&] { return s.finished; });
  while (FrontIs(w, index)) PopFront(w);
  if (s.unnamed >= 0) _close(s.unnamed);
  s.unnamed = -1;
}

int MemberPoolTakeUnnamed(EngineState& e, MemberPool* pool, int index) {
  if (!pool->unnamedTried) {
    // The destination's root exists once the first member is named. Members decoded ahead
    // hold their room before their turn, which changes nothing where everything the archive
    // declares fits at once, with room to spare; elsewhere (a disk that might fill) the
    // members go the plain way, so that the disk fills where it would on one thread.
    ULARGE_INTEGER available, total, free;
    const bool room = GetDiskFreeSpaceExA(e.root, &available, &total, &free) &&
                      available.QuadPart >= e.declaredTotal + kUnnamedSpareRoom;
    const int folder = MemberPoolUnnamedFiles && room ? _open_unnamed_folder(e.root) : -1;
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->unnamedFolder = folder;
    pool->unnamedOpened = folder;
    pool->unnamedTried = true;
  }
  JobState& s = PoolState(*pool, index);
  std::unique_lock<std::mutex> hold(pool->lock);
  PoolWriterAt(*pool, index);
  if (s.worker < 0 && MemberPoolWriterDecodes) {
    s.stolen = true;  // as MemberPoolWrite would: no worker takes it from here on
    return -1;
  }
  WriterWait(*pool, hold, [&] { return s.worker >= 0 && s.output != kOutputUnknown; });
  if (s.output != kOutputUnnamed) return -1;
  const auto finished = [&] { return s.finished; };
  while (!finished() && WriterDecodeAhead(*pool, hold, index)) {
  }
  WriterWait(*pool, hold, finished);
  if (s.output == kOutputLost && s.unnamedFailed) {
    PoolDropUnnamed(*pool, index);
    // Until their workers have let go of their files, the room is not free.
    WriterWait(*pool, hold, [&] { return PoolDropsDone(*pool); });
  }
  if (s.output != kOutputUnnamed || s.unnamed < 0) return -1;
  const int fd = s.unnamed;
  s.unnamed = -1;
  e.decoder.memberCrc = s.memberCrc;
  e.decoder.memberOverrun = false;
  e.decoder.memberWritten = s.produced;
  return fd;
}

namespace {

// A sink that keeps nothing: decoding again only to fill the window.
int DiscardOutput(void*, const unsigned char*, uint32_t) { return 0; }

}  // namespace

void MemberPoolRestoreWindow(EngineState& e, MemberPool* pool) {
  if (pool == nullptr || pool->replayCount == 0) return;
  // A decoder of its own on the writer's window, which keeps nothing it puts out.
  DecoderState again = e.decoder;
  again.sink = DiscardOutput;
  again.sinkContext = nullptr;
  again.sinkCutsMember = false;
  again.sinkSkipsCrc = true;
  again.predecessorUnknown = false;
  again.outputFile = -1;
  for (int i = 0; i < pool->replayCount; ++i) {
    const WindowReplay& member = pool->replay[i];
    PositionAtMemberData(e.input, member.dataOffset, member.dataLength);
    LimitInputToMember(e.input);
    again.diskFull = 0;
    again.memberWritten = 0;
    again.memberOverrun = false;
    again.declaredSize = member.declaredSize;
    // It decoded cleanly on a worker, reaching nothing before its first byte: the same
    // bytes come out here, whatever the window held.
    MemberDecoder(again);
    RestoreInputAfterMember(e.input);
  }
  pool->replayCount = 0;
  // The fixed tables, should a fixed block have built them meanwhile.
  e.decoder.fixedLiteralTable = again.fixedLiteralTable;
  e.decoder.fixedDistanceTable = again.fixedDistanceTable;
  e.decoder.fixedLiteralBits = again.fixedLiteralBits;
  e.decoder.fixedDistanceBits = again.fixedDistanceBits;
}

void MemberPoolSkipWindow(EngineState& e, MemberPool* pool, const MemberJob& job, uint64_t produced) {
  if (produced == 0) return;
  // A member writes the window from its start: one that writes at least as far covers all
  // an earlier one left there.
  const uint64_t reach = std::min<uint64_t>(produced, kWindowSize);
  while (pool->replayCount > 0 &&
         std::min<uint64_t>(pool->replay[pool->replayCount - 1].produced, kWindowSize) <= reach) {
    pool->replayCount -= 1;
  }
  if (pool->replayCount == kWindowReplays) MemberPoolRestoreWindow(e, pool);
  pool->replay[pool->replayCount++] = WindowReplay{job.dataOffset, job.dataLength, job.declaredSize, produced};
}

void MemberPoolStop(EngineState& e, MemberPool* pool) {
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->closing = true;
    for (unsigned i = 0; i < pool->workerCount; ++i) pool->workers[i].wake.notify_one();
  }
  for (unsigned i = 0; i < pool->workerCount; ++i) {
    pool->workers[i].thread.join();
    WorkerFree(pool->workers[i]);
  }
  // Unnamed files of members never written are gone with their descriptors.
  for (const PoolBlock& b : pool->blocks) {
    for (int i = 0; i < b.count; ++i) {
      if (b.states[i].unnamed >= 0) _close(b.states[i].unnamed);
    }
  }
  if (pool->unnamedOpened >= 0) _close(pool->unnamedOpened);
  if (pool->writerDecodes) WorkerFree(pool->workers[pool->workerCount]);
  delete[] pool->workers;
  delete pool;
  e.input.readLock = nullptr;
}
