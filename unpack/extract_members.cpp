// The engine's main loop: walks the central directory in blocks of up to 64 entries and,
// after each block, extracts its members in directory order: finds the local header
// (repairing offsets where the archive sits behind other data), maps the name, writes the
// data (stored, or through the DEFLATE decoder) via FlushOutput, and checks the CRC-32.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32.h"
#include "unpack/engine.h"

int (*MemberDecoder)(DecoderState& d) = InflateMember;

namespace {

constexpr unsigned char kSigLocal[4] = {'P', 'K', 3, 4};

// How one member's extraction ends for the loop around it.
enum MemberFlow { kMemberNext, kMemberStopArchive };

// Whether the next 4 bytes are a local header signature.
bool ExtractReadLocalSignature(EngineState& e) {
  unsigned char sig[4];
  return ReadArchiveBytes(e.input, sig, 4) == 4 && memcmp(sig, kSigLocal, 4) == 0;
}

// A header phase's outcome: the result set to code, or raised to it.
void HeaderSet(HeaderOutcome* o, int code) {
  o->sets = true;
  o->value = code;
}

void HeaderRaise(HeaderOutcome* o, int code) { o->value = std::max(o->value, code); }

int HeaderApply(const HeaderOutcome& o, int result) { return o.sets ? o.value : std::max(result, o.value); }

// Puts the read position at the member's local header, shifted by the bytes in front of the
// archive. A first member that would lie before the file's start drops the shift (the
// offsets were relative to the stub after all) and says so with kUnpackArchiveErrors.
// False: the header is out of reach; go to the next member.
bool ExtractPosition(EngineState& e, const MemberInfo& m, bool first, HeaderOutcome* result) {
  int64_t target = static_cast<int64_t>(m.headerOffset) + e.extraBytes;
  if (target < 0) {
    if (!(first && e.extraBytes != 0)) {
      HeaderSet(result, kUnpackSevere);
      return false;
    }
    e.previousExtraBytes = e.extraBytes;
    e.extraBytes = 0;
    target = m.headerOffset;
    if (target < 0) {
      HeaderSet(result, kUnpackSevere);
      return false;
    }
    HeaderSet(result, kUnpackArchiveErrors);
  }
  if (target > INT32_MAX || PositionInput(e.input, static_cast<int32_t>(target)) != 0) {
    HeaderSet(result, kUnpackSevere);
    return false;
  }
  return true;
}

// Checks the local header's signature. When it is not there, the other reading of the
// offsets is tried once (the shift dropped on the first member, or restored after an
// earlier drop), and a header found that way counts as a repair (kUnpackArchiveErrors);
// otherwise the member is skipped with kUnpackArchiveErrors, or kUnpackSevere when even
// the second reading finds no header.
// kMemberStopArchive when the repeated seek fails; *go tells whether the member goes on.
MemberFlow ExtractFindLocalHeader(EngineState& e, const MemberInfo& m, bool first, HeaderOutcome* result,
                                  bool* go) {
  *go = false;
  unsigned char sig[4];
  if (ReadArchiveBytes(e.input, sig, 4) != 4) {
    HeaderSet(result, kUnpackSevere);
    return kMemberNext;
  }
  if (memcmp(sig, kSigLocal, 4) == 0) {
    *go = true;
    return kMemberNext;
  }
  if (first && e.extraBytes != 0) {
    e.previousExtraBytes = e.extraBytes;
    e.extraBytes = 0;
  } else if (e.extraBytes != 0) {
    HeaderSet(result, kUnpackArchiveErrors);
    return kMemberNext;
  } else if (e.previousExtraBytes != 0) {
    e.extraBytes = e.previousExtraBytes;
  } else {
    HeaderSet(result, kUnpackArchiveErrors);
    return kMemberNext;
  }
  if (SeekArchive(e.input, e.extraBytes, m.headerOffset) != 0) {
    HeaderSet(result, kUnpackSevere);
    return kMemberStopArchive;
  }
  if (!ExtractReadLocalSignature(e)) {
    HeaderSet(result, kUnpackSevere);
    return kMemberNext;
  }
  HeaderSet(result, kUnpackArchiveErrors);
  *go = true;
  return kMemberNext;
}

// The local header, its name and its extra field. A UTF-8 flag that differs from the
// central one is a remark; a name or field that cannot be read is worse than a remark and
// skips the member (false).
bool ExtractReadLocal(EngineState& e, const MemberInfo& m, HeaderOutcome* result) {
  if (ReadLocalHeader(e) != 0) {
    HeaderSet(result, kUnpackArchiveEnded);
    return false;
  }
  const bool localUtf8 = (e.local.flags & 0x0800) != 0;
  if (localUtf8 != m.utf8Name) HeaderRaise(result, kUnpackRemark);
  int r = ReadMemberString(e, e.local.nameLength, kStringLocalName);
  if (r > kUnpackOk) HeaderRaise(result, r);
  if (r > kUnpackRemark) return false;
  EngineFree(e.extraField);
  e.extraField = nullptr;
  e.extraFieldLength = 0;
  r = ReadMemberString(e, e.local.extraLength, kStringExtraField);
  if (r > kUnpackOk) HeaderRaise(result, r);
  return r <= kUnpackRemark;
}

// A name written with "\" separators only (some DOS archivers did) gets "/" ones, with
// one remark per archive; a name that has any "/" is left as it is.
void ExtractNormaliseSeparators(EngineState& e, HeaderOutcome* result) {
  char* name = e.memberName;
  if (strchr(name, '/') != nullptr || strchr(name, '\\') == nullptr) return;
  for (char* p = name; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  if (!e.backslashRemark) {
    e.backslashRemark = true;
    HeaderRaise(result, kUnpackRemark);
  }
}

// Method 0: the member's bytes, as they are, through OutputWindow in 32 768-byte writes.
void ExtractStored(EngineState& e) {
  unsigned char* window = e.decoder.outputWindow;
  uint32_t collected = 0;
  for (;;) {
    if (e.input.count > 0) {
      uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(e.input.count), kWindowSize - collected);
      memcpy(window + collected, e.input.readPointer, take);
      e.input.readPointer += take;
      e.input.count -= static_cast<int32_t>(take);
      collected += take;
    } else {
      int c = NextByte(e.input);
      if (c < 0) break;
      window[collected++] = static_cast<unsigned char>(c);
    }
    if (collected == kWindowSize) {
      if (FlushOutput(e.decoder, window, collected) != 0 || e.decoder.diskFull != 0) return;
      collected = 0;
    }
  }
  if (collected > 0) FlushOutput(e.decoder, window, collected);
}

// The decoder's result as the archive's: its own codes below kUnpackWriteFailed map to
// archive codes, FlushOutput's pass through.
int ExtractDecoded(int r) {
  if (r == kInflateOk || r >= kUnpackWriteFailed) return r;
  return r == kInflateNoMemory ? kUnpackDecoderMemory : kUnpackArchiveErrors;
}

// The data of a member whose output file is open: stored or deflated, then the file is
// closed with its time and attributes, and checked. A failed write deletes the partial file
// and stops the archive (the disk is full); a decoder error, a CRC mismatch or output cut
// at the declared size keeps the file and marks the result; a read error of the medium
// marks it kUnpackArchiveEnded; a method other than stored or deflated leaves the file
// empty, with a remark. A member a worker decoded is written from its output; when it
// turned out to need the window of the member before it, it is decoded here after all.
MemberFlow ExtractClose(EngineState& e, int decoded, bool readFailed, int* result);

MemberFlow ExtractData(EngineState& e, const MemberJob& job, MemberPool* pool, int id, int* result) {
  int decoded = 0;
  bool readFailed = false;
  int r = kInflateNeedsPredecessor;
  // Whatever passes through the window from here must find it as one thread would have.
  MemberPoolRestoreWindow(e, pool);
  if (job.dispatched && MemberPoolWrite(e, pool, id, &r, &readFailed)) {
    decoded = ExtractDecoded(r);
  } else {
    const bool hasData = e.local.method == 0 || e.local.method == 8;
    // Other headers were read since this one: the input is put back at the member's data.
    if (pool != nullptr && hasData) PositionAtMemberData(e.input, job.dataOffset, job.dataLength);
    LimitInputToMember(e.input);
    switch (e.local.method) {
      case 0:
        ExtractStored(e);
        break;
      case 8:
        decoded = ExtractDecoded(MemberDecoder(e.decoder));
        break;
      default:
        RestoreInputAfterMember(e.input);
        CloseOutputFile(e);
        *result = std::max(*result, static_cast<int>(kUnpackRemark));
        return kMemberNext;
    }
    RestoreInputAfterMember(e.input);
    readFailed = e.input.readFailed;
  }
  return ExtractClose(e, decoded, readFailed, result);
}

// Closes the member's file with its time and attributes, and checks what its data gave.
MemberFlow ExtractClose(EngineState& e, int decoded, bool readFailed, int* result) {
  CloseOutputFile(e);
  if (e.decoder.memberOverrun) {  // cut at its declared size: damaged, and the archive goes on
    *result = std::max(*result, static_cast<int>(kUnpackArchiveErrors));
    return kMemberNext;
  }
  if (e.decoder.diskFull == 2) {
    DeleteOutputFile(e);
    *result = std::max(*result, static_cast<int>(kUnpackWriteFailed));
    return kMemberStopArchive;
  }
  if (decoded != 0) {
    *result = std::max(*result, decoded);
  } else if (e.decoder.memberCrc != e.local.crc32) {
    *result = std::max(*result, static_cast<int>(kUnpackArchiveErrors));
  }
  if (readFailed) *result = std::max(*result, static_cast<int>(kUnpackArchiveEnded));
  return kMemberNext;
}

// The header phase of one member taken from the directory: positions the input at its
// local header (repairing offsets where the archive sits behind other data), reads the
// header, its name and extra field, and keeps in *job what the rest of the member needs.
// It creates nothing. pooled: the name as stored moves into the job (later headers are
// read before this member is written).
void MemberHeader(EngineState& e, MemberInfo* m, MemberJob* job, bool pooled) {
  job->member = m;
  job->outcome = HeaderOutcome{false, kUnpackOk};
  job->extract = job->stopAfter = job->dispatched = false;
  job->fullName = nullptr;
  job->fullNameSize = 0;
  e.current = m;
  e.membersVisited += 1;
  const bool first = e.membersVisited == 1;
  e.input.readFailed = false;
  if (!ExtractPosition(e, *m, first, &job->outcome)) return;
  bool go = false;
  if (ExtractFindLocalHeader(e, *m, first, &job->outcome, &go) == kMemberStopArchive) {
    job->stopAfter = true;
    return;
  }
  if (!go || !ExtractReadLocal(e, *m, &job->outcome)) return;
  ExtractNormaliseSeparators(e, &job->outcome);
  job->extract = true;
  job->local = e.local;
  memcpy(job->memberName, e.memberName, sizeof job->memberName);
  job->dataOffset = e.input.blockOffset + static_cast<int32_t>(e.input.readPointer - e.input.inputBuffer);
  job->dataLength = e.input.memberBytesLeft;
  job->declaredSize = m->uncompressedSize;
  if (pooled) {
    job->fullName = e.fullName;
    job->fullNameSize = e.fullNameSize;
    e.fullName = nullptr;
    e.fullNameSize = 0;
  }
}

// The rest of a member, in member order: maps its name (creating its folders), creates its
// file and writes its data. A dispatched member that is not written is taken back from
// its worker. id: the job's MemberJobId.
MemberFlow MemberWrite(EngineState& e, const MemberJob& job, MemberPool* pool, int id, int* result) {
  e.current = job.member;
  e.local = job.local;
  memcpy(e.memberName, job.memberName, sizeof e.memberName);
  int r = MapMemberName(e);
  const bool named = r != kMapFolderCreated && r != kMapVolumeLabel && r != kMapFolderExisted;
  if (named && r > kUnpackRemark) *result = std::max(*result, static_cast<int>(kUnpackArchiveErrors));
  if (!named || r > kUnpackRemark) {
    if (job.dispatched) MemberPoolDiscard(pool, id);
    return kMemberNext;
  }
  e.decoder.diskFull = 0;
  e.decoder.memberWritten = 0;
  e.decoder.memberOverrun = false;
  e.decoder.declaredSize = job.declaredSize;
  for (char* p = e.memberName; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  e.decoder.memberCrc = 0;
  if (job.dispatched) {
    const int unnamed = MemberPoolTakeUnnamed(e, pool, id);
    if (unnamed >= 0 && LinkOutputFile(e, unnamed) == kUnpackOk) {
      // Its bytes reach the observer as the flushes of a run on one thread would have.
      for (uint64_t left = e.decoder.memberWritten; left > 0;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kWindowSize));
        EngineNoteBytes(e.decoder.observer, n);
        left -= n;
      }
      MemberPoolSkipWindow(e, pool, job, e.decoder.memberWritten);
      return ExtractClose(e, 0, false, result);
    }
    // Not named: the worker's output is gone with it, and the member is decoded here.
    e.decoder.memberCrc = 0;
    e.decoder.memberWritten = 0;
  }
  if (OpenOutputFile(e) != kUnpackOk) {
    *result = std::max(*result, static_cast<int>(kUnpackWriteFailed));
    if (job.dispatched) MemberPoolDiscard(pool, id);
    return kMemberNext;
  }
  return ExtractData(e, job, pool, id, result);
}

