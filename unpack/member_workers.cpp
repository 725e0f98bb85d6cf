// Member workers: threads that decode the deflated members of one directory block while
// the calling thread names, creates and writes members in directory order. A worker has
// its own descriptor on the archive, its own input and decoder state, and hands its output
// over in chunks of at most one window; the calling thread writes each chunk as FlushOutput
// would have written it. Workers create nothing, call no observer and change no result:
// everything the caller can see still happens on the calling thread, in member order.
//
// The window a member starts with is what the member before it left there. A worker's
// window holds something else, so a worker stops at the first distance that reaches before
// the member's first byte (kInflateNeedsPredecessor) and the calling thread decodes that
// member itself, with its own window, which always holds what a run on one thread would.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/win32.h"
#include "unpack/engine.h"

namespace {

constexpr int kWorkerChunks = 2;               // windows of output a worker may run ahead
constexpr int32_t kWorkerReadAhead = 32768;    // a worker reads its member's data in these

struct WorkerChunk {
  unsigned char* bytes;  // kWindowSize bytes
  uint32_t count;
};

}  // namespace

struct MemberWorker {
  MemberPool* pool;
  std::thread thread;
  ArchiveInput input;
  DecoderState decoder;
  // Guarded by the pool's lock:
  int job;            // the job taken and not yet released by the writer; -1 none
  bool finished;      // the job's decoder has returned
  bool abandon;       // the writer wants no more of the job's output
  int result;         // the decoder's result
  WorkerChunk chunks[kWorkerChunks];
  int head;           // the oldest chunk not yet written
  int filled;         // chunks ready for the writer
};

struct MemberPool {
  std::mutex reads;    // every reader of the archive reads under it
  std::mutex lock;
  std::condition_variable changed;
  MemberWorker* workers;
  unsigned workerCount;
  MemberJob* jobs;     // the block's jobs (guarded by lock while workers may read them)
  int jobCount;
  int nextJob;         // the first job no worker has taken yet
  bool closing;
};

namespace {

// A worker's sink: its member's bytes (already cut at the declared size) go into the next
// free chunk; the worker waits while all are full. Nonzero when the writer abandoned the
// job, which stops the decoder.
int WorkerTakeOutput(void* context, const unsigned char* bytes, uint32_t count) {
  MemberWorker& w = *static_cast<MemberWorker*>(context);
  MemberPool& pool = *w.pool;
  int slot;
  {
    std::unique_lock<std::mutex> hold(pool.lock);
    pool.changed.wait(hold, [&] { return w.abandon || w.filled < kWorkerChunks; });
    if (w.abandon) return 1;
    slot = (w.head + w.filled) % kWorkerChunks;
  }
  // The slot is the worker's until it is counted as filled.
  memcpy(w.chunks[slot].bytes, bytes, count);
  w.chunks[slot].count = count;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    w.filled += 1;
  }
  pool.changed.notify_all();
  return 0;
}

// Decodes one job's data with the worker's own input and decoder state.
int WorkerDecode(MemberWorker& w, const MemberJob& job) {
  DecoderState& d = w.decoder;
  PositionAtMemberData(w.input, job.dataOffset, job.dataLength);
  LimitInputToMember(w.input);
  d.memberCrc = 0;
  d.diskFull = 0;
  d.writeError = 0;
  d.memberWritten = 0;
  d.memberOverrun = false;
  d.declaredSize = job.declaredSize;
  d.predecessorUnknown = true;
  const int r = MemberDecoder(d);
  RestoreInputAfterMember(w.input);
  return r;
}

void WorkerRun(MemberWorker* worker) {
  MemberWorker& w = *worker;
  MemberPool& pool = *w.pool;
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    pool.changed.wait(hold, [&] {
      if (pool.closing) return true;
      if (w.job >= 0) return false;  // the writer has not released the last one
      while (pool.nextJob < pool.jobCount && !pool.jobs[pool.nextJob].dispatched) pool.nextJob += 1;
      return pool.nextJob < pool.jobCount;
    });
    if (pool.closing) return;
    const int index = pool.nextJob++;
    const MemberJob job = pool.jobs[index];
    w.job = index;
    w.finished = false;
    w.abandon = false;
    w.head = 0;
    w.filled = 0;
    hold.unlock();
    const int r = WorkerDecode(w, job);
    hold.lock();
    w.result = r;
    w.finished = true;
    pool.changed.notify_all();
  }
}

// The worker holding job `index`, once one has taken it (workers take jobs in order, and
// every earlier job has been released by then). Called with the lock held.
MemberWorker& PoolWorkerOf(MemberPool& pool, int index, std::unique_lock<std::mutex>& hold) {
  MemberWorker* found = nullptr;
  pool.changed.wait(hold, [&] {
    for (unsigned i = 0; i < pool.workerCount; ++i) {
      if (pool.workers[i].job == index) found = &pool.workers[i];
    }
    return found != nullptr;
  });
  return *found;
}

