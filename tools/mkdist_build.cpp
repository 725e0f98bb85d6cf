// mkdist build: turns a source folder (a SETUP.CTL template, one folder per archive, plain
// files) into a finished distribution: every archive packed with the keystream its commands
// read it with, plain files copied, SETUP.CTL signed, the setup program beside it, and the
// result checked.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/mkdist.h"
#include "tools/mkdist_messages.h"

namespace {

// Neither pack needs a section that names it: PlanArchives plans one as soon as the source folder
// holds a source for it, and gives it a default MkdistKeyChoice.
constexpr const char* kSharedPacks[] = {"MUSIC.ZUP", "COMMONUI.ZUP"};
constexpr const char* kBuiltSetupProgram = MKDIST_SETUP_PROGRAM;  // from the build

// One archive the distribution needs.
struct ArchivePlan {
  std::string name;        // as the control file writes it
  MkdistKeyChoice key;
  std::string keyUser;     // the section that decided the key, for messages
  std::string sourcePath;  // host folder to pack, or a ready archive file to copy
};

// "DATA\\Game.zup" -> "DATA/GAME.ZUP": the identity of a distribution name.
std::string NameIdentity(const std::string& name) {
  // The result serves as map key and not as a path. The cast to unsigned char is needed because
  // toupper is undefined for negative char values, which bytes above 127 can be.
  std::string id = name;
  for (char& c : id) c = (c == '\\') ? '/' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return id;
}

// Unlike NameIdentity this keeps the case, so an archive file is written with the spelling of the
// name that was planned first.
std::string HostRelative(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string SectionLabel(const MkdistSection& s) {
  return std::string(1, s.kind) + s.code + " \"" + s.name + "\"";
}

// The first use of a name fixes the spelling, the key and the user shown in messages. A later use
// with the same key changes nothing, and one with another key is reported and leaves the plan as
// it was.
bool AddArchive(std::map<std::string, ArchivePlan>* plans, const std::string& name,
                const MkdistKeyChoice& key, const std::string& user, MkdistReport* report) {
  std::string id = NameIdentity(name);
  auto it = plans->find(id);
  if (it == plans->end()) {
    (*plans)[id] = ArchivePlan{name, key, user, ""};
    return true;
  }
  const MkdistKeyChoice& had = it->second.key;
  // Slots matter just for product keys. The first test has already settled that both sides are of
  // the same sort, so slot 3 against slot 5 is a conflict with product keys and ignored otherwise.
  if (had.productKey != key.productKey || (key.productKey && had.slot != key.slot)) {
    MkdistError(report, name + " is read with " + MkdistKeyName(had) + " by " + it->second.keyUser +
                            " and with " + MkdistKeyName(key) + " by " + user +
                            "; one archive file cannot serve both");
    return false;
  }
  return true;
}

// Where the source of an archive lies: a folder named like it or like its stem, or a
// ready archive file of that name.
std::string FindArchiveSource(const std::string& source, const std::string& name) {
  // The full name goes first, so a folder or ready file called GAME.ZUP wins over a folder called
  // GAME.
  std::string exact = MkdistFindEntry(source, name);
  if (!exact.empty()) return exact;
  std::string stem = name;
  size_t dot = stem.find_last_of('.');
  size_t slash = stem.find_last_of("\\/");
  // The dot has to belong to the last part of the name. "DATA\GAME.ZUP" gives the stem
  // "DATA\GAME", while in "DATA.V1\GAME" the dot comes before the slash and there is no stem to
  // try.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  stem.resize(dot);
  std::string folder = MkdistFindEntry(source, stem);
  return MkdistIsFolder(folder) ? folder : "";
}

// Goes on after a failure so that one run reports the key conflicts and the missing sources
// together.
bool PlanArchives(const std::string& source, const std::vector<MkdistSection>& sections,
                  std::map<std::string, ArchivePlan>* plans, MkdistReport* report) {
  bool good = true;
  for (const MkdistSection& s : sections) {
    for (const MkdistArchiveUse& use : s.archives) {
      // The call stands left of && so that it still runs once good is false; the other way round,
      // the first error would hide the later ones.
      good = AddArchive(plans, use.name, MkdistArchiveKey(s, use), SectionLabel(s), report) && good;
    }
  }
  // Added after the sections, so a section that reads a shared pack with a product key is reported
  // as a conflict here.
  for (const char* pack : kSharedPacks) {
    if (!FindArchiveSource(source, pack).empty()) {
      good = AddArchive(plans, pack, MkdistKeyChoice(), "the shared packs", report) && good;
    }
  }
  // Sources are looked up once the names are merged, which gives one lookup and at most one
  // message for an archive that several sections use.
  for (auto& entry : *plans) {
    ArchivePlan& plan = entry.second;
    plan.sourcePath = FindArchiveSource(source, plan.name);
    if (plan.sourcePath.empty()) {
      MkdistError(report, source + ": no folder for the archive " + plan.name + " (used by " +
                              plan.keyUser + "): make a folder of that name or of its stem");
      good = false;
    }
  }
  return good;
}

// Makes the parent folders, then copies through memory. The copy counts as good once its bytes are
// written; mode and times are carried over as far as the system allows.
bool CopyHostFile(const std::string& from, const std::string& to, MkdistReport* report) {
  std::vector<unsigned char> bytes;
  std::string error;
  size_t slash = to.find_last_of('/');
  if ((slash != std::string::npos && !MkdistMakeFolders(to.substr(0, slash), &error)) ||
      !MkdistReadFile(from, &bytes, &error) || !MkdistWriteFile(to, bytes, &error)) {
    MkdistError(report, error);
    return false;
  }
  struct stat st;
  if (stat(from.c_str(), &st) == 0) {
    // The mask drops the file type bits of st_mode and keeps the permissions: 0100644 becomes
    // 0644.
    chmod(to.c_str(), st.st_mode & 07777);
    // utimensat expects the access time first, then the modification time. It has to follow the
    // write, which would set a new modification time.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, 0);
  }
  return true;
}

// Copies every file of the source that is neither the control file nor an archive's source.
bool CopyPlainFiles(const std::string& from, const std::string& to, const std::set<std::string>& skip,
                    MkdistReport* report) {
  std::vector<std::string> names;
  if (!MkdistListFolder(from, &names, report)) return false;
  bool good = true;
  for (const std::string& n : names) {
    std::string path = from + "/" + n;
    // The match is on the path string, so skip must spell paths as this walk builds them: the
    // source folder, a slash, then the entry names. Recursion hands the same set down, so archive
    // folders in subfolders are left out too.
    if (skip.count(path)) continue;
    struct stat link;
    // lstat looks at the link itself. Following links to folders could send the recursion round in
    // a loop, if one leads back to a parent. A link to a plain file is copied as a file below.
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && MkdistIsFolder(path)) {
      MkdistWarning(report, path + ": a symbolic link to a folder, not copied");
    } else if (MkdistIsFolder(path)) {
      good = CopyPlainFiles(path, to + "/" + n, skip, report) && good;
    } else if (MkdistIsFile(path)) {
      good = CopyHostFile(path, to + "/" + n, report) && good;
    }
  }
  return good;
}

bool MakeArchive(const ArchivePlan& plan, const std::string& dist, MkdistReport* report) {
  std::string target = dist + "/" + HostRelative(plan.name);
  std::string error;
  // There is a slash to find in any case, because the line above puts one after dist.
  size_t slash = target.find_last_of('/');
  if (!MkdistMakeFolders(target.substr(0, slash), &error)) {
    MkdistError(report, error);
    return false;
  }
  // On this path plan.key plays no part: the bytes are taken over as they are, so the file must
  // already be packed with the keystream its commands expect.
  if (MkdistIsFile(plan.sourcePath)) {
    MkdistNote("copied " + plan.name + " as it is (a ready archive)");
    return CopyHostFile(plan.sourcePath, target, report);
  }
  if (!MkdistPackFolder(plan.sourcePath, target, MkdistKeyFor(plan.key), report)) return false;
  MkdistNote("packed " + plan.name + " with " + MkdistKeyName(plan.key));
  return true;
}

// Finds the folder of the running program through Linux's /proc, whatever the current folder is.
// The result is empty when the link cannot be read.
std::string SelfFolder() {
  char self[PATH_MAX];
  // readlink adds no terminating zero, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string path = self;
  return path.substr(0, path.find_last_of('/'));
}


// Works on a copy in memory and writes to dist, so the template in the source folder keeps its
// text.
bool WriteControlFile(const std::string& control, const std::string& dist, MkdistReport* report) {
  std::vector<unsigned char> text;
  std::string error;
  if (!MkdistReadFile(control, &text, &error)) {
    MkdistError(report, error);
    return false;
  }
  std::string why;
  // The checksum line has to be in place before MkdistSignText runs, so a missing or unusable one
  // is dealt with first.
  if (!MkdistChecksumSlotUsable(text, &why)) {
    MkdistInsertChecksumLine(&text);
    MkdistNote("SETUP.CTL: " + why + "; " + kChecksumLineInserted);
  }
  MkdistSignText(&text);
  if (!MkdistWriteFile(dist + "/SETUP.CTL", text, &error)) {
    MkdistError(report, error);
    return false;
  }
  return true;
}

bool CopySetupProgram(const std::string& given, const std::string& dist, MkdistReport* report) {
  std::string program = MkdistFindSetupProgram(given);
  // A program named with --setup comes back from MkdistFindSetupProgram untested, so this is where
  // a wrong name is caught.
  if (program.empty() || !MkdistIsFile(program)) {
    MkdistError(report, "the setup program was not found; name it with --setup <program>");
    return false;
  }
  if (!CopyHostFile(program, dist + "/setup", report)) return false;
  // CopyHostFile carried over the mode of the source file, which may lack the execute bits; this
  // sets them whatever it was.
  chmod((dist + "/setup").c_str(), 0755);
  return true;
}

// Until the plan is complete nothing is written, so a key conflict or a missing source leaves dist
// untouched. From then on the steps all run and a failure is remembered, so one run shows as many
// problems as it can.
bool BuildDistribution(const std::string& source, const std::string& dist, const std::string& setup,
                       MkdistReport* report) {
  std::string control = MkdistFindEntry(source, "SETUP.CTL");
  if (control.empty() || !MkdistIsFile(control)) {
    MkdistError(report, source + ": no SETUP.CTL (the control file template) in the source folder");
    return false;
  }
  std::vector<unsigned char> text;
  std::string error;
  if (!MkdistReadFile(control, &text, &error)) {
    MkdistError(report, error);
    return false;
  }
  std::map<std::string, ArchivePlan> plans;
  if (!PlanArchives(source, MkdistFindSections(text), &plans, report)) return false;
  if (!MkdistMakeFolders(dist, &error)) {
    MkdistError(report, error);
    return false;
  }
  // The control file is skipped as a plain file because WriteControlFile puts the signed text in
  // its place.
  std::set<std::string> skip = {control};
  bool good = true;
  // This loop must finish before CopyPlainFiles, since it also completes skip; otherwise the
  // unpacked archive folders would be copied beside the archives.
  for (const auto& entry : plans) {
    skip.insert(entry.second.sourcePath);
    good = MakeArchive(entry.second, dist, report) && good;
  }
  good = CopyPlainFiles(source, dist, skip, report) && good;
  good = WriteControlFile(control, dist, report) && good;
  return CopySetupProgram(setup, dist, report) && good;
}

// True when path is folder or lies below it (path need not exist yet).
bool InsideFolder(const std::string& path, const std::string& folder) {
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return false;
  std::string base = real;
  std::string probe = path;
  // realpath fails for a path that does not exist yet, so trailing parts are cut until one
  // resolves: "/src/out/new" may become "/src/out" and then "/src". With no slash left, the path
  // is relative and the current folder stands for it.
  while (!realpath(probe.c_str(), real)) {
    size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos) {
      if (!realpath(".", real)) return false;
      break;
    }
    probe.resize(slash == 0 ? 1 : slash);
  }
  std::string resolved = real;
  // The slash added to base keeps siblings apart: with base "/src", the path "/src2/out" is not
  // inside, though it begins with the same four characters.
  return resolved == base || resolved.compare(0, base.size() + 1, base + "/") == 0;
}

}  // namespace