// Finishes one member whose header phase is done and joins its result into *result. Two
// things stop the archive (kMemberStopArchive): a failed write, since the disk is full and
// every later member would fail the same way, and a failed seek back to a local header.
MemberFlow MemberFinish(EngineState& e, const MemberJob& job, MemberPool* pool, int id, int* result) {
  *result = HeaderApply(job.outcome, *result);
  if (!job.extract) return job.stopAfter ? kMemberStopArchive : kMemberNext;
  if (pool == nullptr) return MemberWrite(e, job, pool, id, result);
  // The name as stored is the job's while the member is written.
  char* const held = e.fullName;
  const uint32_t heldSize = e.fullNameSize;
  e.fullName = job.fullName;
  e.fullNameSize = job.fullNameSize;
  const MemberFlow flow = MemberWrite(e, job, pool, id, result);
  e.fullName = held;
  e.fullNameSize = heldSize;
  return flow;
}

// Puts the read position back where the directory block ended (block, offset in it, bytes
// left), since extracting its members moved it; the next block is read from there. A block
// that cannot be read again leaves nothing to read, which ends the directory.
void ExtractRestoreDirectory(EngineState& e, int32_t block, ptrdiff_t at, int32_t count) {
  if (block < 0) return;
  if (e.input.blockOffset != block && ReadArchiveBlockAt(e.input, block) <= 0) {
    e.input.count = 0;
    return;
  }
  if (at + count > e.input.blockValid) count = 0;
  e.input.readPointer = e.input.inputBuffer + at;
  e.input.count = count;
}

