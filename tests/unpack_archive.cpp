// UnpackArchive end to end: scrambled archives made by the test writer extract to the
// original bytes, with the result codes, the ".pk" second attempt and the log records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/unpack_fixture.h"
#include "platform/host.h"
#include "setup/setup.h"
#include "unpack/engine.h"

namespace {

using Records = std::vector<std::string>;

TEST_F(UnpackTest, StoredAndDeflatedMembersExtractAndAreRecorded) {
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 300) & 0xFF);
  std::vector<ZipMember> members(3);
  members[0].name = "readme.txt";
  members[0].data = "Hello, world\r\n";
  members[0].method = 0;
  members[1].name = "data/big.bin";
  members[1].data = big;
  members[2].name = "data/sub/empty.txt";
  members[2].data = "";
  PutArchive("C:\\game.zup", ZipBuild(members));
  OpenLog();
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\Game"), kUnpackOk);
  EXPECT_EQ(FileOnC("C:\\Game\\readme.txt"), members[0].data);
  EXPECT_TRUE(FileOnC("C:\\Game\\data\\big.bin") == big);
  EXPECT_EQ(FileOnC("C:\\Game\\data\\sub\\empty.txt"), "");
  EXPECT_EQ(LogRecords(), (Records{"FC:\\Game", "DC:\\Game\\readme.txt", "FC:\\Game/data",
                                   "DC:\\Game\\data\\big.bin", "FC:\\Game/data/sub",
                                   "DC:\\Game\\data\\sub\\empty.txt"}));
}

// The progress hook hears the declared total once and every output byte, and asking for the
// total (an extra walk over the directory) changes neither the files nor the log.
TEST_F(UnpackTest, ProgressPassesThroughWithoutChangingTheLog) {
  std::vector<ZipMember> members(3);
  members[0].name = "one.txt";
  members[0].data = "a stored member";
  members[0].method = 0;
  members[1].name = "deep/two.bin";
  members[1].data = std::string(70000, 'z');
  members[2].name = "deep/three.txt";
  members[2].data = "three";
  PutArchive("C:\\game.zup", ZipBuild(members));
  OpenLog();
  ASSERT_EQ(Unpack("C:\\game.zup", "C:\\Quiet"), kUnpackOk);
  const Records quiet = LogRecords();

  struct Heard {
    int scans = 0;
    uint64_t declared = 0, written = 0;
  } heard;
  InstallProgressHook.context = &heard;
  InstallProgressHook.archiveScanned = [](void* c, uint64_t n) {
    static_cast<Heard*>(c)->scans += 1;
    static_cast<Heard*>(c)->declared += n;
  };
  InstallProgressHook.bytesWritten = [](void* c, uint64_t n) { static_cast<Heard*>(c)->written += n; };
  OpenLog();
  ASSERT_EQ(Unpack("C:\\game.zup", "C:\\Loud"), kUnpackOk);
  Records loud = LogRecords();
  for (std::string& record : loud) record.replace(record.find("Loud"), 4, "Quiet");
  EXPECT_EQ(loud, quiet);
  EXPECT_EQ(heard.scans, 1);
  EXPECT_EQ(heard.declared, 15u + 70000u + 5u);
  EXPECT_EQ(heard.written, heard.declared);
  EXPECT_EQ(FileOnC("C:\\Loud\\deep\\two.bin"), members[1].data);
}

}  // namespace

