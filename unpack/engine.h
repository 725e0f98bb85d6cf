// The archive engine's inner header: its records (the context of one archive, EngineState;
// the input of one reader, ArchiveInput; the state of one member in flight, DecoderState),
// the records of members and decode tables, the result codes, and the prototypes that the
// engine's files share, grouped by source file. Every function takes the records it reads
// and writes as parameters; results come back as return values or through them. Only unpack/*.cpp, the tests, benchmarks and fuzzers
// include it; the rest of the program sees unpack/unpack.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "unpack/unpack.h"

// ---- sizes ----
constexpr int32_t kInputBlockSize = 8192;      // one block of the archive file
constexpr int32_t kLookAheadSize = 4;           // bytes behind the block for the end-record search
constexpr int32_t kReadAheadSize = 65536;      // raw archive bytes taken per system read
constexpr uint32_t kWindowSize = 32768;         // OutputWindow: output buffer and sliding window
constexpr int kMemberSlots = 64;                // central entries taken per directory block
constexpr int kMemberNameSize = 260;            // member name / member path: 259 characters + NUL
constexpr int kMaxMemberName = kMemberNameSize - 1;
constexpr int kBuildPathSize = 1024;            // long and short paths while a name is mapped
constexpr int32_t kEndRecordSearch = 66000;     // bytes back from the end searched for the end record
constexpr int kEndRecordSize = 22;
constexpr unsigned kMaxUnpackThreads = 64;       // SETUP_THREADS beyond this is taken as this
static_assert(kInputBlockSize % 256 == 0, "a block must start at key byte 0");
static_assert(kReadAheadSize % kInputBlockSize == 0, "read-ahead holds whole blocks");
static_assert(kBuildPathSize > 512 + kMemberNameSize, "root plus member name fit a build path");

// ---- result codes (UnpackArchive; combined by taking the larger) ----
enum UnpackResult : int {
  kUnpackOk = 0,
  kUnpackRemark = 1,          // extracted, with a remark
  kUnpackArchiveErrors = 2,   // repairs, CRC mismatch, invalid data, unusable names
  kUnpackSevere = 3,          // directory not where stated, missing entries, bad destination
  kUnpackNoMemory = 4,        // engine buffers or the CRC-32 table
  kUnpackDecoderMemory = 6,   // the DEFLATE decoder ran out of memory
  kUnpackNotFound = 9,        // no archive at the path (also with ".pk")
  kUnpackDestMemory = 10,     // out of memory while setting up the destination
  kUnpackNoMembers = 11,      // the central directory yields no members
  kUnpackWriteFailed = 50,    // an output file could not be created or written
  kUnpackArchiveEnded = 51,   // the archive ended unexpectedly
  kUnpackStopped = kUnpackStoppedByCaller,  // the observer refused the archive's declared size
  kMemberCut = 53,            // (inside the engine only) a member reached its declared size
  kUnpackIsFolder = 76,       // the path with ".pk" appended is a folder
};

// Results of MapMemberName and BuildOutputPath beyond the codes above; none of them leaves
// the engine (ExtractMembers turns each into "next member" or kUnpackArchiveErrors).
constexpr int kMapFolderCreated = 77;  // a folder entry whose folder was created
constexpr int kMapVolumeLabel = 78;    // a volume label (never applied)
constexpr int kMapPathTooLong = 79;    // the path would not fit
constexpr int kMapFolderExisted = 80;  // a folder entry whose folder was there already
constexpr int kPathUnknownMode = 99;   // BuildOutputPath was given no mode it knows