// A directory block taken for extraction with workers: its entries, the jobs of the
// headers read, and what reading it found, kept until its members are written.
struct TakenBlock {
  MemberInfo* members;  // kMemberSlots each
  MemberJob* jobs;
  int count;            // entries taken
  int prepared;         // headers read: all of them, or up to one that stops the archive
  bool stops;           // the header phase stops the archive in this block
  bool ended;           // the directory ends with this block
  int setCode, joinCode;
  int32_t block;        // where the directory goes on: its input block, the offset there
  ptrdiff_t at;         // and the bytes left
  int32_t left;
};

// The second set of entries and jobs, for the block read while the one before it is written.
struct SpareBlocks {
  MemberInfo members[2][kMemberSlots];
  MemberJob jobs[kMemberSlots];
};

// Reads the next directory block and the headers of its members, and hands each job to
// the workers as soon as its header is read. What it finds stays in *t: nothing is
// created and the result is not touched until the block's turn comes.
void TakeBlock(EngineState& e, MemberPool* pool, int number, TakenBlock* t) {
  MemberPoolOffer(pool, number, t->jobs, 0);
  t->count = ReadDirectoryBlock(e, &t->ended, &t->setCode, &t->joinCode);
  memcpy(t->members, e.members, sizeof(MemberInfo) * static_cast<size_t>(t->count));
  t->block = e.input.blockOffset;
  t->at = e.input.readPointer - e.input.inputBuffer;
  t->left = e.input.count;
  t->prepared = 0;
  t->stops = false;
  while (t->prepared < t->count && !t->stops) {
    MemberHeader(e, &t->members[t->prepared], &t->jobs[t->prepared], true);
    t->stops = t->jobs[t->prepared++].stopAfter;
    MemberPoolOffer(pool, number, t->jobs, t->prepared);
  }
}

