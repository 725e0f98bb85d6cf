// The archive engine: extracts every member of one scrambled ZIP archive into a folder.
// The engine reads no program-wide state: the keystream and the observer of what it makes
// come in as parameters, and nothing it does reaches above unpack/ except through them.
#pragma once

#include <cstdint>

struct ScrambleKey {
  unsigned char bytes[256];  // archive byte at file offset N is XORed with bytes[N % 256]
};

// Shared state of the program, not of the engine: the caller picks the key and passes it.
extern ScrambleKey StandardScrambleKey;  // from the standard seed, made by the main dialog
extern ScrambleKey ProductScrambleKey;   // the L-kind product's own, refilled per product
extern ScrambleKey ActiveScrambleKey;    // the copy the unpack commands pass to the engine

void GenerateScrambleKey(uint32_t seed, ScrambleKey* key);

// What the engine tells its caller while it works. folderMade and fileMade are called at
// the moment the folder or file exists and before any data is written into it (the caller
// records them in its uninstall log, so a crash never leaves an unrecorded file); the other
// two may be null. Paths are the engine's own, valid only during the call.
struct UnpackObserver {
  void* context;
  void (*folderMade)(void* context, const char* folderPath);      // a folder the engine created
  void (*fileMade)(void* context, const char* filePath);          // a file the engine created
  // Once per archive, when its central directory was found and before the first member is
  // extracted: the sum of the uncompressed sizes its entries declare (no member is ever
  // written past its declared size). Nonzero stops the archive before anything is written,
  // with kUnpackStoppedByCaller (the caller has told the user why). Asking for it costs one
  // extra pass over the central directory; a null entry spares it.
  int (*archiveScanned)(void* context, uint64_t declaredBytes);
  void (*bytesWritten)(void* context, uint64_t count);  // output bytes just written
};

// UnpackArchive's result when the observer's archiveScanned stopped the archive.
constexpr int kUnpackStoppedByCaller = 52;

// archivePath lies in a writable buffer of at least 512 bytes (".pk" may be appended).
// *writeError (when given) gets the errno of the member write that stopped the archive
// (ENOSPC: the disk is full; its partial file is removed), or 0 when no write failed.
// 0 on success, a positive code otherwise (unpack/engine.h names them). Members are decoded
// on UnpackThreadCount() threads; the files, the observer's calls and the result are those
// of decoding them one after the other. Calls on different threads may run at once.
int UnpackArchive(char* archivePath, const char* destFolder, const ScrambleKey& key,
                  UnpackObserver& observer, int* writeError = nullptr);

// Threads UnpackArchive decodes members on: SETUP_THREADS when it is a number from 1 on
// (1: one member after the other, on the calling thread), else the online processors.
unsigned UnpackThreadCount(void);