// One central directory entry as taken for extraction.
struct MemberInfo {
  int32_t headerOffset;     // local header offset as the central entry states it
  uint32_t compressedSize;  // from the central entry (used when local bit 3 is set)
  uint32_t uncompressedSize;  // what the central entry declares; no more is ever written
  uint32_t crc32;           // from the central entry (used when local bit 3 is set)
  uint8_t hostVersion;      // low byte of "version made by"
  uint8_t hostSystem;       // high byte of "version made by", at most 19
  uint32_t fileAttributes;  // low byte of the external attributes, + 0x20 unless a folder
  bool volumeLabel;         // attribute bit 3 on a DOS-like host
  bool unixAttributes;      // some bit of the high 16 attribute bits is set
  bool utf8Name;            // general-purpose bit 11 of the central entry
};

// The fields of the local header that extraction uses.
struct LocalHeader {
  uint16_t flags;           // general-purpose flags
  uint16_t method;          // 0 stored, 8 deflated
  uint32_t dosDateTime;     // time in the low 16 bits, date in the high 16 bits
  uint32_t crc32;           // expected CRC-32 (the central one when bit 3 is set)
  uint32_t compressedSize;  // member data bytes (the central one when bit 3 is set)
  uint16_t nameLength;
  uint16_t extraLength;
};

// The end-of-central-directory record.
struct EndRecord {
  uint16_t diskNumber;       // number of this disk
  uint16_t totalEntries;     // entries of the whole directory
  uint32_t directorySize;    // bytes
  uint32_t directoryOffset;  // from the start of the archive proper
};

// One entry of a decode table. op: 0..13 length/distance with op extra bits (value = base),
// 15 end of block, 16 plain symbol (value), 17..32 sub-table of op-16 bits (next), 99 no
// symbol has this pattern.
struct DecodeEntry {
  uint8_t op;
  uint8_t bits;  // input bits this entry accounts for at its level
  union {
    uint16_t value;
    DecodeEntry* next;
  };
};
constexpr uint8_t kOpEndOfBlock = 15;
constexpr uint8_t kOpPlain = 16;
constexpr uint8_t kOpInvalid = 99;

// Where FlushOutput sends member bytes when no output file is open (benchmarks and tests
// that decode in memory). Returns 0, or a nonzero code that stops the decoder.
typedef int (*EngineOutputSink)(void* context, const unsigned char* bytes, uint32_t count);

// The scrambled input of one reader: the archive's descriptor, its blocks and read-ahead, and
// the member data admitted so far. The archive context has one; every worker that decodes
// members has its own on the same file, since the keystream depends only on the offset.
struct ArchiveInput {
  const ScrambleKey* key;        // keystream given to UnpackArchive
  int archiveFile;               // _open descriptor; -1 when not open
  int32_t archiveLength;         // bytes, from the file's status
  int64_t filePosition;          // where the next _read starts
  unsigned char* inputBuffer;    // kInputBlockSize + kLookAheadSize bytes, descrambled; the
                                 // same allocation goes on with the read-ahead's bytes
  unsigned char* readAhead;      // aheadCapacity raw bytes of the file, as read
  int32_t aheadCapacity;         // bytes one system read asks for (whole blocks)
  int64_t aheadStart;            // file offset of readAhead[0]
  int32_t aheadLength;           // bytes readAhead holds
  bool aheadToEnd;               // the read that filled it reached the end of the file
  bool aheadFailed;              // ... or stopped at a read error just after its bytes
  int64_t systemPosition;        // the file position the system holds; -1 when unknown
  int32_t blockOffset;           // file offset of the block in inputBuffer; -1 when none valid
  int32_t blockValid;            // bytes of real data in inputBuffer
  unsigned char* readPointer;    // next byte to hand out
  int32_t count;                 // bytes left from readPointer on (negative: none)
  int32_t memberBytesLeft;       // member data not yet admitted into count
  unsigned char* leftoverPointer;  // buffered bytes beyond the member, set aside
  int32_t leftoverCount;
  bool readFailed;               // a system read failed while member data was taken
  std::mutex* readLock;          // held around each system read while workers read the same
                                 // archive (the platform's descriptors are not all plain
                                 // files); nullptr on one thread
};