// Frees the names the block's jobs hold. Only once no worker can copy those jobs any more:
// the block retired, or the pool stopped.
void ReleaseNames(TakenBlock& t) {
  for (int i = 0; i < t.prepared; ++i) {
    EngineFree(t.jobs[i].fullName);
    t.jobs[i].fullName = nullptr;
  }
  t.prepared = 0;
}

// The blocks of the archive with workers. While one block's members are written, the next
// block's directory entries and headers are already read and its members are being
// decoded, so the workers do not wait at the end of each block while the writer catches
// up. Its results are applied only when its turn comes, as on one thread: where the
// archive stops first, nothing that block found shows.
int ExtractBlocksPooled(EngineState& e, MemberPool* pool, SpareBlocks& spare, bool* anyTaken, bool* stopped) {
  int result = kUnpackOk;
  TakenBlock taken[2] = {};
  taken[0].members = spare.members[0];
  taken[0].jobs = e.jobs;
  taken[1].members = spare.members[1];
  taken[1].jobs = spare.jobs;
  int number = 0;
  TakeBlock(e, pool, number, &taken[0]);
  for (;;) {
    TakenBlock& t = taken[number % 2];
    TakenBlock& next = taken[(number + 1) % 2];
    const bool ahead = !t.ended && !t.stops;
    if (ahead) {
      if (t.count > 0) ExtractRestoreDirectory(e, t.block, t.at, t.left);
      TakeBlock(e, pool, number + 1, &next);
    }
    if (t.setCode != 0) result = t.setCode;
    result = std::max(result, t.joinCode);
    if (t.count > 0) *anyTaken = true;
    for (int i = 0; i < t.prepared && !*stopped; ++i) {
      *stopped = MemberFinish(e, t.jobs[i], pool, MemberJobId(number, i), &result) == kMemberStopArchive;
    }
    if (*stopped) {
      MemberPoolStop(e, pool);  // abandons what is still being decoded
      ReleaseNames(t);
      ReleaseNames(next);
      return result;
    }
    MemberPoolRetire(pool, number);
    ReleaseNames(t);
    if (!ahead) break;
    ++number;
  }
  MemberPoolStop(e, pool);
  return result;
}

}  // namespace

