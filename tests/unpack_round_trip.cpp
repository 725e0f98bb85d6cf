// Round trips: random trees of files are zipped by an independent writer (Python's zipfile,
// when python3 is there) and by the test writer with random zlib settings, scrambled,
// unpacked, and compared byte for byte with the files they were made from.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/unpack_fixture.h"
#include "unpack/engine.h"

namespace {

using Tree = std::map<std::string, std::string>;  // relative path ("a/b.txt") -> bytes

// Builds the tree from the seed, so a failing seed can be run again. The number at the end of a
// file name keeps all paths distinct, even when letter case is ignored, so the tree has exactly
// the asked number of files. Folder names have no dot and cannot clash with them.
Tree RandomTree(unsigned seed, int files) {
  std::mt19937 random(seed);
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789_-";
  auto name = [&](int maxLength) {
    std::string s;
    const int n = 1 + static_cast<int>(random() % maxLength);
    for (int i = 0; i < n; ++i) s += letters[random() % letters.size()];
    return s;
  };
  std::vector<std::string> folders = {""};
  Tree tree;
  for (int i = 0; i < files; ++i) {
    // About one round in four adds a folder below a random earlier one, so nesting grows as the
    // loop goes on. A folder that no file lands in never reaches the tree.
    if (random() % 4 == 0) folders.push_back(folders[random() % folders.size()] + name(12) + "/");
    const std::string path = folders[random() % folders.size()] + name(20) + "." + std::to_string(i);
    // About a third of the files may reach 199999 bytes, the rest 2999. A size of 0 can come up,
    // so empty members are covered too.
    std::string data(random() % 3 == 0 ? random() % 200000 : random() % 3000, '\0');
    const int kind = static_cast<int>(random() % 3);
    for (size_t k = 0; k < data.size(); ++k) {
      // Three kinds of data: noise that hardly compresses, a mix of three letters that suits
      // Huffman codes, and runs of 97 equal bytes (0 to 96 hold 0, 97 to 193 hold 1) that give
      // long matches.
      data[k] = kind == 0 ? static_cast<char>(random()) : kind == 1 ? "abcab"[random() % 5] : static_cast<char>(k / 97);
    }
    tree[path] = data;
  }
  return tree;
}

class RoundTripTest : public UnpackTest {
 protected:
  // A failed ASSERT leaves this function but not the test that called it, so the remaining seeds
  // still run.
  void Check(const Tree& tree, const std::string& plain, const std::string& dest) {
    PutArchive("C:\\tree.zup", plain);
    ASSERT_EQ(Unpack("C:\\tree.zup", dest), kUnpackOk);
    for (const auto& [path, bytes] : tree) {
      std::string win = dest + "\\" + path;
      for (char& c : win) {
        if (c == '/') c = '\\';
      }
      // Compared as a plain bool, since ASSERT_EQ would print both contents, up to 200000 bytes
      // each.
      ASSERT_TRUE(FileOnC(win) == bytes) << path;
    }
  }
};

TEST_F(RoundTripTest, TreesZippedByPythonsZipfile) {
  if (system("python3 -c 'import zipfile, zlib' >/dev/null 2>&1") != 0) SETUP_CANNOT_RUN("no python3");
  for (unsigned seed : {1u, 2u, 3u}) {
    const Tree tree = RandomTree(seed, 60);
    const std::string source = root_ + "/source" + std::to_string(seed);
    // The script reads its input from disk, so the tree is written out first, with its parent
    // folders.
    for (const auto& [path, bytes] : tree) {
      std::filesystem::create_directories(std::filesystem::path(source + "/" + path).parent_path());
      WriteHostFile(source + "/" + path, bytes);
    }
    const std::string zip = root_ + "/tree" + std::to_string(seed) + ".zip";
    // The script draws from its own generator with the same seed and walks the files in sorted
    // order. About a fifth are stored, the rest deflated at levels 1 to 9.
    const std::string script =
        "import os, random, sys, zipfile\n"
        "src, out, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "r = random.Random(seed)\n"
        "with zipfile.ZipFile(out, 'w') as z:\n"
        "  for d, _, files in sorted(os.walk(src)):\n"
        "    for f in sorted(files):\n"
        "      p = os.path.join(d, f)\n"
        "      method = zipfile.ZIP_STORED if r.random() < 0.2 else zipfile.ZIP_DEFLATED\n"
        "      z.write(p, os.path.relpath(p, src), compress_type=method, compresslevel=r.randint(1, 9))\n";
    WriteHostFile(root_ + "/zip.py", script);
    const std::string command = "python3 " + root_ + "/zip.py " + source + " " + zip + " " + std::to_string(seed);
    ASSERT_EQ(system(command.c_str()), 0);
    Check(tree, ReadHostFile(zip), "C:\\py" + std::to_string(seed));
  }
}

TEST_F(RoundTripTest, TreesZippedByTheTestWriterWithRandomSettings) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (unsigned seed : {11u, 12u}) {
    const Tree tree = RandomTree(seed, 80);
    std::mt19937 random(seed);
    std::vector<ZipMember> members;
    for (const auto& [path, bytes] : tree) {
      ZipMember m;
      m.name = path;
      m.data = bytes;
      // One member in five is stored and the rest deflated. Level 0 can also come up, which makes
      // deflate streams of stored blocks, and Z_FIXED keeps to the fixed Huffman codes, so the
      // decoder meets different block types.
      m.method = random() % 5 == 0 ? 0 : 8;
      m.level = static_cast<int>(random() % 10);
      m.strategy = strategies[random() % 5];
      m.descriptor = random() % 4 == 0;
      members.push_back(m);
    }
    ZipOptions options;
    // Seed 11 puts up to 19999 bytes before the archive and seed 12 none. The offsets count those
    // bytes, so they are positions in the whole file.
    if (seed % 2) options.prefix = std::string(random() % 20000, 'p');
    options.offsetsIncludePrefix = true;
    Check(tree, ZipBuild(members, options), "C:\\ours" + std::to_string(seed));
  }
}

