// The Windows PNG encoder (WIC under Wine) against the same table of images as the Linux
// one: each file it writes decodes to the pixels it was given.
#include <gtest/gtest.h>

#include "png_decode.hpp"
#include "png_images.hpp"
#include "tunedock_wine.hpp"

namespace tunedock::testing::wine {
namespace {

class WinePngTest : public WineTunedockTest {};

TEST_F(WinePngTest, TheWindowsEncodersFilesDecodeToThePixelsGiven) {
  std::string out;
  ASSERT_EQ(run({(setup.programs / "png_probe.exe").string(), windows_path(scratch.path())}, &out),
            0)
      << out;
  for (const auto& img : png_images()) {
    SCOPED_TRACE(img.name);
    auto back = decode_png(velmora::testing::read_text(scratch / (img.name + ".png")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, img.width);
    EXPECT_EQ(back->height, img.height);
    EXPECT_EQ(back->rgba, img.rgba);
  }
}

}  // namespace
}  // namespace tunedock::testing::wine
