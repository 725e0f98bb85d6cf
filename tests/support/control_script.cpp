/*
 * Fills the global Script record from a string, replacing the text it held, and builds control
 * files that carry their own checksum.
 */
#include "support/control_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/setup.h"

void LoadScriptText(const std::string& text) {
  std::free(Script.text);
  // An empty text still gets one byte, since malloc(0) may return null. No NUL is appended;
  // Script.size alone marks the end.
  Script.text = static_cast<unsigned char*>(std::malloc(text.size() ? text.size() : 1));
  std::memcpy(Script.text, text.data(), text.size());
  Script.size = static_cast<uint32_t>(text.size());
  Script.cursor = 0;
}

std::string SignedControlFile(const std::string& body) {
  std::string file = "#00000000" + body;
  // The sum is taken while the digits are still eight zeros, and only then are they overwritten.
  uint32_t sum = ControlChecksum(reinterpret_cast<const unsigned char*>(file.data()), static_cast<uint32_t>(file.size()));
  char digits[9];
  snprintf(digits, sizeof digits, "%08X", sum);
  file.replace(1, 8, digits);
  return file;
}
