// Fuzz target: a Wine registry file (system.reg, user.reg) as outside bytes. A file that
// parses gets one value set, on an existing key a call can name or a new one as the input's
// first byte chooses, and is written out and parsed again: the value must read back, the
// text before the first key and every section of another key must come out unchanged and in
// order, and writing the reparsed tree must change nothing. Every value line whose name has
// a character without a code page 1252 form comes out whole (such names are never read, so
// two of them that would read alike are never merged), and a file without its final line
// break still parses once the value is added.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/registry_store.h"
#include "platform/win32_registry.h"

namespace {

constexpr char kRoot[] = "HKEY_LOCAL_MACHINE";

void Fail(const char* why) {
  fprintf(stderr, "%s\n", why);
  abort();
}

bool Parse(const std::string& text, RegistryTree* tree) {
  *tree = RegistryTree();
  RegistryAddKey(*tree, kRoot, nullptr);
  RegistryAddKey(*tree, "HKEY_CURRENT_USER", nullptr);
  int line = 0;
  std::string reason;
  if (!RegistryWineParse(text, kWineSystem, tree, &line, &reason)) return false;
  for (RegistryKey& key : tree->keys) key.changed = false;
  tree->wine[kWineSystem].changed = false;
  return true;
}

// True when the value line's name holds a \\x escape of a character that code page 1252
// lacks (the program never reads such a value).
bool HasForeignName(const std::string& line) {
  if (line.empty() || line[0] != '"') return false;
  for (size_t at = 1; at + 1 < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') continue;
    if (line[at + 1] != 'x') {
      ++at;
      continue;
    }
    unsigned v = 0;
    size_t n = 0;
    while (n < 4 && at + 2 + n < line.size() && isxdigit(static_cast<unsigned char>(line[at + 2 + n])))
      v = v * 16 + static_cast<unsigned>(std::stoi(std::string(1, line[at + 2 + n]), nullptr, 16)), ++n;
    if (n > 0 && v >= 0x80 && host::UnicodeToCp1252(v) < 0) return true;
    at += 1 + n;
  }
  return false;
}

// The lines of text whose value names the program cannot read.
std::vector<std::string> ForeignValueLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (HasForeignName(line) && line.back() != '\\') lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RegistryTree tree;
  if (!Parse(text, &tree)) return 0;
  if (!RegistryTreeConsistent(tree)) Fail("the parsed tree is inconsistent");
  // The key to change: an existing one with a section, or a new key.
  std::vector<size_t> named;
  // Keys kept under a path no call can name (a second section of one key, a name without an
  // ANSI form) hold a control byte and are never changed.
  auto nameable = [](const std::string& p) {
    return std::none_of(p.begin(), p.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  };
  for (size_t i = 0; i < tree.keys.size(); ++i)
    if (!tree.keys[i].section.empty() && nameable(tree.keys[i].path)) named.push_back(i);
  std::string path = std::string(kRoot) + "\\Software\\QuenbySoftware";
  if (!named.empty() && size > 0 && (data[0] & 1)) path = tree.keys[named[data[0] % named.size()]].path;
  std::vector<std::string> untouched;  // sections of the other keys, in file order
  std::vector<std::pair<uint64_t, std::string>> ordered;
  for (const RegistryKey& key : tree.keys)
    if (!key.section.empty() && !RegistryNamesEqual(key.path, path)) ordered.emplace_back(key.order, key.section);
  std::sort(ordered.begin(), ordered.end());
  for (auto& entry : ordered) untouched.push_back(entry.second);
  const std::string header = tree.wine[kWineSystem].header;

  RegistryKey* key = RegistryAddKey(tree, path, nullptr);
  const std::vector<BYTE> value = {'C', ':', '\\', 'Q', 'N', 'B', ' ', '"', 0xE9, '\n', 0};
  RegistrySetValue(tree, *key, "DefaultInstallPath", REG_SZ, value);
  std::string out = RegistryWineFormat(tree, kWineSystem, 1800000000);

  if (out.compare(0, header.size(), header) != 0) Fail("the text before the first key changed");
  for (const std::string& line : ForeignValueLines(text))
    if (out.find(line) == std::string::npos) Fail("a value whose name 1252 cannot write was lost or merged");
  size_t at = header.size();
  for (const std::string& section : untouched) {
    size_t found = out.find(section, at);
    if (found == std::string::npos) Fail("a section of a key that was not changed is not in the output");
    at = found + section.size();
  }
  RegistryTree again;
  if (!Parse(out, &again)) Fail("the written text does not parse");
  const RegistryKey* k = RegistryFindKey(again, path);
  const RegistryValue* v = k ? RegistryFindValue(*k, "DefaultInstallPath") : nullptr;
  if (v == nullptr || v->type != REG_SZ || v->data != value) Fail("the value set does not read back");
  if (RegistryWineFormat(again, kWineSystem, 1900000000) != out) Fail("an unchanged tree is written differently");
  return 0;
}