// One member in flight: its decoder (window, bit buffer, fixed tables) and where its bytes
// go (the CRC, the output file or the sink, the observer). Whoever decodes a member owns one.
struct DecoderState {
  ArchiveInput* input;           // the member's compressed data comes from here
  unsigned char* outputWindow;   // kWindowSize bytes, zeroed when allocated
  uint32_t windowPos;            // next write position in outputWindow
  uint64_t bitBuffer;            // input bits not yet used; next bit is bit 0
  uint32_t bitCount;             // valid bits in bitBuffer
  DecodeEntry* fixedLiteralTable;
  DecodeEntry* fixedDistanceTable;
  uint32_t fixedLiteralBits;
  uint32_t fixedDistanceBits;
  const uint32_t* crcTable;      // the archive's CRC-32 slice tables (CrcTableBuild)
  uint32_t memberCrc;
  int diskFull;                  // 0 fine; 2 a write failed
  int writeError;                // errno of the write that failed (0 when none did)
  uint64_t declaredSize;         // the member's uncompressed size as its central entry declares
  uint64_t memberWritten;        // bytes written to the current member's file
  bool memberOverrun;            // the member's output grew past its declared size: cut there
  int outputFile;                // _open descriptor of the member's output; -1 when none
  UnpackObserver* observer;      // told of the bytes written (may be null)
  EngineOutputSink sink;         // used instead of outputFile when set
  void* sinkContext;
  bool sinkSkipsCrc;             // benchmarks: decoder alone, no CRC
  bool sinkCutsMember;           // the member's bytes are cut at declaredSize, as a file's
                                 // would be (a worker whose output is written later): the
                                 // sink gets each flush whole, and sinkWrite of its bytes
                                 // are the member's
  uint32_t sinkWrite;
  bool predecessorUnknown;       // the window holds nothing of the member before this one
                                 // (a worker's): a distance reaching before the member's first
                                 // byte stops the decoder until the window has wrapped once
};

// What a member's header phase does to the archive's result: some repairs and failures set
// it, the rest raise it (results combine by taking the larger).
struct HeaderOutcome {
  bool sets;
  int value;
};
// One member between its local header and its output: what the header phase read, kept for
// the phase that names and writes the member (later, in member order, when members are
// decoded on workers meanwhile).
struct MemberJob {
  MemberInfo* member;            // its central entry (in EngineState.members)
  HeaderOutcome outcome;         // the header phase's effect on the result
  bool extract;                  // the header was read: name, create and write the member
  bool stopAfter;                // the header phase stops the archive after this member
  bool dispatched;               // a worker decodes its data
  LocalHeader local;
  char memberName[kMemberNameSize];
  char* fullName;                // the name as stored (owned; nullptr: none)
  uint32_t fullNameSize;
  int32_t dataOffset;            // file offset of its first data byte
  int32_t dataLength;            // its compressed bytes (memberBytesLeft at the data's start)
  uint64_t declaredSize;
};
// The context of one archive: what UnpackArchive was given, the directory scan, the member
// being positioned and named, and the state of output names. UnpackArchive makes one per
// call and passes it by hand; nothing of it outlives the call.
struct EngineState {
  // -- the archive and its input (scrambled_input.cpp) --
  char* archivePath;             // the path being tried (caller's buffer)
  const char* destination;       // destination folder given to UnpackArchive
  UnpackObserver* observer;      // told of folders, files and bytes made; given to UnpackArchive
  ArchiveInput input;            // the reader of the directory and of the local headers
  int64_t extraBytes;            // bytes in front of the archive proper (negative: missing)
  unsigned threads;              // members decoded at once (1: one after the other)
  uint64_t declaredTotal;        // the sizes the directory declares, summed (when an observer
                                 // asks for it, or with more than one thread)

