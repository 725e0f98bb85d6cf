// The door into the archive engine: UnpackArchive sets up the engine's state and buffers,
// tries the archive path and then the path with ".pk" appended, and releases everything.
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
int UnpackArchive(char* archivePath, const char* destFolder) {
  memset(&Engine, 0, sizeof Engine);
  Engine.archiveFile = -1;
  Engine.outputFile = -1;
  Engine.blockOffset = -1;
  Engine.destination = destFolder;
  Engine.outputWindow = static_cast<unsigned char*>(EngineAllocZeroed(kWindowSize));
  Engine.inputBuffer = static_cast<unsigned char*>(
      EngineAllocZeroed(kInputBlockSize + kLookAheadSize));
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
  return result;
}
