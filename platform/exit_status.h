// The exit statuses of the setup program, the one list that the start-up code, the back ends
// and the platform's start-up checks share (README and `setup --help` document them). It is
// a platform header so that every layer may include it.
#pragma once

enum SetupExitStatus : int {
  kExitInstalled = 0,       // every chosen product was installed (or none was chosen)
  kExitCannotStart = 1,     // setup could not start: no display, unusable prefix, prefix held,
                            // unreadable answer file, unnameable distribution path, usage error
  kExitCancelled = 2,       // the user cancelled (Abort, Escape, a syntax error ending the dialog)
  kExitNotInstalled = 3,    // Install ran, and at least one chosen product was not installed
  kExitNothingOffered = 4,  // control file missing, empty or failing its checksum; no product listed
  kExitScriptError = 5,     // an answer file did not fit the dialogs
};