  // -- directory scan (archive_directory.cpp) --
  EndRecord end;
  int32_t endRecordPosition;     // file offset where the end record was found
  uint32_t entriesWalked;        // central entries walked over the whole archive
  MemberInfo central;            // the central entry being read
  MemberInfo* current;           // the entry whose strings are being read
  MemberInfo members[kMemberSlots];
  int memberCount;               // slots filled by the last directory block
  uint16_t centralNameLength, centralExtraLength, centralCommentLength;
  LocalHeader local;
  char memberName[kMemberNameSize];  // current member name, later the member path
  char* fullName;                // the name as stored, whole; grows as needed
  uint32_t fullNameSize;
  unsigned char* extraField;     // the last extra field read
  uint32_t extraFieldLength;

  // -- member extraction (extract_members.cpp, crc32.cpp) --
  uint32_t membersVisited;       // members positioned so far in the archive
  int64_t previousExtraBytes;    // extraBytes before a repair set it to 0
  bool endRecordMissing;
  bool backslashRemark;
  bool outputIsWide;             // created under its raw UTF-8 name
  uint32_t* crcTable;            // 8 x 256 entries (slice tables), built once per attempt
  DecoderState decoder;          // the member decoded on the calling thread; its window is
                                 // the one a run on one thread would hold
  MemberJob jobs[kMemberSlots];  // the members of the directory block being extracted

  // -- output names (output_names.cpp) --
  char* root;                    // destination + "/", or nullptr
  size_t rootLength;
  char* longPath;                // kBuildPathSize bytes each, kept for the archive
  char* shortPath;
  size_t longEnd, shortEnd;
  bool pathBuilding;             // a member path is being built in them
  bool createdFolder;
  char lastDrive[4];             // "X:/" of the last volume query, "" when none
  bool shortNames;               // that volume allows at most 12 characters per name
  int8_t volumeKinds[26];        // per drive letter: 0 not asked yet, 1 long names, 2 short, 3 failed
  char verifiedFolder[kBuildPathSize];  // folder part ("X/y/") of the last member path taken
  size_t verifiedLength;
};

// ---- the caller's observer (unpack_archive.cpp) ----
// Each tolerates a null observer or a null entry (the engine's in-memory users).
void EngineNoteFolder(const UnpackObserver* observer, const char* path);
void EngineNoteFile(const UnpackObserver* observer, const char* path);
void EngineNoteBytes(const UnpackObserver* observer, uint32_t count);
// Nonzero: the observer stops the archive.
int EngineNoteDeclaredBytes(const UnpackObserver* observer, uint64_t total);

// ---- engine memory (scrambled_input.cpp) ----
// Every engine allocation goes through these, so tests can fail the nth one and benchmarks
// can measure the engine's peak heap.
void* EngineAlloc(size_t size);
void* EngineAllocZeroed(size_t size);
void EngineFree(void* block);
// Test hook: the nth EngineAlloc from now on fails (n counts from 1; 0 disarms).
void EngineFailAllocation(long n);
// Bytes the engine holds now and the most it held since the last reset.
size_t EngineHeapInUse(void);
size_t EngineHeapPeak(void);
void EngineHeapResetPeak(void);