// Alternates between reading up to kMemberSlots directory entries and extracting them,
// so memory stays bounded however many members the archive has. The directory position is
// saved before extraction and restored after it. kUnpackNoMembers when no entry could be
// taken and nothing worse than a remark happened.
//
// With more than one thread, the headers of a block's members are read first, workers
// decode the deflated members meanwhile, and each member is then named, created and
// written in directory order from its worker's output; the next block's entries and
// headers are read before that, so that the workers go on into it. Every folder, file,
// observer call and result comes as in the run on one thread.
int ExtractMembers(EngineState& e) {
  // The calling thread decodes too (every member no worker has reached when it comes to
  // write it), so threads - 1 workers keep that many processors busy.
  MemberPool* pool = e.threads > 1 ? MemberPoolStart(e, e.threads - 1) : nullptr;
  SpareBlocks* spare = nullptr;
  if (pool != nullptr) {
    spare = static_cast<SpareBlocks*>(EngineAlloc(sizeof(SpareBlocks)));
    if (spare == nullptr) {  // then the members are decoded here, one after the other
      MemberPoolStop(e, pool);
      pool = nullptr;
    }
  }
  int result = kUnpackOk;
  bool anyTaken = false;
  bool stopped = false;
  if (pool != nullptr) {
    result = ExtractBlocksPooled(e, pool, *spare, &anyTaken, &stopped);
    EngineFree(spare);
  } else {
    bool ended = false;
    while (!ended && !stopped) {
      int setCode = 0, joinCode = 0;
      const int n = ReadDirectoryBlock(e, &ended, &setCode, &joinCode);
      if (setCode != 0) result = setCode;
      result = std::max(result, joinCode);
      if (n > 0) anyTaken = true;
      const int32_t block = e.input.blockOffset;
      const ptrdiff_t at = e.input.readPointer - e.input.inputBuffer;
      const int32_t count = e.input.count;
      for (int i = 0; i < n && !stopped; ++i) {
        MemberHeader(e, &e.members[i], &e.jobs[0], false);
        stopped = MemberFinish(e, e.jobs[0], nullptr, 0, &result) == kMemberStopArchive;
      }
      if (!stopped && n > 0) ExtractRestoreDirectory(e, block, at, count);
    }
  }
  if (stopped) return result;
  if (result == kUnpackOk && e.endRecordMissing) result = kUnpackRemark;
  if (!anyTaken && result <= kUnpackRemark) return kUnpackNoMembers;
  return result;
}

