// Seed archives for fuzz_unpack, made by the test ZIP writer and scrambled with the
// standard keystream: stored and deflated members of each strategy, folders, bytes in front,
// a comment, bit 3, a Unicode Path field, a wrong CRC, an empty archive, 65 members.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "setup/build_settings.h"
#include "support/zip_builder.h"

namespace {

// Scrambling comes last, over the finished ZIP bytes, so callers pass plain archives. The folder
// must already exist, since a file that cannot be opened is skipped silently.
void SeedWrite(const std::string& folder, const std::string& name, const std::string& plain,
               const ScrambleKey& key) {
  const std::string path = folder + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  const std::string bytes = ZipScramble(plain, key);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// Method 0 stores the data and 8 deflates it; strategy is a zlib constant that matters only when
// deflating.
ZipMember SeedMember(const std::string& name, const std::string& data, uint16_t method, int strategy = 0) {
  ZipMember m;
  m.name = name;
  m.data = data;
  m.method = method;
  m.strategy = strategy;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: seeds_unpack <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  ScrambleKey key;
  GenerateScrambleKey(kStandardScrambleSeed, &key);
  std::string text;
  // 37 and 101 share no factor, so the numbers run 0, 37, 74, 10 and so on, repeating only after
  // 101 lines; the last 99 lines then give deflate distant matches.
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i * 37 % 101) + " of the readme\n";
  const std::vector<ZipMember> basic = {
      SeedMember("readme.txt", text, 8), SeedMember("sub/stored.bin", "stored bytes", 0),
      SeedMember("sub/", "", 0), SeedMember("fixed.txt", text, 8, Z_FIXED),
      SeedMember("rle.bin", std::string(3000, 'a') + "b", 8, Z_RLE),
      SeedMember("huff.txt", text, 8, Z_HUFFMAN_ONLY)};
  SeedWrite(folder, "basic.zup", ZipBuild(basic), key);
  ZipOptions prefixed;
  prefixed.prefix = std::string(100, 'x');
  prefixed.archiveComment = "comment";
  SeedWrite(folder, "prefixed.zup", ZipBuild(basic, prefixed), key);
  // The assignments below pick members by position, so keep this order.
  std::vector<ZipMember> odd = {SeedMember("bit3.txt", "descriptor", 8), SeedMember("bad.crc", "crc", 0),
                                SeedMember("Caf\xC3\xA9.txt", "utf8", 0), SeedMember("n\x81.txt", "oem", 0),
                                SeedMember("x", "unicode field", 0)};
  odd[0].descriptor = true;
  odd[1].localCrc = 1;
  // Bit 11 marks the name as UTF-8; the n\x81.txt member leaves it clear.
  odd[2].flags = 0x0800;
  // The Unicode Path field holds a checksum of the header name, so its first argument must equal
  // the member's name, "x".
  odd[4].centralExtra = ZipUnicodePathField("x", "\xE2\x82\xAC.txt");
  odd[4].localExtra = odd[4].centralExtra;
  SeedWrite(folder, "odd.zup", ZipBuild(odd), key);
  SeedWrite(folder, "empty.zup", ZipBuild({}), key);
  std::vector<ZipMember> many;
  // Even members are stored and odd ones deflated: 33 and 32 of them.
  for (int i = 0; i < 65; ++i) many.push_back(SeedMember("m" + std::to_string(i), std::to_string(i), i % 2 ? 8 : 0));
  SeedWrite(folder, "many.zup", ZipBuild(many), key);
  return 0;
}
