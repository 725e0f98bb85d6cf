// Fuzz target: a program file as outside bytes. The icon reader walks the PE headers and
// the resource tree to the largest image of the first icon group and decodes it; an icon
// it returns must be whole, and is encoded as the PNG the menu entry would get.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pe_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::IconImage icon;
  if (!host::PeIconFromBytes(data, size, &icon)) return 0;
  if (icon.size <= 0 || icon.size > host::kIconLargest ||
      icon.rgba.size() != static_cast<size_t>(icon.size) * icon.size * 4)
    abort();
  std::string png;
  if (!host::IconEncodePng(icon, &png)) abort();
  return 0;
}