namespace {

ZipMember Member(const std::string& name, const std::string& data, uint16_t method = 8) {
  ZipMember m;
  m.name = name;
  m.data = data;
  m.method = method;
  return m;
}

std::vector<ZipMember> TwoMembers() { return {Member("a.txt", "first member"), Member("b.txt", "second", 0)}; }

// Each row: an archive made on purpose, the result it gives, and whether both members of
// TwoMembers() still come out.
struct ArchiveCase {
  const char* what;
  std::vector<ZipMember> members;
  ZipOptions options;
  int result;
  bool extracted;
};

TEST_F(UnpackTest, ResultCodesOfDamagedAndUnusualArchives) {
  std::vector<ArchiveCase> cases;
  {
    ZipOptions o;
    o.prefix = std::string(100, 'z');
    cases.push_back({"100 bytes in front", TwoMembers(), o, kUnpackRemark, true});
  }
  {
    ZipOptions o;
    o.prefix = std::string(1000, 'z');
    o.offsetsIncludePrefix = true;
    cases.push_back({"a self-extractor's offsets", TwoMembers(), o, kUnpackOk, true});
  }
  {
    ZipOptions o;
    o.diskNumber = 1;
    cases.push_back({"disk number 1", TwoMembers(), o, kUnpackRemark, true});
  }
  {
    ZipOptions o;
    o.betweenDirectoryAndEnd = "junk";
    o.sizeCountsBetween = true;
    cases.push_back({"bytes after the directory, count right", TwoMembers(), o, kUnpackRemark, true});
  }
  {
    ZipOptions o;
    o.totalEntries = 3;
    o.betweenDirectoryAndEnd = "junk";
    o.sizeCountsBetween = true;
    cases.push_back({"fewer entries than the end record counts", TwoMembers(), o, kUnpackSevere, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m[0].localCrc = 0xDEADBEEF;
    cases.push_back({"a wrong CRC in the local header", m, {}, kUnpackArchiveErrors, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m[0].descriptor = true;
    cases.push_back({"bit 3: CRC and size from the central entry", m, {}, kUnpackOk, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m[1].centralFlags = 0x0800;
    cases.push_back({"bit 11 differs between the headers", m, {}, kUnpackRemark, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m.push_back(Member("c.bin", "method twelve", 12));
    cases.push_back({"an unknown method", m, {}, kUnpackRemark, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m.push_back(Member("bad.bin", "", 8));
    m.back().compressed = std::string("\x07", 1);
    cases.push_back({"invalid compressed data", m, {}, kUnpackArchiveErrors, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m.push_back(Member("sub/..", "no name", 0));
    cases.push_back({"a name that maps to no file", m, {}, kUnpackArchiveErrors, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m.push_back(Member("far.txt", "x", 0));
    m.back().headerOffset = 1000000;
    cases.push_back({"a local header offset past the end", m, {}, kUnpackSevere, true});
  }
  {
    std::vector<ZipMember> m = TwoMembers();
    m.push_back(Member("gone.txt", "x", 0));
    m.back().headerOffset = 5;
    cases.push_back({"no local header at the stated offset", m, {}, kUnpackArchiveErrors, true});
  }
  {
    ZipOptions o;
    o.directoryOffset = 7;
    cases.push_back({"a wrong directory offset: taken as bytes in front, members repaired", TwoMembers(), o, kUnpackArchiveErrors, true});
  }
  {
    ZipOptions o;
    o.directoryOffset = 7;
    o.directorySize = 30;
    cases.push_back({"the directory not at the stated offset", TwoMembers(), o, kUnpackSevere, false});
  }
  cases.push_back({"an empty archive", {}, {}, kUnpackRemark, false});
  for (const ArchiveCase& c : cases) {
    std::filesystem::remove_all(HostPath("C:\\out"));
    PutArchive("C:\\case.zup", ZipBuild(c.members, c.options));
    EXPECT_EQ(Unpack("C:\\case.zup", "C:\\out"), c.result) << c.what;
    if (c.extracted) {
      EXPECT_EQ(FileOnC("C:\\out\\a.txt"), "first member") << c.what;
      EXPECT_EQ(FileOnC("C:\\out\\b.txt"), "second") << c.what;
    }
    if (c.members.size() > 2 && c.members[2].method == 12) {
      EXPECT_EQ(FileOnC("C:\\out\\c.bin"), "");
    }
  }
}

TEST_F(UnpackTest, TheDirectoryOffsetIsRepairedWhenTheRecordSaysZero) {
  ZipOptions o;
  std::string plain = ZipBuild(TwoMembers());
  // Directory offset 0 with its real size: the directory is found at the bytes in front.
  o.directoryOffset = 0;
  PutArchive("C:\\zero.zup", ZipBuild(TwoMembers(), o));
  EXPECT_EQ(Unpack("C:\\zero.zup", "C:\\out"), kUnpackArchiveErrors);
  EXPECT_EQ(FileOnC("C:\\out\\b.txt"), "second");
}

TEST_F(UnpackTest, TheEndRecordIsFoundWithinItsSearchLength) {
  ZipOptions o;
  o.archiveComment = std::string(65535, 'c');
  PutArchive("C:\\long.zup", ZipBuild(TwoMembers(), o));
  EXPECT_EQ(Unpack("C:\\long.zup", "C:\\out1"), kUnpackOk);
  EXPECT_EQ(FileOnC("C:\\out1\\a.txt"), "first member");
  o.suffix = std::string(9000, 's');  // the record now starts before the searched blocks
  PutArchive("C:\\lost.zup", ZipBuild(TwoMembers(), o));
  std::string tried;
  EXPECT_EQ(Unpack("C:\\lost.zup", "C:\\out2", &tried), kUnpackNotFound);
  EXPECT_EQ(tried, "C:\\lost.zup.pk");
  // The same archive as the ".pk" file of the second attempt: 2 (end record not found).
  PutArchive("C:\\again.zup.pk", ZipBuild(TwoMembers(), o));
  EXPECT_EQ(Unpack("C:\\again.zup", "C:\\out3"), kUnpackArchiveErrors);
}

TEST_F(UnpackTest, TheEndRecordSignatureMayStraddleABlockBoundary) {
  // Pad the archive in front so that the end record starts at the last byte of a block,
  // and in a second archive so that the central directory crosses a block boundary.
  const std::string base = ZipBuild(TwoMembers());
  for (size_t target : {8191u, 16383u, 16384u - 40u}) {
    ZipOptions o;
    o.prefix = std::string(target - (base.size() - 22), 'p');
    o.offsetsIncludePrefix = true;
    const std::string plain = ZipBuild(TwoMembers(), o);
    ASSERT_EQ(plain.size() - 22, target);
    std::filesystem::remove_all(HostPath("C:\\out"));
    PutArchive("C:\\edge.zup", plain);
    EXPECT_EQ(Unpack("C:\\edge.zup", "C:\\out"), kUnpackOk) << target;
    EXPECT_EQ(FileOnC("C:\\out\\b.txt"), "second") << target;
  }
}

TEST_F(UnpackTest, SixtyFiveMembersAreTakenInTwoDirectoryBlocks) {
  std::vector<ZipMember> m;
  for (int i = 0; i < 65; ++i) m.push_back(Member("m" + std::to_string(i) + ".txt", std::string(i * 300, 'a' + i % 26), i % 2 ? 8 : 0));
  PutArchive("C:\\many.zup", ZipBuild(m));
  EXPECT_EQ(Unpack("C:\\many.zup", "C:\\out"), kUnpackOk);
  for (int i = 0; i < 65; ++i) EXPECT_EQ(FileOnC("C:\\out\\m" + std::to_string(i) + ".txt"), m[i].data) << i;
}

TEST_F(UnpackTest, ThePkFileIsTheSecondChance) {
  PutArchive("C:\\game.zup.pk", ZipBuild(TwoMembers()));
  std::string tried;
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\out", &tried), kUnpackOk);
  EXPECT_EQ(tried, "C:\\game.zup.pk");
  EXPECT_EQ(FileOnC("C:\\out\\a.txt"), "first member");
  std::filesystem::create_directories(HostPath("C:\\folder"));
  EXPECT_EQ(Unpack("C:\\folder", "C:\\out"), kUnpackNotFound);
  std::filesystem::create_directories(HostPath("C:\\both.pk"));
  std::filesystem::create_directories(HostPath("C:\\both"));
  EXPECT_EQ(Unpack("C:\\both", "C:\\out"), kUnpackIsFolder);
  EXPECT_EQ(Unpack("C:\\nothing", "C:\\out"), kUnpackNotFound);
}

TEST_F(UnpackTest, TheDestinationIsCreatedOneLevelOnly) {
  PutArchive("C:\\game.zup", ZipBuild(TwoMembers()));
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\missing\\deeper"), kUnpackSevere);
  EXPECT_FALSE(ExistsOnC("C:\\missing"));
  OpenLog();
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\new\\"), kUnpackOk);
  EXPECT_EQ(LogRecords(), (Records{"FC:\\new", "DC:\\new\\a.txt", "DC:\\new\\b.txt"}));
}

TEST_F(UnpackTest, KeysDoNotLeakFromOneArchiveToTheNext) {
  ScrambleKey first, second;
  GenerateScrambleKey(1, &first);
  GenerateScrambleKey(2, &second);
  ActiveScrambleKey = first;
  PutArchive("C:\\one.zup", ZipBuild({Member("one.txt", "one")}));
  ActiveScrambleKey = second;
  PutArchive("C:\\two.zup", ZipBuild({Member("two.txt", "two")}));
  ActiveScrambleKey = first;
  EXPECT_EQ(Unpack("C:\\one.zup", "C:\\out"), kUnpackOk);
  ActiveScrambleKey = second;
  EXPECT_EQ(Unpack("C:\\two.zup", "C:\\out"), kUnpackOk);
  EXPECT_EQ(FileOnC("C:\\out\\one.txt"), "one");
  EXPECT_EQ(FileOnC("C:\\out\\two.txt"), "two");
  ActiveScrambleKey = first;
  EXPECT_EQ(Unpack("C:\\two.zup", "C:\\other"), kUnpackNotFound);  // the wrong key finds no end record
}

TEST_F(UnpackTest, OutputThatCannotBeWrittenEndsTheArchive) {
  std::vector<ZipMember> m = {Member("big.bin", std::string(200000, 'q'), 0), Member("after.txt", "after")};
  PutArchive("C:\\game.zup", ZipBuild(m));
  host::FaultArm(host::FaultOp::Write, 3);
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\out"), kUnpackWriteFailed);
  host::FaultDisarm();
  EXPECT_FALSE(ExistsOnC("C:\\out\\big.bin"));
  EXPECT_FALSE(ExistsOnC("C:\\out\\after.txt"));
  // A file that cannot be created (a folder of that name) fails alone.
  std::filesystem::create_directories(HostPath("C:\\out2\\big.bin"));
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\out2"), kUnpackWriteFailed);
  EXPECT_EQ(FileOnC("C:\\out2\\after.txt"), "after");
}

TEST_F(UnpackTest, OutOfMemoryAtEachAllocationGivesACodeAndNoCrash) {
  std::vector<ZipMember> m = {Member("dir/a.txt", std::string(5000, 'a')), Member("b.txt", "b", 0)};
  m[0].strategy = Z_FIXED;
  PutArchive("C:\\game.zup", ZipBuild(m));
  std::set<int> codes;
  for (long n = 1; n < 40; ++n) {
    std::filesystem::remove_all(HostPath("C:\\out"));
    EngineFailAllocation(n);
    codes.insert(Unpack("C:\\game.zup", "C:\\out"));
  }
  EngineFailAllocation(0);
  EXPECT_TRUE(codes.count(kUnpackNoMemory)) << "engine buffers";
  EXPECT_TRUE(codes.count(kUnpackDecoderMemory)) << "decoder tables";
  EXPECT_TRUE(codes.count(kUnpackDestMemory)) << "destination";
  EXPECT_EQ(EngineHeapInUse(), 0u);
  std::filesystem::remove_all(HostPath("C:\\out"));
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\out"), kUnpackOk);
}

TEST_F(UnpackTest, TruncatedArchivesGiveACodeAtEveryCut) {
  std::vector<ZipMember> m = {Member("dir/a.txt", std::string(3000, 'a')), Member("b.txt", "bbbb", 0)};
  const std::string plain = ZipBuild(m);
  std::set<int> codes;
  for (size_t cut = 0; cut < plain.size(); cut += 7) {
    std::filesystem::remove_all(HostPath("C:\\out"));
    PutArchive("C:\\cut.zup", plain.substr(0, cut));
    const int r = Unpack("C:\\cut.zup", "C:\\out");
    EXPECT_NE(r, 0) << cut;
    codes.insert(r);
  }
  EXPECT_TRUE(codes.count(kUnpackNotFound));
  EXPECT_EQ(EngineHeapInUse(), 0u);
}

TEST_F(UnpackTest, AMemberStopsAtItsCompressedSize) {
  // The stored member claims 4 bytes; its "data" goes on into the next header.
  std::vector<ZipMember> m = {Member("short.txt", "abcdefgh", 0), Member("next.txt", "next", 0)};
  m[0].localCompressedSize = 4;
  PutArchive("C:\\game.zup", ZipBuild(m));
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\out"), kUnpackArchiveErrors);  // CRC of "abcd" is not the stated one
  EXPECT_EQ(FileOnC("C:\\out\\short.txt"), "abcd");
  EXPECT_EQ(FileOnC("C:\\out\\next.txt"), "next");
}

TEST_F(UnpackTest, SeventyThousandMembersExtract) {
  std::vector<ZipMember> m;
  for (int i = 0; i < 70000; ++i) m.push_back(Member("d" + std::to_string(i % 100) + "/" + std::to_string(i), "", 0));
  PutArchive("C:\\many.zup", ZipBuild(m));  // the entry count wraps modulo 65536
  EXPECT_EQ(Unpack("C:\\many.zup", "C:\\out"), kUnpackOk);
  EXPECT_TRUE(ExistsOnC("C:\\out\\d99\\69999"));
}

}  // namespace

namespace {

TEST_F(UnpackTest, AnArchiveThatEndsInsideAStructureGives51) {
  std::vector<ZipMember> m = {Member("a.txt", "first member")};
  std::vector<uint32_t> offsets;
  std::string plain = ZipBuild(m, {}, &offsets);
  // The central entry's extra field length made to run past the end of the file.
  const size_t central = plain.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  plain[central + 30] = '\xFF';
  plain[central + 31] = '\xFF';
  PutArchive("C:\\ends.zup", plain);
  EXPECT_EQ(Unpack("C:\\ends.zup", "C:\\out"), kUnpackArchiveEnded);
  // A local header whose stated name runs past the end.
  std::string local = ZipBuild(m);
  local[26] = '\xFF';
  local[27] = '\x7F';
  PutArchive("C:\\local.zup", local);
  EXPECT_EQ(Unpack("C:\\local.zup", "C:\\out2"), kUnpackArchiveEnded);
}

}  // namespace

namespace {

// Raw DEFLATE of data whose distances may reach into dictionary, as a member's do into the
// window the member before it left.
std::string DeflateWithDictionary(const std::string& data, const std::string& dictionary) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Every file under a folder on C:, by path, with its bytes.
std::map<std::string, std::string> TreeOnC(const std::string& hostFolder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(hostFolder)) {
    tree[entry.path().string().substr(hostFolder.size())] =
        entry.is_regular_file() ? ReadHostFile(entry.path().string()) : "<folder>";
  }
  return tree;
}

class UnpackThreadsTest : public UnpackTest {
 protected:
  struct Run {
    int result;
    Records log;
    std::map<std::string, std::string> tree;
  };
  // The archive unpacked on `threads` threads into a fresh C:\out, with its log.
  Run UnpackOn(const char* threads, const std::string& archive) {
    setenv("SETUP_THREADS", threads, 1);
    std::filesystem::remove_all(HostPath("C:\\out"));
    OpenLog();
    Run run;
    run.result = Unpack(archive, "C:\\out");
    run.log = LogRecords();
    run.tree = TreeOnC(HostPath("C:\\out"));
    return run;
  }
  void TearDown() override {
    unsetenv("SETUP_THREADS");
    UnpackTest::TearDown();
  }
};

// Members decoded on more workers than there are cores give what one thread gives: the
// same files and bytes, log records in the same order, the same result. Members whose
// distances reach back into what the member before them left in the window (here a member
// of exactly one window, so the next one may reach any of its bytes) come out as described.
TEST_F(UnpackThreadsTest, MembersOnWorkersGiveWhatOneThreadGives) {
  std::string window(kWindowSize, '\0');
  for (uint32_t i = 0; i < kWindowSize; ++i) window[i] = static_cast<char>("lorem ipsum dolor sit amet "[i % 27] + i / 4096);
  const std::string reaching = window.substr(100, 3000) + window.substr(20000, 5000) + "tail";
  struct Case {
    const char* name;
    std::vector<ZipMember> members;
    int expected;
  };
  std::vector<Case> cases;
  {
    std::vector<ZipMember> m;
    for (int i = 0; i < 150; ++i) {  // three directory blocks
      const std::string text(static_cast<size_t>(i * 997 % 90000), static_cast<char>('a' + i % 26));
      m.push_back(Member("d" + std::to_string(i % 7) + "/f" + std::to_string(i), text + std::to_string(i), i % 5 == 0 ? 0 : 8));
    }
    cases.push_back({"many members", m, kUnpackOk});
  }
  {
    std::vector<ZipMember> m = {Member("window.bin", window), Member("reach.txt", reaching),
                                Member("plain.txt", "plain"), Member("window2.bin", window, 0),
                                Member("reach2.txt", reaching)};
    m[1].compressed = DeflateWithDictionary(reaching, window);
    m[4].compressed = DeflateWithDictionary(reaching, window);
    cases.push_back({"distances into the member before", m, kUnpackOk});
  }
  {
    std::vector<ZipMember> m = {Member("a.txt", std::string(70000, 'a')), Member("bad.txt", "damaged data"),
                                Member("c.txt", std::string(5000, 'c')), Member("junk.bin", "x")};
    m[1].localCrc = m[1].centralCrc = 0x12345678;
    m[3].compressed = std::string("\xff\xff\xff\xff", 4);
    cases.push_back({"damaged members", m, kUnpackArchiveErrors});
  }
  // What a member leaves in the window is whatever its decoder put there: a short member
  // leaves the rest of the window as it was, a member cut at its declared size leaves all
  // it decoded, and a damaged one what it decoded before it stopped; the next member may
  // reach back into any of it.
  const std::string small = std::string(2500, 's') + "small member" + std::string(2488, 't');
  const std::string backwards(reaching.rbegin(), reaching.rend());
  std::string longer(20000, '\0');
  for (uint32_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<char>("0123456789abcdef"[(i * 7) % 16] + i / 5000);
  {
    std::vector<ZipMember> m = {Member("window.bin", window), Member("small.txt", small),
                                Member("reach1.txt", reaching), Member("cut.txt", longer.substr(0, 1000)),
                                Member("reach2.txt", reaching), Member("damaged.txt", backwards),
                                Member("reach3.txt", backwards)};
    m[2].compressed = DeflateWithDictionary(reaching, small + window.substr(small.size()));
    m[3].compressed = DeflateWithDictionary(longer, "");
    m[4].compressed = DeflateWithDictionary(reaching, longer + window.substr(longer.size()));
    const std::string whole = DeflateWithDictionary(backwards, "");
    m[5].compressed = whole.substr(0, whole.size() / 2);
    m[6].compressed = DeflateWithDictionary(backwards, backwards + window.substr(backwards.size()));
    cases.push_back({"distances into short, cut and damaged members", m, kUnpackArchiveErrors});
  }
  const size_t shortCutDamaged = cases.size() - 1;
  {
    // The first member of the second directory block reaches back into the last of the
    // first, which the workers may decode before the writer has come to it.
    std::vector<ZipMember> m;
    for (int i = 0; i < kMemberSlots - 1; ++i) m.push_back(Member("f" + std::to_string(i), std::string(100 + i, 'f')));
    m.push_back(Member("window.bin", window));
    m.push_back(Member("reach.txt", reaching));
    m.back().compressed = DeflateWithDictionary(reaching, window);
    m.push_back(Member("after.txt", reaching));
    cases.push_back({"distances across a directory block's end", m, kUnpackOk});
  }
  {
    // After a window, eighty members each shorter than the one before: each leaves the tail
    // of the one before it in the window, and the last member reaches into all of them.
    std::vector<ZipMember> m = {Member("window.bin", window)};
    std::string left = window;
    for (int i = 0; i < 80; ++i) {
      std::string text(static_cast<size_t>(9000 - 100 * i), static_cast<char>('A' + i % 26));
      text += std::to_string(i);
      m.push_back(Member("short" + std::to_string(i), text));
      left.replace(0, text.size(), text);
    }
    const std::string reachingAll = left.substr(0, 9100) + left.substr(20000, 3000);
    m.push_back(Member("reach.txt", reachingAll));
    m.back().compressed = DeflateWithDictionary(reachingAll, left);
    cases.push_back({"distances into many shorter members", m, kUnpackOk});
  }
  for (const Case& c : cases) {
    PutArchive("C:\\game.zup", ZipBuild(c.members));
    const Run one = UnpackOn("1", "C:\\game.zup");
    EXPECT_EQ(one.result, c.expected) << c.name;
    // With the writer decoding members too, and with every member on a worker; with
    // members written whole into unnamed files, and flush by flush through the rings.
    for (bool writerDecodes : {true, false}) {
      for (bool unnamed : {true, false}) {
        MemberPoolWriterDecodes = writerDecodes;
        MemberPoolUnnamedFiles = unnamed;
        const Run four = UnpackOn("4", "C:\\game.zup");
        MemberPoolWriterDecodes = true;
        MemberPoolUnnamedFiles = true;
        EXPECT_EQ(four.result, one.result) << c.name << writerDecodes << unnamed;
        EXPECT_EQ(four.log, one.log) << c.name << writerDecodes << unnamed;
        EXPECT_TRUE(four.tree == one.tree) << c.name << writerDecodes << unnamed;
      }
    }
  }
  PutArchive("C:\\reach.zup", ZipBuild(cases[1].members));
  UnpackOn("4", "C:\\reach.zup");
  EXPECT_EQ(FileOnC("C:\\out\\reach.txt"), reaching);
  EXPECT_EQ(FileOnC("C:\\out\\reach2.txt"), reaching);
  PutArchive("C:\\reach.zup", ZipBuild(cases[shortCutDamaged].members));
  MemberPoolWriterDecodes = false;
  const Run four = UnpackOn("4", "C:\\reach.zup");
  MemberPoolWriterDecodes = true;
  EXPECT_TRUE(four.tree.at("/reach1.txt") == reaching);
  EXPECT_TRUE(four.tree.at("/cut.txt") == longer.substr(0, 1000));
  EXPECT_TRUE(four.tree.at("/reach2.txt") == reaching);
  EXPECT_EQ(EngineHeapInUse(), 0u);
}

// Without unnamed files, output a worker cannot hold in its ring goes on into its spill (a scratch file), and the
// writer decodes large members ahead into a ring and spill of its own. Whatever the spill's
// size, with none, and when writes to it fail (a worker then waits for room in its ring; the
// writer gives up the member it was decoding ahead, and decodes it again when it comes to
// it), a run gives what one thread gives, down to a member that reaches back into the
// large one before it. A writer slowed by its observer makes the workers run ahead.
TEST_F(UnpackThreadsTest, SpilledOutputGivesWhatOneThreadGives) {
  std::vector<ZipMember> m;
  uint32_t seed = 7;
  std::string big;
  for (int i = 0; i < 10; ++i) {
    big.assign(static_cast<size_t>(kWindowSize) * (3 + i % 5), '\0');
    for (char& c : big) {
      seed = seed * 1103515245u + 12345u;
      c = "abcdefgh ijklmnop\n"[(seed >> 16) % 18];
    }
    m.push_back(Member("big" + std::to_string(i) + ".dat", big));
    if (i < 9) m.push_back(Member("small" + std::to_string(i) + ".txt", std::string(200 + i, 's')));
  }
  const std::string reaching = big.substr(big.size() - 30000, 3000) + big.substr(big.size() - 9000, 5000) + "tail";
  m.push_back(Member("reach.txt", reaching));
  m.back().compressed = DeflateWithDictionary(reaching, big.substr(big.size() - kWindowSize));
  PutArchive("C:\\game.zup", ZipBuild(m));
  const Run one = UnpackOn("1", "C:\\game.zup");
  ASSERT_EQ(one.result, kUnpackOk);
  EXPECT_TRUE(one.tree.at("/reach.txt") == reaching);

  struct Slowed {
    UnpackObserver log;
    static void Folder(void* c, const char* path) { static_cast<Slowed*>(c)->log.folderMade(static_cast<Slowed*>(c)->log.context, path); }
    static void File(void* c, const char* path) { static_cast<Slowed*>(c)->log.fileMade(static_cast<Slowed*>(c)->log.context, path); }
    static void Bytes(void*, uint64_t) { std::this_thread::sleep_for(std::chrono::microseconds(500)); }
  };
  const auto unpackSlowly = [&](const char* threads) {
    setenv("SETUP_THREADS", threads, 1);
    std::filesystem::remove_all(HostPath("C:\\out"));
    OpenLog();
    Slowed slowed{LogUnpackObserver("C:\\game.zup")};
    UnpackObserver observer = {&slowed, Slowed::Folder, Slowed::File, nullptr, Slowed::Bytes};
    char path[] = "C:\\game.zup";
    Run run;
    run.result = UnpackArchive(path, "C:\\out", ActiveScrambleKey, observer);
    run.log = LogRecords();
    run.tree = TreeOnC(HostPath("C:\\out"));
    return run;
  };
  struct Setting {
    const char* name;
    const char* threads;
    uint32_t spill;
    bool writerDecodes;
    long failAt;     // the scratch write that fails; 0 none
    bool full;       // and every one after it
    bool noFolder;   // TMPDIR names a folder that does not exist
    bool unnamed;    // workers write members whole into unnamed files instead
  };
  const uint32_t usual = MemberPoolSpillSize;
  const Setting settings[] = {
      {"the usual spill", "4", usual, true, 0, false, false, false},
      {"one worker and the writer", "2", usual, true, 0, false, false, false},
      {"a spill of three windows", "4", 3 * kWindowSize, true, 0, false, false, false},
      {"every member on workers", "4", 3 * kWindowSize, false, 0, false, false, false},
      {"no spill", "4", 0, true, 0, false, false, false},
      {"no folder for scratch files", "4", usual, true, 0, false, true, false},
      {"the third write to a spill fails", "2", usual, true, 3, false, false, false},
      {"the scratch disk is full", "2", usual, true, 1, true, false, false},
      {"unnamed files", "4", usual, true, 0, false, false, true},
  };
  for (const Setting& s : settings) {
    for (bool slowly : {false, true}) {
      MemberPoolSpillSize = s.spill;
      MemberPoolWriterDecodes = s.writerDecodes;
      MemberPoolUnnamedFiles = s.unnamed;
      if (s.failAt > 0) host::FaultArm(host::FaultOp::ScratchWrite, s.failAt, s.full);
      const char* tmp = getenv("TMPDIR");
      const std::string savedTmp = tmp != nullptr ? tmp : "";
      if (s.noFolder) setenv("TMPDIR", (root_ + "/missing").c_str(), 1);
      const Run run = slowly ? unpackSlowly(s.threads) : UnpackOn(s.threads, "C:\\game.zup");
      if (s.noFolder && tmp != nullptr) setenv("TMPDIR", savedTmp.c_str(), 1);
      if (s.noFolder && tmp == nullptr) unsetenv("TMPDIR");
      host::FaultDisarm();
      MemberPoolSpillSize = usual;
      MemberPoolWriterDecodes = true;
      MemberPoolUnnamedFiles = true;
      EXPECT_EQ(run.result, one.result) << s.name << slowly;
      EXPECT_EQ(run.log, one.log) << s.name << slowly;
      EXPECT_TRUE(run.tree == one.tree) << s.name << slowly;
    }
  }
  EXPECT_EQ(EngineHeapInUse(), 0u);

  // Output lost with its spill fails its member as a failed write would: nothing after it is
  // created, and the log names every file there is.
  host::FaultArm(host::FaultOp::ScratchRead, 1);
  const Run lost = unpackSlowly("4");
  const bool readFailed = !host::FaultPending();
  host::FaultDisarm();
  EXPECT_TRUE(readFailed) << "the workers never spilled";
  EXPECT_EQ(lost.result, kUnpackWriteFailed);
  EXPECT_LT(lost.tree.size(), one.tree.size());
  const std::set<std::string> named(lost.log.begin(), lost.log.end());
  for (const auto& file : lost.tree) {
    std::string record = "DC:\\out" + file.first;
    std::replace(record.begin(), record.end(), '/', '\\');
    EXPECT_TRUE(named.count(record) == 1) << file.first;
  }
}

// Workers decode members whole into unnamed files, which the writer names in member order.
// A member whose unnamed file cannot be made, written or named is written the plain way
// (after a failed write, as on a full disk, every later one too), and the run gives what
// one thread gives, down to the member after it that reaches back into its bytes. Over an
// earlier install (a file changed since, one read-only, one a link to a file outside) the
// files are replaced as on one thread, with the same times and modes.
TEST_F(UnpackThreadsTest, UnnamedFilesNotMadeOrNotNamedGiveWhatOneThreadGives) {
  std::string window(kWindowSize, '\0');
  for (uint32_t i = 0; i < kWindowSize; ++i) window[i] = static_cast<char>("sphinx of black quartz "[i % 23] + i / 4096);
  const std::string reaching = window.substr(300, 4000) + window.substr(25000, 2000) + "end";
  std::vector<ZipMember> m;
  // Three directory blocks: members of the last are taken after the writer has named the
  // first member (and made the folder that unnamed files are made in).
  for (int i = 0; i < 2 * kMemberSlots + 40; ++i) {
    const std::string text(static_cast<size_t>(i * 1931 % 40000), static_cast<char>('a' + i % 26));
    m.push_back(Member("d" + std::to_string(i % 3) + "/f" + std::to_string(i), text + std::to_string(i)));
  }
  m[150].externalAttributes = 0x21;  // read-only, archive
  m.push_back(Member("window.bin", window));
  m.push_back(Member("reach.txt", reaching));
  m.back().compressed = DeflateWithDictionary(reaching, window);
  PutArchive("C:\\game.zup", ZipBuild(m));
  const Run one = UnpackOn("1", "C:\\game.zup");
  ASSERT_EQ(one.result, kUnpackOk);
  ASSERT_TRUE(one.tree.at("/reach.txt") == reaching);

  struct Fault {
    const char* name;
    host::FaultOp op;
    long n;
  };
  const Fault faults[] = {{"the first unnamed file", host::FaultOp::Unnamed, 1},
                          {"the fifth unnamed file", host::FaultOp::Unnamed, 5},
                          {"the first name", host::FaultOp::Link, 1},
                          {"the tenth name", host::FaultOp::Link, 10},
                          {"the first write to an unnamed file", host::FaultOp::UnnamedWrite, 1},
                          {"the sixth write to an unnamed file", host::FaultOp::UnnamedWrite, 6}};
  for (const Fault& f : faults) {
    for (bool writerDecodes : {true, false}) {
      MemberPoolWriterDecodes = writerDecodes;
      host::FaultArm(f.op, f.n);
      const Run four = UnpackOn("4", "C:\\game.zup");
      const bool hit = !host::FaultPending();
      host::FaultDisarm();
      MemberPoolWriterDecodes = true;
      if (!writerDecodes) {  // else the writer may take most members itself
        EXPECT_TRUE(hit) << f.name;
      }
      EXPECT_EQ(four.result, one.result) << f.name << writerDecodes;
      EXPECT_EQ(four.log, one.log) << f.name << writerDecodes;
      EXPECT_TRUE(four.tree == one.tree) << f.name << writerDecodes;
    }
  }

  // Where the destination has less room than all the archive declares and some to spare,
  // no member goes to an unnamed file (members decoded ahead hold room before their turn):
  // a disk that fills, fills as on one thread.
  host::FaultArm(host::FaultOp::Unnamed, 1);
  host::FaultLimitFreeSpace(32u << 20);
  const Run tight = UnpackOn("4", "C:\\game.zup");
  const bool made = !host::FaultPending();
  host::FaultDisarm();
  EXPECT_FALSE(made);
  EXPECT_EQ(tight.result, one.result);
  EXPECT_EQ(tight.log, one.log);
  EXPECT_TRUE(tight.tree == one.tree);

  // Path -> (bytes, modification time, mode) of every file under C:\out.
  using Files = std::map<std::string, std::tuple<std::string, int64_t, unsigned>>;
  const auto files = [&] {
    Files out;
    for (const auto& entry : TreeOnC(HostPath("C:\\out"))) {
      struct stat st;
      EXPECT_EQ(lstat((HostPath("C:\\out") + entry.first).c_str(), &st), 0) << entry.first;
      const bool folder = S_ISDIR(st.st_mode);  // made now, not given the archive's time
      out[entry.first] = std::make_tuple(entry.second, folder ? 0 : static_cast<int64_t>(st.st_mtime), static_cast<unsigned>(st.st_mode));
    }
    return out;
  };
  const std::string outside = root_ + "/outside.txt";
  const auto over = [&](const char* threads, Records* log) {
    UnpackOn("1", "C:\\game.zup");
    WriteHostFile(HostPath("C:\\out\\d0\\f141"), "changed since");
    chmod(HostPath("C:\\out\\d2\\f140").c_str(), 0444);
    WriteHostFile(outside, "not the installer's");
    std::filesystem::remove(HostPath("C:\\out\\d1\\f142"));
    std::filesystem::create_symlink(outside, HostPath("C:\\out\\d1\\f142"));
    setenv("SETUP_THREADS", threads, 1);
    OpenLog();
    EXPECT_EQ(Unpack("C:\\game.zup", "C:\\out"), kUnpackOk) << threads;
    *log = LogRecords();
    return files();
  };
  Records oneLog, fourLog;
  const Files overOne = over("1", &oneLog);
  EXPECT_EQ(ReadHostFile(outside), "not the installer's");
  const Files overFour = over("4", &fourLog);
  EXPECT_EQ(ReadHostFile(outside), "not the installer's");
  EXPECT_EQ(fourLog, oneLog);
  EXPECT_TRUE(overFour == overOne);
  EXPECT_EQ(std::get<0>(overFour.at("/d0/f141")), one.tree.at("/d0/f141"));
  EXPECT_EQ(std::get<2>(overFour.at("/d1/f142")) & S_IFMT, static_cast<unsigned>(S_IFREG));
  EXPECT_EQ(std::get<2>(overFour.at("/d0/f150")) & 0222, 0u);
  EXPECT_EQ(EngineHeapInUse(), 0u);
}

// A full disk stops the archive at the same member and byte whatever the thread count:
// no later member is created, and the log names exactly the files that exist.
TEST_F(UnpackThreadsTest, AFullDiskStopsAtTheSameMemberOnWorkers) {
  std::vector<ZipMember> m;
  for (int i = 0; i < 20; ++i) m.push_back(Member("f" + std::to_string(i), std::string(50000 + i, static_cast<char>('a' + i))));
  PutArchive("C:\\game.zup", ZipBuild(m));
  for (long n : {1L, 2L, 7L, 20L}) {
    host::FaultArm(host::FaultOp::Write, n, true);
    const Run one = UnpackOn("1", "C:\\game.zup");
    host::FaultArm(host::FaultOp::Write, n, true);
    const Run four = UnpackOn("4", "C:\\game.zup");
    host::FaultDisarm();
    EXPECT_EQ(one.result, kUnpackWriteFailed) << n;
    EXPECT_EQ(four.result, one.result) << n;
    EXPECT_EQ(four.log, one.log) << n;
    EXPECT_TRUE(four.tree == one.tree) << n;
  }
}

// With workers, the next directory block is read while the one before it is written. What
// that block finds (here an entry of the third block whose name runs past the archive's
// end, which ends it) counts only once its turn comes: a full disk in an earlier block
// gives what it gives on one thread.
TEST_F(UnpackThreadsTest, ABlockReadAheadShowsNothingWhereTheArchiveStopsBefore) {
  std::vector<ZipMember> m;
  for (int i = 0; i < 150; ++i) m.push_back(Member("f" + std::to_string(i), std::string(3000 + i, static_cast<char>('a' + i % 26))));
  std::string zip = ZipBuild(m);
  size_t at = 0;
  for (int entry = 0; entry <= 140; ++entry) at = zip.find(std::string("PK\x01\x02", 4), at + 1);
  ASSERT_NE(at, std::string::npos);
  zip[at + 28] = zip[at + 29] = '\xFF';  // entry 140's name length
  PutArchive("C:\\game.zup", zip);
  // The log's header is write 1; member i's record and bytes are writes 2i + 2 and 2i + 3,
  // so writes up to 257 are those of the first two blocks.
  for (long n : {0L, 1L, 2L, 129L, 130L, 200L, 257L, 258L, 270L}) {
    if (n > 0) host::FaultArm(host::FaultOp::Write, n, true);
    const Run one = UnpackOn("1", "C:\\game.zup");
    if (n > 0) host::FaultArm(host::FaultOp::Write, n, true);
    const Run four = UnpackOn("4", "C:\\game.zup");
    host::FaultDisarm();
    EXPECT_EQ(one.result, n == 0 || n > 257 ? kUnpackArchiveEnded : kUnpackWriteFailed) << n;
    EXPECT_EQ(four.result, one.result) << n;
    EXPECT_EQ(four.log, one.log) << n;
    EXPECT_TRUE(four.tree == one.tree) << n;
  }
}

}  // namespace
