// The archive engine's inner header: its one working record (EngineState), the records of
// members and decode tables, the result codes, and the prototypes that the engine's files
// share, grouped by source file. Only unpack/*.cpp, the tests, benchmarks and fuzzers
// include it; the rest of the program sees unpack/unpack.h.
#pragma once

#include <cstddef>
#include <cstdint>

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

// All the engine's working state; UnpackArchive zeroes it at every call.
struct EngineState {
  // -- the archive and its input (scrambled_input.cpp) --
  char* archivePath;             // the path being tried (caller's buffer)
  const char* destination;       // destination folder given to UnpackArchive
  const ScrambleKey* key;        // keystream given to UnpackArchive
  UnpackObserver* observer;      // told of folders, files and bytes made; given to UnpackArchive
  int archiveFile;               // _open descriptor; -1 when not open
  int32_t archiveLength;         // bytes, from the file's status
  int64_t filePosition;          // where the next _read starts
  unsigned char* inputBuffer;    // kInputBlockSize + kLookAheadSize bytes, descrambled; the
                                 // same allocation goes on with the read-ahead's bytes
  unsigned char* readAhead;      // kReadAheadSize raw bytes of the file, as read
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
  int64_t extraBytes;            // bytes in front of the archive proper (negative: missing)
  bool readFailed;               // a system read failed while member data was taken
  unsigned char* outputWindow;   // kWindowSize bytes, zeroed when allocated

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
  uint32_t memberCrc;
  int diskFull;                  // 0 fine; 2 a write failed
  int writeError;                // errno of the write that failed (0 when none did)
  uint64_t memberWritten;        // bytes written to the current member's file
  bool memberOverrun;            // the member's output grew past its declared size: cut there
  int outputFile;                // _open descriptor of the member's output; -1 when none
  bool outputIsWide;             // created under its raw UTF-8 name
  uint32_t* crcTable;            // 8 x 256 entries (slice tables), built on demand
  EngineOutputSink sink;         // used instead of outputFile when set
  void* sinkContext;
  bool sinkSkipsCrc;             // benchmarks: decoder alone, no CRC

  // -- DEFLATE decoder (inflate.cpp) --
  uint32_t windowPos;            // next write position in outputWindow
  uint64_t bitBuffer;            // input bits not yet used; next bit is bit 0
  uint32_t bitCount;             // valid bits in bitBuffer
  DecodeEntry* fixedLiteralTable;
  DecodeEntry* fixedDistanceTable;
  uint32_t fixedLiteralBits;
  uint32_t fixedDistanceBits;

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

extern EngineState Engine;

// ---- the caller's observer (unpack_archive.cpp) ----
void EngineNoteFolder(const char* path);
void EngineNoteFile(const char* path);
void EngineNoteBytes(uint32_t count);
int EngineNoteDeclaredBytes(uint64_t total);  // nonzero: the observer stops the archive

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
int32_t ReadArchiveBlockAt(int32_t blockStart);
int32_t ReadNextArchiveBlock(void);
uint32_t ReadArchiveBytes(void* dest, uint32_t n);
int ReadInputByte(void);
int SeekArchive(int32_t offset);
// Points the input at file offset target, reading its block when it is not the one held.
// 0, or 51 when nothing could be read there.
int PositionInput(int32_t target);
void LimitInputToMember(void);
void RestoreInputAfterMember(void);
void DescrambleBlock(unsigned char* block, int32_t length, int32_t fileOffset);
// DescrambleBlock of length bytes from `from` into `to`, in one pass over the data.
void DescrambleCopy(unsigned char* to, const unsigned char* from, int32_t length, int32_t fileOffset);
// The input's size in bytes with its read-ahead, and the reset for a newly opened archive.
constexpr size_t InputAllocationSize(void) { return kInputBlockSize + kLookAheadSize + kReadAheadSize; }
void InputAttach(unsigned char* allocation);
void InputForgetReadAhead(void);
void ArchiveCleanup(void);

// The next member byte, or -1 at the end of the member's data or of the file.
inline int NextByte(void) {
  if (--Engine.count >= 0) return *Engine.readPointer++;
  return ReadInputByte();
}

// ---- directory scan (archive_directory.cpp) ----
int ProcessArchive(char* path, bool lastChance);
int FindEndRecord(int32_t searchLength);
// Fills up to 64 slots; *ended tells whether the directory has ended. *setCode gets 3 or 51
// (they set the result), *joinCode the largest code from reading names and fields.
int ReadDirectoryBlock(bool* ended, int* setCode, int* joinCode);
int ReadLocalHeader(void);
enum StringMode { kStringSkip, kStringCentralName, kStringLocalName, kStringExtraField };
int ReadMemberString(uint32_t length, StringMode mode);

// ---- member extraction (extract_members.cpp) ----
int ExtractMembers(void);
int FlushOutput(const unsigned char* bytes, uint32_t count);

// ---- CRC-32 (crc32.cpp) ----
bool CrcTableBuild(void);   // false when out of memory
void CrcTableRelease(void);
uint32_t UpdateCrc32(uint32_t crc, const unsigned char* bytes, size_t count);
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
int InflateMember(void);
int InflateMemberReference(void);
// The decoder ExtractMembers calls for deflated members: InflateMember, unless a test or
// the fuzz target points it at InflateMemberReference to compare whole extractions.
extern int (*MemberDecoder)(void);
int ReleaseFixedTables(void);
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
int MapMemberName(void);
int BuildOutputPath(const char* text, PathMode mode, char* out = nullptr);
void MapToShortName(const char* component);
int IsShortNameVolume(const char* path);

// ---- output files (output_files.cpp) ----
struct WinStat;
int OpenOutputFile(void);
void CloseOutputFile(void);
void DeleteOutputFile(void);
int StatPath(const char* path, WinStat* status);

// ---- name character sets (name_charsets.cpp) ----
void ApplyOemRule(char* name, bool fromLocalHeader);
int SelectUnicodeName(const unsigned char* extra, uint32_t length);
// The name of a 0x7075 block as a new text (EngineFree it), or nullptr; *status 2 when a
// block failed its checks.
char* ReadUnicodePathField(const unsigned char* extra, uint32_t length, int* status);
bool Utf8IsValid(const char* text);
// Writes Utf8ToLocal(text) into out (size bytes, cut to fit); true when it was cut.
bool Utf8ToLocal(const char* text, char* out, size_t size);
// "#Uxxxx" or "#Lxxxxxx[xx]" into out (at least 11 bytes); returns its length.
int EscapeCodePoint(uint32_t codePoint, char* out);