// ---- scrambled input (scrambled_input.cpp) ----
// Reads the block at blockStart (a multiple of kInputBlockSize) into inputBuffer and
// descrambles it; the bytes read, 0 at the end of the file, -1 on a read error.
int32_t ReadArchiveBlockAt(ArchiveInput& in, int32_t blockStart);
int32_t ReadNextArchiveBlock(ArchiveInput& in);
uint32_t ReadArchiveBytes(ArchiveInput& in, void* dest, uint32_t n);
int ReadInputByte(ArchiveInput& in);
// PositionInput at an offset stored in the archive, shifted by the bytes in front of it.
int SeekArchive(ArchiveInput& in, int64_t extraBytes, int32_t offset);
// Points the input at file offset target, reading its block when it is not the one held.
// 0, or 51 when nothing could be read there.
int PositionInput(ArchiveInput& in, int32_t target);
void LimitInputToMember(ArchiveInput& in);
void RestoreInputAfterMember(ArchiveInput& in);
void DescrambleBlock(const ScrambleKey& key, unsigned char* block, int32_t length, int32_t fileOffset);
// DescrambleBlock of length bytes from `from` into `to`, in one pass over the data.
void DescrambleCopy(const ScrambleKey& key, unsigned char* to, const unsigned char* from, int32_t length, int32_t fileOffset);
// The input's size in bytes with its read-ahead, and the reset for a newly opened archive.
constexpr size_t InputAllocationSize(void) { return kInputBlockSize + kLookAheadSize + kReadAheadSize; }
void InputAttach(ArchiveInput& in, unsigned char* allocation, int32_t aheadCapacity = kReadAheadSize);
// Puts the input where a member's data starts (file offset at, length bytes of data), as
// the reader that has just read its local header stands there. A reader that did not read
// that header (a worker, or after later headers were read) is given the same bytes.
void PositionAtMemberData(ArchiveInput& in, int32_t at, int32_t length);
void InputForgetReadAhead(ArchiveInput& in);
void ArchiveCleanup(EngineState& e);

// The next member byte, or -1 at the end of the member's data or of the file.
inline int NextByte(ArchiveInput& in) {
  if (--in.count >= 0) return *in.readPointer++;
  return ReadInputByte(in);
}

// ---- directory scan (archive_directory.cpp) ----
int ProcessArchive(EngineState& e, char* path, bool lastChance);
int FindEndRecord(EngineState& e, int32_t searchLength);
// Fills up to 64 slots; *ended tells whether the directory has ended. *setCode gets 3 or 51
// (they set the result), *joinCode the largest code from reading names and fields.
int ReadDirectoryBlock(EngineState& e, bool* ended, int* setCode, int* joinCode);
int ReadLocalHeader(EngineState& e);
enum StringMode { kStringSkip, kStringCentralName, kStringLocalName, kStringExtraField };
int ReadMemberString(EngineState& e, uint32_t length, StringMode mode);

// ---- member extraction (extract_members.cpp, member_workers.cpp) ----
struct MemberPool;
// Starts up to `workers` threads that decode deflated members for the archive of e, each
// with its own input and decoder state; nullptr when not one could be set up (then the
// members are decoded on the calling thread).
MemberPool* MemberPoolStart(EngineState& e, unsigned workers);
// A job is named by its block and its index there: block * kMemberSlots + index. Blocks are
// numbered from 0 in the order they are offered.
inline int MemberJobId(int block, int index) { return block * kMemberSlots + index; }
// Hands the workers the first `count` jobs of directory block `block` as their headers are
// read; they take the dispatched ones in order. A block is offered while the one before it
// is still being written, never earlier: the block two before it, whose place it takes, has
// been retired.
void MemberPoolOffer(MemberPool* pool, int block, MemberJob* jobs, int count);
// Every job of `block` has been written or passed over: workers take none of it any more.
void MemberPoolRetire(MemberPool* pool, int block);
// For the dispatched job `job` (MemberJobId): writes its decoded bytes to e.decoder's output
// file as they come, in order, as FlushOutput would have, and leaves in e.decoder what
// decoding it there would have left (CRC, written bytes, cut, window). *decoded gets the
// decoder's result and *readFailed whether the medium failed. False when no worker has
// taken the member yet, or when it needs the window the member before it left (nothing was
// written): then the caller decodes it itself. The same when its output went to an unnamed
// file that MemberPoolTakeUnnamed handed out and the caller could not name.
bool MemberPoolWrite(EngineState& e, MemberPool* pool, int job, int* decoded, bool* readFailed);
// The dispatched job `job` is not written (its name was refused, its file not created).
void MemberPoolDiscard(MemberPool* pool, int job);
// For the dispatched job `job`, when a worker decoded it cleanly into an unnamed file: that
// file's descriptor, for the caller to name as the member's file, with e.decoder left as
// decoding it there would have left it (CRC, bytes written); -1 otherwise (nothing was
// written; MemberPoolWrite then writes it, or tells the caller to decode it). The first call
// opens the folder for unnamed files in the destination's root.
int MemberPoolTakeUnnamed(EngineState& e, MemberPool* pool, int job);
// The member of `job` was named from its unnamed file: its `produced` bytes never passed
// through e's window, which MemberPoolRestoreWindow brings up to date before the calling
// thread next uses it (by decoding such members again, as few as cover what the window
// would hold).
void MemberPoolSkipWindow(EngineState& e, MemberPool* pool, const MemberJob& job, uint64_t produced);
void MemberPoolRestoreWindow(EngineState& e, MemberPool* pool);
// Stops the workers (abandoning what they decode) and releases everything; e's archive
// reads no longer take the pool's read lock.
void MemberPoolStop(EngineState& e, MemberPool* pool);
int ExtractMembers(EngineState& e);
// Writes count bytes to d.outputFile whole, counts them and tells the observer; 0, or
// kUnpackWriteFailed (d.diskFull, d.writeError).
int WriteMemberBytes(DecoderState& d, const unsigned char* bytes, uint32_t count);
// Takes count decoded bytes of the member in d. 0, or a code that stops the decoder:
// kUnpackWriteFailed when a write failed (d.diskFull), kMemberCut when the member reached
// its declared size (d.memberOverrun), or the sink's refusal.
int FlushOutput(DecoderState& d, const unsigned char* bytes, uint32_t count);