// The file part of FlushOutput: count bytes written whole, or the disk is full.
int WriteMemberBytes(DecoderState& d, const unsigned char* bytes, uint32_t count) {
  uint32_t written = 0;
  while (written < count) {
    int n = _write(d.outputFile, bytes + written, count - written);
    if (n <= 0) {
      d.writeError = n < 0 ? errno : EIO;
      d.diskFull = 2;
      return kUnpackWriteFailed;
    }
    written += static_cast<uint32_t>(n);
  }
  d.memberWritten += count;
  if (count > 0) EngineNoteBytes(d.observer, count);
  return kUnpackOk;
}

// Takes count decoded bytes of the member: into the CRC, then to the output file (or the
// in-memory sink), whole, and then reports them to the observer. After one failed write
// every later call fails at once (diskFull), so the decoder stops.
int FlushOutput(DecoderState& d, const unsigned char* bytes, uint32_t count) {
  // A full window has been written over: from here on every distance stays in the member.
  if (count == kWindowSize) d.predecessorUnknown = false;
  if (!d.sinkSkipsCrc) d.memberCrc = UpdateCrc32(d.crcTable, d.memberCrc, bytes, count);
  if (count == 0) return 0;
  if (d.diskFull != 0) return kUnpackWriteFailed;
  if (d.sink != nullptr && !d.sinkCutsMember) {
    if (d.sink(d.sinkContext, bytes, count) == 0) return 0;
    d.diskFull = 2;
    return kUnpackWriteFailed;
  }
  // Never more than the member declares: output that grows past its declared size is cut
  // there and ends the member (ExtractData reports it as damaged), so the declared total
  // bounds what an archive writes.
  const uint64_t declared = d.declaredSize;
  const uint64_t room = declared - std::min<uint64_t>(d.memberWritten, declared);
  const bool overrun = count > room;
  const uint32_t flushed = count;
  if (overrun) count = static_cast<uint32_t>(room);
  if (d.sink != nullptr) {  // a worker's: the bytes are written later, in member order
    // The sink gets the whole flush (the window as it stands), and what of it is written.
    d.sinkWrite = count;
    if (d.sink(d.sinkContext, bytes, flushed) != 0) {
      d.diskFull = 2;
      return kUnpackWriteFailed;
    }
    d.memberWritten += count;
  } else if (WriteMemberBytes(d, bytes, count) != kUnpackOk) {
    return kUnpackWriteFailed;
  }
  if (overrun) {
    d.memberOverrun = true;
    return kMemberCut;  // stops the copy or the decoder; the file itself is fine
  }
  return 0;
}