// Lets the worker take its next job. Called with the lock held.
void PoolRelease(MemberPool& pool, MemberWorker& w) {
  w.job = -1;
  w.filled = 0;
  pool.changed.notify_all();
}

void WorkerFree(MemberWorker& w) {
  for (WorkerChunk& c : w.chunks) EngineFree(c.bytes);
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
  bool ok = w.input.inputBuffer != nullptr && w.decoder.outputWindow != nullptr;
  for (WorkerChunk& c : w.chunks) {
    c.bytes = static_cast<unsigned char*>(EngineAlloc(kWindowSize));
    ok = ok && c.bytes != nullptr;
  }
  if (ok) w.input.archiveFile = _open(e.archivePath, _O_RDONLY | _O_BINARY);
  return ok && w.input.archiveFile >= 0;
}

}  // namespace

MemberPool* MemberPoolStart(EngineState& e, unsigned workers) {
  MemberPool* pool = new (std::nothrow) MemberPool();
  if (pool == nullptr) return nullptr;
  pool->workers = new (std::nothrow) MemberWorker[workers]();
  if (pool->workers == nullptr) {
    delete pool;
    return nullptr;
  }
  for (unsigned i = 0; i < workers; ++i) {
    MemberWorker& w = pool->workers[pool->workerCount];
    if (!WorkerSetUp(e, pool, w)) {
      WorkerFree(w);
      w = MemberWorker();
      break;
    }
    try {
      w.thread = std::thread(WorkerRun, &w);
    } catch (...) {
      WorkerFree(w);
      w = MemberWorker();
      break;
    }
    pool->workerCount += 1;
  }
  if (pool->workerCount == 0) {
    delete[] pool->workers;
    delete pool;
    return nullptr;
  }
  e.input.readLock = &pool->reads;
  return pool;
}

void MemberPoolOffer(MemberPool* pool, MemberJob* jobs, int count) {
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    for (int i = 0; i < count; ++i) jobs[i].dispatched = jobs[i].extract && jobs[i].local.method == 8;
    pool->jobs = jobs;
    pool->jobCount = count;
    pool->nextJob = 0;
  }
  pool->changed.notify_all();
}

bool MemberPoolWrite(EngineState& e, MemberPool* pool, int index, int* decoded, bool* readFailed) {
  DecoderState& d = e.decoder;
  std::unique_lock<std::mutex> hold(pool->lock);
  MemberWorker& w = PoolWorkerOf(*pool, index, hold);
  for (;;) {
    pool->changed.wait(hold, [&] { return w.filled > 0 || w.finished; });
    if (w.filled == 0) break;
    WorkerChunk& chunk = w.chunks[w.head];
    hold.unlock();
    // The chunk is the writer's until it is counted as written. After a failed write the
    // rest is dropped, as the decoder would have stopped there.
    if (d.diskFull == 0 && WriteMemberBytes(d, chunk.bytes, chunk.count) != kUnpackOk) {
      hold.lock();
      w.abandon = true;
    } else {
      hold.lock();
    }
    w.head = (w.head + 1) % kWorkerChunks;
    w.filled -= 1;
    pool->changed.notify_all();
  }
  *decoded = w.result;
  *readFailed = w.input.readFailed;
  const bool written = w.result != kInflateNeedsPredecessor;
  if (written && d.diskFull == 0) {
    // What the member left in the window: all of it once the member wrapped it, else the
    // bytes from its start to where it stopped.
    const uint32_t end = w.decoder.predecessorUnknown ? w.decoder.windowPos : kWindowSize;
    memcpy(d.outputWindow, w.decoder.outputWindow, end);
    d.windowPos = w.decoder.windowPos;
    d.bitBuffer = w.decoder.bitBuffer;
    d.bitCount = w.decoder.bitCount;
    d.memberCrc = w.decoder.memberCrc;
    d.memberOverrun = w.decoder.memberOverrun;
  }
  PoolRelease(*pool, w);
  return written;
}

void MemberPoolDiscard(MemberPool* pool, int index) {
  std::unique_lock<std::mutex> hold(pool->lock);
  MemberWorker& w = PoolWorkerOf(*pool, index, hold);
  w.abandon = true;
  pool->changed.notify_all();
  pool->changed.wait(hold, [&] { return w.finished; });
  PoolRelease(*pool, w);
}

void MemberPoolStop(MemberPool* pool) {
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->closing = true;
    for (unsigned i = 0; i < pool->workerCount; ++i) pool->workers[i].abandon = true;
  }
  pool->changed.notify_all();
  for (unsigned i = 0; i < pool->workerCount; ++i) {
    pool->workers[i].thread.join();
    WorkerFree(pool->workers[i]);
  }
  delete[] pool->workers;
  delete pool;
}