// Whole extractions with each decoder, on archives whose member data is damaged: the same
// result and the same files with the same bytes. Members span several 8192-byte input
// blocks, so the decoder meets block refills as well as the member's end.
TEST_F(RoundTripTest, BothDecodersExtractDamagedArchivesAlike) {
  // Maps paths relative to the folder to their bytes, which makes the two destinations comparable.
  // A folder that was never created gives an empty tree, so two runs that write nothing count as
  // equal.
  auto listing = [&](const std::string& winFolder) {
    Tree files;
    const std::string host = HostPath(winFolder);
    if (!std::filesystem::exists(host)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(host)) {
      if (e.is_regular_file()) files[e.path().string().substr(host.size())] = ReadHostFile(e.path().string());
    }
    return files;
  };
  const Tree tree = RandomTree(31, 12);
  std::vector<ZipMember> members;
  for (const auto& [path, bytes] : tree) {
    ZipMember m;
    m.name = path;
    m.data = bytes;
    m.level = 6;
    members.push_back(m);
  }
  const std::string plain = ZipBuild(members);
  std::mt19937 random(32);
  for (int round = 0; round < 40; ++round) {
    // Damage does not add up over the rounds: each starts from the intact archive and flips a
    // single bit three times.
    std::string damaged = plain;
    for (int f = 0; f < 3; ++f) {
      // 30 bytes is the fixed part of a local header, so the first one's is skipped. The last
      // quarter is mostly left out as well, where the central directory lies at the end.
      const size_t at = 30 + random() % (damaged.size() * 3 / 4);  // member data, mostly
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    }
    PutArchive("C:\\damaged.zup", damaged);
    // Files left from the round before would otherwise be listed as if this one had written them.
    std::filesystem::remove_all(HostPath("C:\\fast"));
    std::filesystem::remove_all(HostPath("C:\\ref"));
    // MemberDecoder is shared state that Unpack uses, so it must be set before each run. A round
    // ends with InflateMember in place.
    MemberDecoder = InflateMemberReference;
    const int reference = Unpack("C:\\damaged.zup", "C:\\ref");
    MemberDecoder = InflateMember;
    const int fast = Unpack("C:\\damaged.zup", "C:\\fast");
    // The result need not be success; damage may well cause an error, as long as both decoders
    // report the same one.
    ASSERT_EQ(fast, reference) << "round " << round;
    ASSERT_TRUE(listing("C:\\fast") == listing("C:\\ref")) << "round " << round;
  }
}

}  // namespace
