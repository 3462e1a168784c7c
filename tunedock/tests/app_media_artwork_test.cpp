#include <gtest/gtest.h>

#include "app_media/artwork.hpp"
#include "app_media/icon_png.hpp"
#include "png_decode.hpp"
#include "png_images.hpp"

namespace tunedock::app_media {
namespace {

TEST(ArtId, SipHashMatchesTheReferenceAndIdsAreStable) {
  // The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
  std::string msg;
  for (int i = 0; i < 15; ++i) msg += static_cast<char>(i);
  EXPECT_EQ(siphash(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, msg),
            0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, ""), 0x726fdb47dd0e0e31ULL);

  // SipHash-1-3 with both keys 0 over the URL and one 0xFF byte, as 16 lower-case
  // hexadecimal digits (the second one has leading zeros).
  auto a = art_id_of("data:image/png;base64,AAAA");
  EXPECT_EQ(a, "ba82cd30a04dda85");
  EXPECT_EQ(art_id_of("data:image/png;base64,217"), "005f90aac845d585");
  EXPECT_EQ(a, art_id_of("data:image/png;base64,AAAA"));
  EXPECT_NE(a, art_id_of("data:image/png;base64,AAAB"));
}

TEST(Artwork, ImageTypeAndDataUrl) {
  struct Case {
    std::string bytes;
    std::optional<std::string_view> content_type;
    std::string want;
  };
  const Case cases[] = {
      {"\x89PNG\r\n", std::string_view("image/webp"), "image/webp"},
      {"\x89PNG\r\n", std::string_view("application/octet-stream"), "image/png"},
      {"\x89PNG\r\n", std::nullopt, "image/png"},
      {"\xFF\xD8\xFF", std::nullopt, "image/jpeg"},
      {"GIF89a", std::string_view(""), "image/jpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_type_of(c.bytes, c.content_type), c.want);
  EXPECT_EQ(data_url("image/jpeg", "foo"), "data:image/jpeg;base64,Zm9v");
}

TEST(Artwork, SiteNameOfAPage) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"https://www.example.com/watch?v=1", "example.com"},
      {"https://user:pw@www.example.com:8443/a#b", "example.com:8443"},
      {"http://music.example.org?x=1", "music.example.org"},
      {"example.net/path", "example.net"},
      {"https://WWW.Example.com/", "WWW.Example.com"},
      {"file:///home/a.mp3", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(site_name(c.url), c.want) << c.url;
}

class ArtStoreTest : public ::testing::Test {
 protected:
  ArtStore store;
  ArtStore::Clock::time_point t0{};
  std::string url(int n) { return "data:image/png;base64," + std::to_string(n); }
};

TEST_F(ArtStoreTest, FreshKeysAreReadAgainSettledOnesAreNot) {
  auto key = thumbnail_key("Spotify.exe", "Song", "Artist");
  EXPECT_EQ(key, "Spotify.exe\nSong\nArtist");
  EXPECT_TRUE(store.needs_reading(key, t0));
  EXPECT_EQ(store.store(key, std::nullopt, t0), std::nullopt);
  // The thumbnail arrives a second later: still fresh, so it is read and replaces none.
  EXPECT_TRUE(store.needs_reading(key, t0 + std::chrono::seconds(1)));
  auto id = store.store(key, url(1), t0 + std::chrono::seconds(1));
  ASSERT_TRUE(id);
  EXPECT_EQ(store.find(key)->first_stored, t0);
  EXPECT_TRUE(store.needs_reading(key, t0 + std::chrono::seconds(3)));
  EXPECT_FALSE(store.needs_reading(key, t0 + std::chrono::milliseconds(3001)));
  // A listing's one search: nothing to reuse for an unknown or a fresh key, the entry of a
  // settled one.
  EXPECT_EQ(store.look_up("unknown", t0 + std::chrono::seconds(9)), nullptr);
  EXPECT_EQ(store.look_up(key, t0 + std::chrono::seconds(3)), nullptr);
  const auto* settled = store.look_up(key, t0 + std::chrono::milliseconds(3001));
  ASSERT_NE(settled, nullptr);
  EXPECT_EQ(settled->art_id, id);
  EXPECT_EQ(store.image(*id), url(1));
  EXPECT_EQ(store.image("0000000000000000"), std::nullopt);
}

TEST_F(ArtStoreTest, ResetKeepsWhatTheLastTwoListingsLookedUpOrHandedOut) {
  // Listing 1 stores 63 keys and hands out image 0; listing 2 looks up key 1 again and
  // stores a 64th key, handing out its image.
  store.begin_listing();
  auto first = *store.store("k0", url(0), t0);
  store.handed_out(first);
  for (int i = 1; i < 63; ++i) store.store("k" + std::to_string(i), url(i), t0);
  store.begin_listing();
  store.listed("k1");
  auto second = *store.store("k63", url(63), t0);
  store.handed_out(second);
  ASSERT_EQ(store.key_count(), 64u);

  // Listing 3 looks up key 2 and hands out its image before a 65th key resets the keys:
  // the keys of this listing and the one before stay with their images, older ones go.
  store.begin_listing();
  const auto* k2 = store.look_up("k2", t0 + std::chrono::hours(1));  // as a listing does
  ASSERT_NE(k2, nullptr);
  store.handed_out(*k2->art_id);
  auto newest = *store.store("k64", url(64), t0);
  EXPECT_EQ(store.key_count(), 4u);  // k1, k63, k2, k64
  for (const char* k : {"k1", "k2", "k63", "k64"}) EXPECT_TRUE(store.find(k)) << k;
  EXPECT_FALSE(store.find("k0"));
  EXPECT_FALSE(store.find("k5"));
  EXPECT_EQ(store.image(newest), url(64));
  EXPECT_EQ(store.image(second), url(63));
  EXPECT_EQ(store.image(*store.find("k1")->art_id), url(1));
  EXPECT_EQ(store.image(*store.find("k2")->art_id), url(2));
  EXPECT_EQ(store.image(first), std::nullopt);
  EXPECT_EQ(store.image(art_id_of(url(5))), std::nullopt);
  EXPECT_EQ(store.image_count(), 4u);

  // A key already stored never triggers a reset.
  for (int i = 0; i < 70; ++i) store.store("k64", url(64), t0);
  EXPECT_EQ(store.key_count(), 4u);
}

TEST(Icons, UnpremultiplyAndSwapToRgba) {
  std::vector<std::uint8_t> px = {
      10,  20,  30,  0,    // fully transparent: untouched but swapped
      50,  100, 128, 128,  // half alpha: doubled, rounded down
      255, 0,   200, 100,  // above 255 after division: capped
      1,   2,   3,   255,  // opaque
  };
  bgra_premultiplied_to_rgba(px);
  const std::vector<std::uint8_t> want = {30,  20, 10,  0,   255, 199, 99, 128,
                                          255, 0,  255, 100, 3,   2,   1,  255};
  EXPECT_EQ(px, want);
}

TEST(Icons, PngDecodesToThePixelsGivenAndBadSizesAreRefused) {
  for (const auto& img : testing::png_images()) {
    SCOPED_TRACE(img.name);
    auto png = encode_png_rgba(img.width, img.height, img.rgba);
    ASSERT_TRUE(png);
    auto back = testing::decode_png(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, img.width);
    EXPECT_EQ(back->height, img.height);
    EXPECT_EQ(back->rgba, img.rgba);
  }

  std::vector<std::uint8_t> rgba(kIconSize * kIconSize * 4, 0x80);
  auto url = icon_png_data_url(rgba);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  EXPECT_FALSE(encode_png_rgba(48, 48, std::vector<std::uint8_t>(10)));
  EXPECT_FALSE(encode_png_rgba(0, 0, {}));
  EXPECT_FALSE(icon_png_data_url({}));
}

}  // namespace
}  // namespace tunedock::app_media
