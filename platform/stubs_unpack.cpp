// Stand-in until the archive engine lands: every unpack fails cleanly. The engine's owner
// deletes this file.
#include "unpack/unpack.h"

int UnpackArchive(char*, const char*) { return 9; }
