// Fuzz target: a Wine registry file (system.reg, user.reg) as outside bytes. A file that
// parses gets one value set, on an existing key or a new one as the input's first byte
// chooses, and is written out and parsed again: the value must read back, the text before
// the first key and every section of another key must come out unchanged and in order, and
// writing the reparsed tree must change nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RegistryTree tree;
  if (!Parse(text, &tree)) return 0;
  if (!RegistryTreeConsistent(tree)) Fail("the parsed tree is inconsistent");
  // The key to change: an existing one with a section, or a new key.
  std::vector<size_t> named;
  for (size_t i = 0; i < tree.keys.size(); ++i)
    if (!tree.keys[i].section.empty()) named.push_back(i);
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
