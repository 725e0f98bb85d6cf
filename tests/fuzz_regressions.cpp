// Inputs the fuzz targets found trouble with, kept as tests of the fixed behaviour (the same
// inputs also stay in the targets' seed corpora, where the fuzzer's memory limit rechecks
// them on every run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "setup/setup.h"
#include "support/scratch_prefix.h"
#include "ui/ui.h"

namespace {

class FuzzRegression : public ScratchPrefix {
 protected:
  void SetUp() override {
    ScratchPrefix::SetUp();
    setenv("SETUP_DISPLAY", "1024x768x32", 1);
    Display = DisplayInfo{1024, 768, 32, 1, -1, 0};
    BuildProgramPalette();
  }
  void TearDown() override {
    unsetenv("SETUP_DISPLAY");
    ScratchPrefix::TearDown();
  }
};

// A 94-byte picture whose header puts the pixels 3.4 GB into the file: the reader allocated
// an information block of that size before finding the file too short. It is refused now
// without the allocation; a picture whose pixels start exactly at its end still loads.
TEST_F(FuzzRegression, PictureOffsetPastTheFilesEnd) {
  std::string header = std::string("BM") + std::string("\x5e\x00\x00\xff", 4) + std::string(8, '\0');
  std::string info = std::string("\x28\0\0\0", 4) + std::string("\x01\0\0\0\x01\0\0\0\x01\0\x18\0", 12) +
                     std::string(24, '\0');
  std::string pixels("\x11\x22\x33\x00", 4);
  struct Case {
    uint32_t offset;
    bool loads;
  } cases[] = {{0xCDA8004Eu, false}, {0x00FFFFFFu, false}, {95, false}, {54, true}};
  for (const Case& c : cases) {
    std::string bytes = header + info + pixels;
    for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<char>(c.offset >> (8 * i));
    uint32_t size = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<char>((c.offset > size ? c.offset : size) >> (8 * i));
    WriteHostFile(HostPath("C:\\SETUPBK.ZUB"), bytes);
    MaskedPicture picture{};
    EXPECT_EQ(LoadMaskedPicture(&picture, "C:\\SETUPBK.ZUB"), c.loads ? 1 : 0) << c.offset;
    ReleaseMaskedPicture(&picture);
  }
}

}  // namespace
