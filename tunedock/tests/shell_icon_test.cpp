// The program's icon: the Windows icon resource's pixels turned into RGBA, and the icon
// files the build packs.

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/default_icon.hpp"
#include "velmora/testing.hpp"

namespace {

using namespace tunedock::shell;
using Bytes = std::vector<std::uint8_t>;

// A system metric of zero or below is treated as 32; any positive value, even 1, is used as it is.
TEST(DefaultIcon, ALargeIconSizeBelowOneCountsAs32) {
  for (auto [metric, size] : {std::pair{0, 32}, {-5, 32}, {1, 1}, {32, 32}, {48, 48}})
    EXPECT_EQ(large_icon_size(metric), size) << metric;
}

// Pixels come in blue-green-red-alpha order. When any alpha byte is nonzero, the alpha bytes are
// used and the mask is not read. When every alpha byte is zero, a mask byte of 0 makes a pixel
// opaque (255) and any other value makes it clear (0). The colour bitmap must hold width times
// height times 4 bytes, so 2 by 2 needs 16, not 4.
TEST(DefaultIcon, PixelsBecomeRgba) {
  struct Case {
    std::string name;
    IconBitmaps in;
    std::variant<Bytes, std::string> out;
  };
  // Two pixels, blue-green-red-alpha each.
  const std::vector<Case> cases{
      {"alpha of its own: blue and red swap, the mask is not read",
       {2, 1, Bytes{1, 2, 3, 128, 10, 20, 30, 0}, Bytes{}},
       Bytes{3, 2, 1, 128, 30, 20, 10, 0}},
      {"no alpha at all: opaque where the mask is 0",
       {2, 1, Bytes{1, 2, 3, 0, 10, 20, 30, 0}, Bytes{0, 0, 0, 0, 255, 255, 255, 0}},
       Bytes{3, 2, 1, 255, 30, 20, 10, 0}},
      {"no alpha, a mask that hides everything",
       {1, 1, Bytes{9, 8, 7, 0}, Bytes{255, 255, 255, 0}},
       Bytes{7, 8, 9, 0}},
      {"monochrome",
       {2, 1, std::nullopt, Bytes{}},
       std::string("monochrome icons are not supported")},
      {"a colour bitmap of the wrong size",
       {2, 2, Bytes{1, 2, 3, 4}, Bytes{}},
       std::string("the icon's colour bitmap is not its size")},
      {"no alpha and no mask",
       {1, 1, Bytes{1, 2, 3, 0}, Bytes{}},
       std::string("the icon's mask is not its size")},
  };
  for (const auto& c : cases) {
    auto got = icon_rgba(c.in);
    if (auto* want = std::get_if<Bytes>(&c.out)) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
      EXPECT_EQ(got->rgba, *want) << c.name;
      EXPECT_EQ(got->width, c.in.width) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), std::get<std::string>(c.out)) << c.name;
    }
  }
  EXPECT_EQ(default_icon_warning("The specified resource type cannot be found."),
            "failed to load the default window icon from the application icon resource: The "
            "specified resource type cannot be found.");
}

// Reads n bytes at at as a little-endian number: for bytes 06 00, the value is 6.
std::uint32_t le(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
// Reads 4 bytes at at as a big-endian number, the byte order PNG and icns use.
std::uint32_t be32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
// A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type, so
// its width is at +16 and its height at +20.
bool png_at(const std::string& b, std::size_t at, std::uint32_t size) {
  return b.compare(at, 8, std::string("\x89PNG\r\n\x1a\n", 8)) == 0 && be32(b, at + 16) == size &&
         be32(b, at + 20) == size;
}

// The ICO header is reserved 0, type 1 (icon) and count 6; each 16-byte directory entry starts at
// 6 plus 16 times its index.
TEST(IconFiles, TheIcoHoldsTheSixSizesAsPngs) {
  auto ico = velmora::testing::read_text(std::filesystem::path(TUNEDOCK_ICONS_DIR) / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u) << "an icon, not a cursor";
  ASSERT_EQ(le(ico, 4, 2), 6u);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    std::size_t e = 6 + 16 * i;
    std::uint32_t width = static_cast<unsigned char>(ico[e]);
    // A width byte holds at most 255, so 0 stands for 256.
    EXPECT_EQ(width == 0 ? 256 : width, sizes[i]);
    EXPECT_EQ(le(ico, e + 6, 2), 32u) << "bits per pixel";
    std::uint32_t bytes = le(ico, e + 8, 4), offset = le(ico, e + 12, 4);
    // Checks the bounds before png_at reads, so a bad offset fails here instead of reading past
    // the string.
    ASSERT_LE(std::size_t(offset) + bytes, ico.size());
    EXPECT_TRUE(png_at(ico, offset, sizes[i])) << sizes[i];
  }
}

// An icns file is "icns" plus its total length, then entries of 4-byte type and 4-byte length,
// where the length includes those 8 bytes.
TEST(IconFiles, TheIcnsAndThePngsHaveTheirSizes) {
  const std::filesystem::path dir(TUNEDOCK_ICONS_DIR);
  auto icns = velmora::testing::read_text(dir / "icon.icns");
  ASSERT_EQ(icns.substr(0, 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  std::map<std::string, std::uint32_t> entries;
  for (std::size_t at = 8; at + 8 <= icns.size();) {
    std::uint32_t len = be32(icns, at + 4);
    // A length under 8 would never move at forward, so the loop would not end.
    ASSERT_GE(len, 8u);
    ASSERT_LE(at + len, icns.size());
    // Skips the 8-byte entry header, then reads the PNG width 16 bytes in.
    entries[icns.substr(at, 4)] = be32(icns, at + 8 + 16);
    EXPECT_TRUE(png_at(icns, at + 8, be32(icns, at + 8 + 16)));
    at += len;
  }
  EXPECT_EQ(entries["icp4"], 16u);
  EXPECT_EQ(entries["ic07"], 128u);
  EXPECT_EQ(entries["ic08"], 256u);
  EXPECT_EQ(entries["ic13"], 256u) << "128 at double density";
  for (auto [file, size] :
       {std::pair{"32x32.png", 32u}, {"128x128.png", 128u}, {"128x128@2x.png", 256u}})
    EXPECT_TRUE(png_at(velmora::testing::read_text(dir / file), 0, size)) << file;
}

}  // namespace
