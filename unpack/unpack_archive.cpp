// The door into the archive engine: UnpackArchive sets up the engine's state and buffers,
// tries the archive path and then the path with ".pk" appended, and releases everything.
#include <cerrno>
#include <cstring>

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
// trailing ";digits", escape non-ASCII characters of UTF-8 names.
int UnpackArchive(char* archivePath, const char* destFolder, const ScrambleKey& key,
                  UnpackObserver& observer) {
  memset(&Engine, 0, sizeof Engine);
  Engine.key = &key;
  Engine.observer = &observer;
  Engine.archiveFile = -1;
  Engine.outputFile = -1;
  Engine.blockOffset = -1;
  Engine.destination = destFolder;
  Engine.outputWindow = static_cast<unsigned char*>(EngineAllocZeroed(kWindowSize));
  InputAttach(static_cast<unsigned char*>(EngineAllocZeroed(InputAllocationSize())));
  // Members never reach beyond a link planted below the destination folder.
  const bool fenced = FenceFolderLinks(destFolder, TRUE) != FALSE;
  // Extraction never changes the drive letters, and resolves a path for every member.
  const bool drivesHeld = HoldDriveLetters(TRUE) != FALSE;
  // A member's file is created in a folder whose entries the extraction knows already (it
  // made the folder, or read it once), without asking the host about the folder again.
  const bool listingsHeld = HoldFolderListings(TRUE) != FALSE;
  int result;
  if (Engine.outputWindow == nullptr || Engine.inputBuffer == nullptr) {
    result = kUnpackNoMemory;
  } else {
    result = ProcessArchive(archivePath, false);
    if (result == kUnpackNotFound || result == kUnpackIsFolder) {
      result = UnpackAppendSuffix(archivePath) ? ProcessArchive(archivePath, true)
                                               : kUnpackNotFound;
    }
    if (result < 0) result = 0;
  }
  ArchiveCleanup();
  EngineFree(Engine.outputWindow);
  Engine.outputWindow = nullptr;
  Engine.key = nullptr;
  Engine.observer = nullptr;
  if (listingsHeld) HoldFolderListings(FALSE);
  if (drivesHeld) HoldDriveLetters(FALSE);
  if (fenced) FenceFolderLinks(destFolder, FALSE);
  errno = result == kUnpackWriteFailed ? Engine.writeError : 0;  // the caller names the reason
  return result;
}

// The observer is optional for the engine's in-memory users (benchmarks and decoder tests),
// which never create folders or files.
void EngineNoteFolder(const char* path) {
  UnpackObserver* o = Engine.observer;
  if (o != nullptr && o->folderMade != nullptr) o->folderMade(o->context, path);
}

void EngineNoteFile(const char* path) {
  UnpackObserver* o = Engine.observer;
  if (o != nullptr && o->fileMade != nullptr) o->fileMade(o->context, path);
}

void EngineNoteBytes(uint32_t count) {
  UnpackObserver* o = Engine.observer;
  if (o != nullptr && o->bytesWritten != nullptr) o->bytesWritten(o->context, count);
}

int EngineNoteDeclaredBytes(uint64_t total) {
  UnpackObserver* o = Engine.observer;
  if (o != nullptr && o->archiveScanned != nullptr) return o->archiveScanned(o->context, total);
  return 0;
}
