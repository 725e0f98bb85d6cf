// The platform's start-up code: hands the platform the program's resources, reads the
// command line, starts the user-interface back end and enters the program's
// WinMain-equivalent StartSetup with the program's own module handle. With no arguments the program runs as it always does; the options are this
// port's own ways to ask for help, the version, and the list or removal of installed games,
// and a distribution folder, or a disc image, may be named to install from in place of the
// program's own.
// The exit status is the run's (platform/exit_status.h). Before the program reads the registry
// it takes the prefix's run lock, so two setups never install into one prefix at once.
// It says which prefix it uses. While a wineserver runs for a Wine prefix the registry is
// changed through Wine's own tool; without that tool setup refuses the prefix (the server
// would write its own registry over changes to the files).
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "platform/host.h"
#include "platform/ui/backend.h"
#include "platform/exit_status.h"
#include "platform/ui/resource_data.h"
#include "resources/resources.h"
#include "setup/setup.h"
#include "system/system.h"

#ifndef SETUP_VERSION
#define SETUP_VERSION "unknown"
#endif

namespace {

constexpr int kLockWaitMilliseconds = 3000;  // how long a second setup waits for the first

constexpr char kUsage[] =
    "Usage: setup [<folder> | <image>[:/<folder>] | --list | --uninstall <name> | --help | --version]\n"
    "\n"
    "Without options, setup shows the games of SETUP.CTL in the folder that holds it and\n"
    "installs the chosen ones into the prefix (SETUP_UI=script:<answer file> runs it\n"
    "unattended; README.md tells every setting).\n"
    "\n"
    "  <folder>            install from this distribution folder's SETUP.CTL instead, as\n"
    "                      if setup were started from there (quenby-setup /media/cdrom)\n"
    "  <image>             install from a disc image without mounting it: an ISO 9660\n"
    "                      image, or a .cue sheet with its .bin track (quenby-setup\n"
    "                      game.iso); <image>:/<folder> names the folder of the image\n"
    "                      that holds SETUP.CTL when several folders hold one\n"
    "  --list              list the games installed in the prefix: entry, version, folder\n"
    "  --uninstall <name>  remove an installed game, named by its entry (QNB Puzzle) or\n"
    "                      its product name (Puzzle), after asking\n"
    "  --help              show this help\n"
    "  --version           show setup's version\n"
    "\n"
    "Exit status:\n"
    "  0  every chosen product was installed (or removed)\n"
    "  1  setup could not start: no display and no SETUP_UI, an unusable prefix, an\n"
    "     unreadable answer file, a distribution folder given that is missing or not a\n"
    "     folder, a disc image that is damaged or not an image, a distribution path that\n"
    "     code page 1252 cannot name, another setup holding the prefix, a running\n"
    "     wineserver without wine on PATH, a usage error, or (--list, --uninstall) a registry file that is\n"
    "     damaged or cannot be read\n"
    "  2  the user cancelled (Abort, Escape, a No to a removal question, or a control-file\n"
    "     syntax error that ended the main dialog)\n"
    "  3  Install ran, but at least one chosen product was not installed (or a removal\n"
    "     left items behind)\n"
    "  4  nothing was offered: the control file is missing, empty or fails its checksum,\n"
    "     or no section has its Z archive present, however the empty dialog is ended\n"
    "     (--uninstall: no such game)\n"
    "  5  an answer file did not fit the dialogs\n";

// True when the program file is named unsetup.exe (in any letter case): the copy that an
// installed game keeps as its uninstall program.
bool StartedAsUninstallProgram() {
  const std::string exe = host::ProgramFilePath();
  const std::string name = exe.substr(exe.rfind('/') + 1);
  return strcasecmp(name.c_str(), "unsetup.exe") == 0;
}

int UsageError(const char* argument) {
  fprintf(stderr, "setup: unknown option or argument \"%s\"; setup --help lists the options.\n", argument);
  return kExitCannotStart;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramResources(&kProgramResources);
  // Started as an installed game's uninstall program, setup removes that game; arguments
  // that an uninstaller may pass are not for it.
  const bool own = StartedAsUninstallProgram();
  if (own) {
    host::PreferPrefixOfProgram();
    argc = 1;
  }
  const char* option = argc > 1 ? argv[1] : nullptr;
  if (option != nullptr && argc == 2 && std::strcmp(option, "--help") == 0) {
    fputs(kUsage, stdout);
    return kExitInstalled;
  }
  if (option != nullptr && argc == 2 && std::strcmp(option, "--version") == 0) {
    printf("setup %s\n", SETUP_VERSION);
    return kExitInstalled;
  }
  const bool list = option != nullptr && argc == 2 && std::strcmp(option, "--list") == 0;
  const bool uninstall = option != nullptr && argc == 3 && std::strcmp(option, "--uninstall") == 0;
  const bool folder = option != nullptr && argc == 2 && option[0] != '-';
  if (option != nullptr && !list && !uninstall && !folder) return UsageError(option);
  if (folder && !host::UseDistributionFolder(option)) return kExitCannotStart;
  if (!host::StartupCheck()) return kExitCannotStart;
  if (list) return ListInstalledProducts();
  fprintf(stderr, "%s\n", host::PrefixDescription().c_str());
  if (host::PrefixIsWine() && host::WineServerRunning(host::PrefixPath()) && !host::WineToolAvailable()) {
    fprintf(stderr, "setup: %s\n", host::WineServerMessage(host::PrefixPath()).c_str());
    return kExitCannotStart;
  }
  std::string name;  // the game to remove, in the program's code page
  if (uninstall && !host::Utf8ToAnsi(argv[2], &name)) {
    fprintf(stderr, "setup: no installed game can be named \"%s\": it has characters that code page 1252 lacks.\n",
            argv[2]);
    return kExitCannotStart;
  }
  if (!UiBackendStart()) return kExitCannotStart;
  if (!host::LockPrefix(kLockWaitMilliseconds)) {
    fprintf(stderr, "setup: another setup is using the prefix %s; let it finish, then start setup again.\n",
            host::PrefixPath().c_str());
    UiBackendFinish();
    return kExitCannotStart;
  }
  int status = own         ? UninstallOwnProduct()
               : uninstall ? UninstallInstalledProduct(name.c_str())
                           : StartSetup(reinterpret_cast<HINSTANCE>(1));
  UiBackendFinish();
  return status;
}
