// Program icons of Windows program files, for the host menu entries of a Wine prefix: the
// reader (pe_icon.cpp) finds the first icon group in a PE file's resource directory, takes
// the largest image of that group (a device-independent bitmap with its AND mask, or a
// PNG) and turns it into RGBA pixels, which it encodes as a PNG with libpng. The file is
// outside input: every offset, count and size in it is checked before it is used, and a
// file that is not a PE file, has no icon or is damaged simply has no icon. Only
// platform/*.cpp (and the tests and fuzzers) include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int kIconLargest = 256;  // the largest icon side an icon group can name

// A square icon: size x size pixels, RGBA, rows from the top; a picture that is not square
// is centred on a transparent square of its longer side.
struct IconImage {
  int size = 0;
  std::vector<uint8_t> rgba;  // size * size * 4 bytes
};

// The largest image of the first icon group of the PE file in data (size bytes); false when
// there is none that can be read.
bool PeIconFromBytes(const uint8_t* data, size_t size, IconImage* icon);
// The same for the file at hostPath, read in place (only the parts the directory names).
bool PeIconFromFile(const std::string& hostPath, IconImage* icon);
// The icon as a PNG file's bytes; false when libpng cannot encode it.
bool IconEncodePng(const IconImage& icon, std::string* png);

}  // namespace host