// ---- CRC-32 (crc32.cpp) ----
// The slice tables of UpdateCrc32, or nullptr when out of memory; CrcTableRelease frees them.
uint32_t* CrcTableBuild(void);
void CrcTableRelease(uint32_t* table);
// crc after count more bytes; 0 when bytes or the table is null.
uint32_t UpdateCrc32(const uint32_t* table, uint32_t crc, const unsigned char* bytes, size_t count);
// Whether UpdateCrc32 folds with carry-less multiplication on this CPU (chosen at run time).
bool Crc32UsesCarryless(void);
// Test hook: true makes UpdateCrc32 use the table method even where folding is available.
void Crc32ForceTableMethod(bool force);

// ---- DEFLATE decoder (inflate.cpp, inflate_reference.cpp, decode_tables.cpp) ----
// Results of InflateMember below kUnpackWriteFailed; FlushOutput's own codes (50 and up)
// pass through unchanged.
enum InflateResult : int {
  kInflateOk = 0,
  kInflateBadData = 1,     // invalid data, or the input ended before the final block did
  kInflateBadCode = 2,     // block type 3, or a code whose lengths are oversubscribed
  kInflateNoMemory = 3,    // a decode table could not be allocated
  kInflateNeedsPredecessor = 4,  // (predecessorUnknown) a distance reached before the member's
                                 // first byte: decode it again after the member before it
};
// Results of BuildDecodeTables (the same numbers the decoder passes on where they fail it).
enum TableBuildResult : int {
  kTableComplete = 0,
  kTableIncomplete = 1,     // some bit patterns have no symbol; the tables are still built
  kTableOversubscribed = 2,
  kTableNoMemory = 3,
};

