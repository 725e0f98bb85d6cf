/*
 * Judges what a run left on the host by turning it into plain strings and maps that can be
 * compared. Log bytes are cut into records, a registry file goes through the program's own parser,
 * and a folder tree is flattened into a map of content by relative path. A caller takes one
 * SnapshotHostTree before and one after and hands both to SnapshotDifferences. RegistryOutside
 * gives text that can be compared the same way. The functions keep no state between calls, and
 * both exclusion lists use the same case-folded prefix test.
 */
#include "support/consistency_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/registry_store.h"
#include "support/scratch_prefix.h"

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only and ignores the locale, so the bytes of UTF-8 names stay as they are.
std::string Fold(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// rfind from position 0 can match only at the start. The test is on characters, not path
// components: the prefix "qnb" matches "QNB\Puzzle" and also "QNB2", and an empty prefix matches
// everything.
bool StartsWithFolded(const std::string& text, const std::string& prefix) {
  return Fold(text).rfind(Fold(prefix), 0) == 0;
}

}  // namespace

bool LogRecordsWhole(const std::string& bytes, std::vector<std::string>* records, std::string* why,
                     std::string* cutTail) {
  records->clear();
  if (cutTail != nullptr) cutTail->clear();
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) {
      // The whole records found so far stay in records; the tail is returned unchecked, as even
      // its letter proves nothing about a record that was cut.
      if (cutTail != nullptr) {
        *cutTail = bytes.substr(start);
        return true;
      }
      *why = "the last record has no NUL: " + bytes.substr(start);
      return false;
    }
    std::string record = bytes.substr(start, end - start);
    // The size test rejects both an empty record (two NULs in a row) and a bare letter without
    // text.
    if (record.size() < 2 || std::string("AFDK").find(record[0]) == std::string::npos) {
      *why = "a record that is not a letter A, F, D or K and a text: \"" + record + "\"";
      return false;
    }
    records->push_back(record);
    start = end + 1;
  }
  return true;
}

bool RegistryFileParses(const std::string& hostPath, std::string* why) {
  if (!HostExists(hostPath)) return true;
  RegistryTree tree;
  int line = 0;
  std::string reason;
  if (RegistryParse(ReadHostFile(hostPath), &tree, &line, &reason)) return true;
  *why = "line " + std::to_string(line) + ": " + reason;
  return false;
}

std::string RegistryOutside(const std::string& hostPath, const std::vector<std::string>& skipKeys) {
  RegistryTree tree;
  int line = 0;
  std::string reason;
  // The marker keeps an unreadable registry apart from one that has no keys outside skipKeys,
  // which gives "".
  if (!RegistryParse(ReadHostFile(hostPath), &tree, &line, &reason)) return "<does not parse>";
  std::string out;
  for (const RegistryKey& key : tree.keys) {
    bool skip = false;
    for (const std::string& prefix : skipKeys) skip = skip || StartsWithFolded(key.path, prefix);
    if (skip) continue;
    out += "[" + key.path + "]\n";
    for (const RegistryValue& value : key.values)
      out += value.name + "=" + std::to_string(value.type) + ":" +
             std::string(value.data.begin(), value.data.end()) + "\n";
  }
  return out;
}

HostSnapshot SnapshotHostTree(const std::string& root, const std::vector<std::string>& skip) {
  HostSnapshot snapshot;
  std::error_code ec;
  // With the error code overloads a failure ends the walk instead of throwing, so a root that
  // cannot be opened gives an empty snapshot.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root, ec).string();
    bool left = false;
    for (const std::string& prefix : skip) left = left || StartsWithFolded(rel, prefix);
    if (left) {
      // Keeps the walk out of a folder that is left out, so nothing below it is read.
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as "dir".
    if (it->is_symlink()) {
      char target[PATH_MAX];
      // readlink adds no NUL, so the target is built from the returned length; a failure (-1)
      // gives an empty target.
      ssize_t n = readlink(it->path().c_str(), target, sizeof target - 1);
      snapshot[rel] = "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (it->is_directory()) {
      snapshot[rel] = "dir";
    } else {
      snapshot[rel] = ReadHostFile(it->path().string());
    }
  }
  return snapshot;
}

std::string SnapshotDifferences(const HostSnapshot& before, const HostSnapshot& after) {
  std::string out;
  for (const auto& [path, content] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      out += "- " + path + "\n";
    } else if (it->second != content) {
      out += "~ " + path + "\n";
    }
  }
  // Added paths come after all removed and changed ones, each group in the map's path order.
  for (const auto& [path, content] : after)
    if (!before.count(path)) out += "+ " + path + "\n";
  return out;
}
