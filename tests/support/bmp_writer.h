// BMP files for the picture and GDI tests, written from the file format's documentation:
// a file header, a 40-byte information header, bit-field masks or a colour table, and the
// pixel rows padded to 4 bytes, bottom-up or top-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BmpSpec {
  int width = 1;
  int height = 1;
  int bitsPerPixel = 24;            // 1, 4, 8, 16, 24 or 32
  bool topDown = false;
  bool bitfields = false;           // BI_BITFIELDS with the masks below (16 and 32 bits)
  uint32_t masks[3] = {0, 0, 0};    // red, green, blue
  std::vector<uint32_t> colourTable;  // 0xRRGGBB per entry (8 bits or less)
  std::vector<uint32_t> pixels;     // 0xRRGGBB per pixel, top row first; indexed formats
                                    // take the colour's first entry in the colour table
};

// The information block (header, masks, colour table) and the pixel data.
std::string BmpInfoBlock(const BmpSpec& bmp);
std::string BmpPixelData(const BmpSpec& bmp);
// A whole file: "BM", sizes, offset, information block, pixel data.
std::string BmpFile(const BmpSpec& bmp);
// Reads a 24-bit bottom-up BMP (as the script back end's paint writes it): 0xRRGGBB
// pixels, top row first; false when it is not one.
bool BmpRead24(const std::string& bytes, int* width, int* height, std::vector<uint32_t>* pixels);
// Where in a screen (w x h pixels, 0xRRGGBB, top row first) every pixel of the picture that
// differs from its top left colour appears with the picture's top left corner at (x, y);
// the first such place in reading order, or false.
bool BmpFindPicture(const std::vector<uint32_t>& screen, int w, int h,
                    const std::vector<uint32_t>& picture, int pw, int ph, int* x, int* y);