// The decoder of the program: exact results with a fast loop wherever enough input is
// buffered. InflateMemberReference is the plain table decoder it must agree with on every
// input (bytes written, CRC, result); tests and the fuzz target compare the two.
int InflateMember(DecoderState& d);
int InflateMemberReference(DecoderState& d);
// The decoder ExtractMembers calls for deflated members: InflateMember, unless a test or
// the fuzz target points it at InflateMemberReference to compare whole extractions.
extern int (*MemberDecoder)(DecoderState& d);
// Whether the thread that writes members also decodes some of them (the ones no worker has
// taken, and later ones ahead while it waits); tests turn it off so that every deflated
// member goes through a worker.
extern bool MemberPoolWriterDecodes;
// Whether workers decode members whole into unnamed files where the destination allows
// it; tests turn it off to send every member through the rings (and spills).
extern bool MemberPoolUnnamedFiles;
// Most bytes a worker puts aside in its spill (a scratch file) once its ring is full; 0
// makes no spill, so that workers wait for room in their rings. Tests make it small.
extern uint32_t MemberPoolSpillSize;
// Whether the decoder's fast loop may take its BMI2 build where the processor has BMI2;
// tests turn it off to check the build for any x86-64 on the same machine.
extern bool InflateMayUseBmi2;
int ReleaseFixedTables(DecoderState& d);
int BuildDecodeTables(const unsigned* lengths, unsigned n, unsigned plainCount,
                      const uint16_t* bases, const uint8_t* extraBits, DecodeEntry** root,
                      uint32_t* lookupBits);
void FreeDecodeTables(DecodeEntry* root);
// For a complete, nonempty code: the root width BuildDecodeTables would choose (*rootBits)
// and, for each code in canonical order (by length, then by symbol), the bits a reader of
// those tables asks for before it reaches the code's entry (need[i]: the widths of the
// tables on the code's way, added up; need may be nullptr for the root's width alone; every
// code no longer than the root has the root's width there). Builds nothing, allocates nothing.
void MeasureDecodeTables(const unsigned* lengths, unsigned n, uint32_t lookupBits, uint8_t* need,
                         uint32_t* rootBits);
// The same root width from the code's lengths counted by length (count[1..longest]; longest
// at most 15), with endOfBlockLength the end-of-block symbol's length (0 when it has no
// code) or, for a code without one, any length above 15.
uint32_t MeasureRootWidth(const unsigned* count, unsigned longest, unsigned endOfBlockLength, uint32_t lookupBits);

// ---- output names (output_names.cpp) ----
enum PathMode { kPathRoot, kPathStart, kPathAppendFolder, kPathAppendName, kPathTakePath, kPathEnd };
int MapMemberName(EngineState& e);
int BuildOutputPath(EngineState& e, const char* text, PathMode mode, char* out = nullptr);
void MapToShortName(EngineState& e, const char* component);
int IsShortNameVolume(EngineState& e, const char* path);

// ---- output files (output_files.cpp) ----
struct WinStat;
// Creates the member's file at e.memberName and opens it as e.decoder.outputFile.
int OpenOutputFile(EngineState& e);
// The same for a file a worker filled unnamed (fd): gives it the member's name instead
// (replacing an existing file as OpenOutputFile would) and keeps it as e.decoder.outputFile.
// kUnpackWriteFailed when it cannot be named there; fd is closed then, and nothing changed.
int LinkOutputFile(EngineState& e, int fd);
// Closes the member's file and gives it the archive's time and attributes.
void CloseOutputFile(EngineState& e);
void DeleteOutputFile(EngineState& e);
int StatPath(const char* path, WinStat* status);

// ---- name character sets (name_charsets.cpp) ----
// The name of member m (null: left alone) as the OEM code page of its host has it.
void ApplyOemRule(const MemberInfo* m, char* name, bool fromLocalHeader);
int SelectUnicodeName(EngineState& e, const unsigned char* extra, uint32_t length);
// The name of a 0x7075 block as a new text (EngineFree it), or nullptr; *status 2 when a
// block failed its checks. fullName is the name as stored, whose CRC-32 the block must carry.
char* ReadUnicodePathField(const uint32_t* crcTable, const char* fullName, const unsigned char* extra,
                           uint32_t length, int* status);
bool Utf8IsValid(const char* text);
// Writes Utf8ToLocal(text) into out (size bytes, cut to fit); true when it was cut.
bool Utf8ToLocal(const char* text, char* out, size_t size);
// "#Uxxxx" or "#Lxxxxxx[xx]" into out (at least 11 bytes); returns its length.
int EscapeCodePoint(uint32_t codePoint, char* out);
