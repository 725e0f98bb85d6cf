// Checks that the machine was left consistent after an install or removal that failed or was
// killed: the uninstall log is whole records, the registry file parses, and nothing outside
// the folders the install may touch differs from a snapshot taken before.
#pragma once

#include <map>
#include <string>
#include <vector>

// Splits uninstall-log bytes into records (letter + text, without the NUL). False, with the
// reason, when a record's letter is not A, F, D or K, a text is empty, or the bytes do not
// end with a record's NUL. An empty log is whole (no record was written).
//
// With cutTail, bytes after the last NUL are not a fault but returned there: a process
// killed while it wrote a record can leave the record's first part (the kernel copies a
// write page by page and stops between two pages when the process is killed). Every
// record before it must still be whole.
bool LogRecordsWhole(const std::string& bytes, std::vector<std::string>* records, std::string* why,
                     std::string* cutTail = nullptr);
// Whether the registry file at hostPath parses (false, with the parser's line and reason,
// when it does not). A missing file parses: the platform makes it on first use.
bool RegistryFileParses(const std::string& hostPath, std::string* why);
// The registry file's keys and values as text lines, without the keys whose path starts
// (ignoring case) with one of the prefixes given.
std::string RegistryOutside(const std::string& hostPath, const std::vector<std::string>& skipKeys);

// Every entry below root (relative path -> "dir", "link:<target>" or the file's bytes),
// leaving out the entries whose relative path starts with one of skip (compared ignoring
// case, '/' separators).
using HostSnapshot = std::map<std::string, std::string>;
HostSnapshot SnapshotHostTree(const std::string& root, const std::vector<std::string>& skip);
// The differences of two snapshots, one line each ("+ path", "- path", "~ path"); "" when equal.
std::string SnapshotDifferences(const HostSnapshot& before, const HostSnapshot& after);
