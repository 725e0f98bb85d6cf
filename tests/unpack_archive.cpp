// UnpackArchive end to end: scrambled archives made by the test writer extract to the
// original bytes, with the result codes, the ".pk" second attempt and the log records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unpack_fixture.h"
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
  EXPECT_EQ(Unpack("C:\\game.zup", "C:\\Game"), 0);
  EXPECT_EQ(FileOnC("C:\\Game\\readme.txt"), members[0].data);
  EXPECT_TRUE(FileOnC("C:\\Game\\data\\big.bin") == big);
  EXPECT_EQ(FileOnC("C:\\Game\\data\\sub\\empty.txt"), "");
  EXPECT_EQ(LogRecords(), (Records{"FC:\\Game", "DC:\\Game\\readme.txt", "FC:\\Game/data",
                                   "DC:\\Game\\data\\big.bin", "FC:\\Game/data/sub",
                                   "DC:\\Game\\data\\sub\\empty.txt"}));
}

}  // namespace