// The first hit wins: the given name, the installed layout, the program from the build, then a
// setup beside this program or one folder up. A given name is returned without a test, so a wrong
// one is not quietly replaced by another program.
std::string MkdistFindSetupProgram(const std::string& given) {
  if (!given.empty()) return given;
  std::string self = SelfFolder();
  std::string installed = self + "/../lib/quenby-setup/setup";  // the installed layout
  if (MkdistIsFile(installed)) return installed;
  if (MkdistIsFile(kBuiltSetupProgram)) return kBuiltSetupProgram;
  for (const std::string& candidate : {self + "/setup", self + "/../setup"}) {
    if (MkdistIsFile(candidate)) return candidate;
  }
  return "";
}

// Returns 2 for a wrong command line, 1 for a failed build or check and 0 for success. Arguments
// start at index 2, after the program and the command word.
int MkdistBuildCommand(int argc, char** argv) {
  std::string source, dist, setup;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--setup") == 0 && i + 1 < argc) {
      setup = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      fprintf(stderr, "mkdist: build: unknown option %s\nRun 'mkdist --help' for the commands.\n", argv[i]);
      return 2;
    } else if (source.empty()) {
      source = argv[i];
    } else if (dist.empty()) {
      dist = argv[i];
    } else {
      // A third folder name clears source so that the test after the loop prints the usage
      // message.
      source.clear();
      break;
    }
  }
  if (source.empty() || dist.empty()) {
    fprintf(stderr, "mkdist: build takes a source folder and a distribution folder\n"
                    "Run 'mkdist --help' for the commands.\n");
    return 2;
  }
  if (!MkdistIsFolder(source)) {
    fprintf(stderr, "error: %s: not a folder\n", source.c_str());
    return 1;
  }
  // CopyPlainFiles walks the whole source folder, so a distribution inside it would be copied into
  // itself.
  if (InsideFolder(dist, source)) {
    fprintf(stderr, "error: the distribution folder %s lies inside the source folder\n", dist.c_str());
    return 1;
  }
  MkdistReport report;
  if (!BuildDistribution(source, dist, setup, &report)) {
    fprintf(stderr, "mkdist: the distribution in %s is not complete (%d error(s))\n", dist.c_str(),
            report.errors);
    return 1;
  }
  MkdistNote("built " + dist);
  return MkdistCheckDistribution(dist, &report) ? 0 : 1;
}
