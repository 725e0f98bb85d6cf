// The door into the archive engine: UnpackArchive sets up the engine's state and buffers,
// tries the archive path and then the path with ".pk" appended, and releases everything.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win32.h"
#include "unpack/engine.h"

namespace {

constexpr char kSecondChanceSuffix[] = ".pk";
constexpr size_t kArchivePathBuffer = 512;  // the caller's buffer (see unpack.h)

// Appends ".pk" to the caller's path; false when it would not fit the buffer.
bool UnpackAppendSuffix(char* archivePath) {
  const size_t length = strlen(archivePath);
  if (length + sizeof kSecondChanceSuffix > kArchivePathBuffer) return false;
  memcpy(archivePath + length, kSecondChanceSuffix, sizeof kSecondChanceSuffix);
  return true;
}

}  // namespace

// Fixed settings of every extraction: all members, overwrite without asking, create missing
// folders, binary output, keep stored folders, no lower-casing, no volume labels, strip a
// trailing ";digits", escape non-ASCII characters of UTF-8 names. The archive's context
// lives on this call's stack and goes with it, so calls on other threads never meet.
int UnpackArchive(char* archivePath, const char* destFolder, const ScrambleKey& key,
                  UnpackObserver& observer, int* writeError) {
  EngineState e;
  memset(&e, 0, sizeof e);
  e.input.key = &key;
  e.observer = &observer;
  e.input.archiveFile = -1;
  e.input.blockOffset = -1;
  e.decoder.input = &e.input;
  e.decoder.outputFile = -1;
  e.decoder.observer = &observer;
  e.destination = destFolder;
  e.threads = UnpackThreadCount();
  e.decoder.outputWindow = static_cast<unsigned char*>(EngineAllocZeroed(kWindowSize));
  InputAttach(e.input, static_cast<unsigned char*>(EngineAllocZeroed(InputAllocationSize())));
  // Members never reach beyond a link planted below the destination folder.
  const bool fenced = FenceFolderLinks(destFolder, TRUE) != FALSE;
  // Extraction never changes the drive letters, and resolves a path for every member.
  const bool drivesHeld = HoldDriveLetters(TRUE) != FALSE;
  // A member's file is created in a folder whose entries the extraction knows already (it
  // made the folder, or read it once), without asking the host about the folder again.
  const bool listingsHeld = HoldFolderListings(TRUE) != FALSE;
  int result;
  if (e.decoder.outputWindow == nullptr || e.input.inputBuffer == nullptr) {
    result = kUnpackNoMemory;
  } else {
    result = ProcessArchive(e, archivePath, false);
    if (result == kUnpackNotFound || result == kUnpackIsFolder) {
      result = UnpackAppendSuffix(archivePath) ? ProcessArchive(e, archivePath, true)
                                               : kUnpackNotFound;
    }
    // Every code is 0 or positive; anything else would be a fault of the engine, and is
    // never passed off as success.
    if (result < 0) result = kUnpackSevere;
  }
  ArchiveCleanup(e);
  EngineFree(e.decoder.outputWindow);
  if (listingsHeld) HoldFolderListings(FALSE);
  if (drivesHeld) HoldDriveLetters(FALSE);
  if (fenced) FenceFolderLinks(destFolder, FALSE);
  if (writeError != nullptr) *writeError = result == kUnpackWriteFailed ? e.decoder.writeError : 0;
  return result;
}

// The observer is optional for the engine's in-memory users (benchmarks and decoder tests),
// which never create folders or files.
void EngineNoteFolder(const UnpackObserver* o, const char* path) {
  if (o != nullptr && o->folderMade != nullptr) o->folderMade(o->context, path);
}

void EngineNoteFile(const UnpackObserver* o, const char* path) {
  if (o != nullptr && o->fileMade != nullptr) o->fileMade(o->context, path);
}

void EngineNoteBytes(const UnpackObserver* o, uint32_t count) {
  if (o != nullptr && o->bytesWritten != nullptr) o->bytesWritten(o->context, count);
}

int EngineNoteDeclaredBytes(const UnpackObserver* o, uint64_t total) {
  if (o != nullptr && o->archiveScanned != nullptr) return o->archiveScanned(o->context, total);
  return 0;
}

unsigned UnpackThreadCount(void) {
  const char* text = getenv("SETUP_THREADS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = strtol(text, &end, 10);
    if (*end == '\0' && n >= 1) return static_cast<unsigned>(std::min<long>(n, kMaxUnpackThreads));
  }
  const unsigned online = std::thread::hardware_concurrency();
  return online == 0 ? 1 : std::min<unsigned>(online, kMaxUnpackThreads);
}
