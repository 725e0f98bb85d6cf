// Fuzz target: the registry file as outside bytes (a person may edit it, a regedit-style
// tool may write it). The input is parsed; a file that parses is written back and parsed
// again, and that text must come out of a third round unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RegistryTree tree;
  int line = 0;
  std::string reason;
  if (!RegistryParse(text, &tree, &line, &reason)) return 0;
  std::string formatted = RegistryFormat(tree);
  RegistryTree again;
  if (!RegistryParse(formatted, &again, &line, &reason)) {
    fprintf(stderr, "the registry's own text does not parse: line %d: %s\n", line, reason.c_str());
    abort();
  }
  if (RegistryFormat(again) != formatted) {
    fprintf(stderr, "the registry's own text changes when read and written again\n");
    abort();
  }
  return 0;
}
