// The mixer's cards as plain records: artist, play/pause flag, tab cards, browser names,
// thumbnails turned into data URLs, and the JSON form.

#include <gtest/gtest.h>

#include "engine/cards.hpp"

namespace tunedock::engine {
namespace {

// Whitespace-only fields, including U+3000, count as blank and are skipped, but a chosen value
// keeps its own surrounding spaces; the title never counts, and no properties yields an empty
// artist.
TEST(SessionArtist, FirstNonBlankOfArtistAlbumArtistAlbum) {
  struct Case {
    std::optional<platform::MediaProperties> props;
    std::string want;
  };
  const Case cases[] = {
      {platform::MediaProperties{"T", "Band", "Other", "Album"}, "Band"},
      {platform::MediaProperties{"T", " \t", "Other", "Album"}, "Other"},
      {platform::MediaProperties{"T", "", "\u3000", " Album "}, " Album "},
      {platform::MediaProperties{"T", "", "", ""}, ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(session_artist(c.props), c.want);
}

// With the toggle flag set the answer is true whatever else holds; otherwise the pause flag
// decides while playing and the play flag while stopped, so play-only while playing gives false.
TEST(CanPlayPause, ToggleElsePauseWhilePlayingElsePlay) {
  struct Case {
    bool toggle, play, pause, playing, want;
  };
  const Case cases[] = {
      {true, false, false, false, true},  {false, true, false, true, false},
      {false, false, true, true, true},   {false, true, false, false, true},
      {false, false, true, false, false},
  };
  for (const auto& c : cases) {
    platform::SessionControls ctl;
    ctl.play_pause_toggle = c.toggle;
    ctl.play = c.play;
    ctl.pause = c.pause;
    EXPECT_EQ(can_play_pause(ctl, c.playing), c.want) << c.toggle << c.play << c.pause << c.playing;
  }
}

// Against a 2,000,000-byte limit, a zero size, a size of 2,000,001, or a size of 10 with only 3
// bytes present gives no URL; a listed image type is kept, while a missing or non-image type falls
// back to image/jpeg.
TEST(ThumbnailDataUrl, EmptyTooLargeOrCutOffGiveNoImage) {
  const std::string png = "\x89PNG\r\n\x1a\n";
  struct Case {
    platform::Thumbnail t;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{0, "", std::nullopt}, std::nullopt},
      {{2'000'001, "", std::string("image/png")}, std::nullopt},
      {{10, "\xFF\xD8\xFF", std::nullopt}, std::nullopt},  // fewer bytes than its size
      {{8, png, std::nullopt}, "data:image/png;base64,iVBORw0KGgo="},
      {{8, png, std::string("image/webp")}, "data:image/webp;base64,iVBORw0KGgo="},
      {{3, "abc", std::string("text/plain")}, "data:image/jpeg;base64,YWJj"},
      {{3, "abc", std::nullopt}, "data:image/jpeg;base64,YWJj"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thumbnail_data_url(c.t, 2'000'000), c.want) << c.t.size << " " << c.t.bytes;
  // A thumbnail exactly at the limit still gives a URL, so the bound is inclusive.
  const std::string largest(2'000'000, 'x');
  EXPECT_TRUE(thumbnail_data_url({largest.size(), largest, std::nullopt}, 2'000'000));
}

// Upper-casing uses full case mapping, so a leading sharp s becomes "SS"; an empty name falls back
// to "Browser" and a leading digit stays unchanged.
TEST(BrowserFallbackName, FirstCharacterUpperCasedFully) {
  struct Case {
    const char* part;
    const char* want;
  };
  const Case cases[] = {
      {"chrome", "Chrome"},         {"msedge", "Msedge"},         {"", "Browser"},
      {"\u00e9cran", "\u00c9cran"}, {"\u00dfrowser", "SSrowser"}, {"1st", "1st"},
  };
  for (const auto& c : cases) EXPECT_EQ(browser_fallback_name(c.part), c.want) << c.part;
}

TabTarget a_tab() {
  TabTarget t;
  t.id = "chrome!tab7";
  t.tab.title = "Talk";
  // The URL has user info, a www prefix and a port; the card's artist keeps only the host without
  // www plus the port.
  t.tab.url = "https://me:pw@www.videos.example:8080/watch?v=1";
  t.tab.playing = true;
  t.tab.position_ms = 10'000;
  t.tab.duration_ms = 60'000;
  t.tab.playback_rate = 2.0;
  t.tab.updated_at = 1'000'000;
  t.tab.can_seek = true;
  return t;
}

TEST(TabCard, FieldsFromTheTab) {
  TabTarget t = a_tab();
  t.tab.artwork_url = "https://img.example/a.jpg";
  t.tab.last_played_at = 1'000'000;
  const auto n = tab_now_playing(t, 1'005'000);
  EXPECT_EQ(n.app_id, "chrome!tab7");
  EXPECT_EQ(n.artist, "videos.example:8080");
  EXPECT_EQ(n.art_id, "url:https://img.example/a.jpg");
  // Position extrapolates by elapsed time times rate: now 1,005,000 minus updated_at 1,000,000 is
  // 5,000 ms, times 2.0 adds 10,000 to 10,000.
  EXPECT_EQ(n.position_ms, 20'000u);  // 5 s at twice the speed
  EXPECT_EQ(n.rate, 2.0);
  EXPECT_TRUE(n.can_seek && n.can_play_pause && n.can_set_rate);
  // Idle time is now minus last_played_at: 1,005,000 - 1,000,000.
  EXPECT_EQ(n.idle_for, std::chrono::milliseconds(5'000));
  EXPECT_FALSE(n.is_current);
}

// Without a duration there is no position and no seeking; rate 0 gives no rate; a set artist is
// kept untrimmed instead of the host; a last_played_at after now clamps idle time to zero.
TEST(TabCard, WithoutDurationRateOrHistory) {
  TabTarget t = a_tab();
  t.tab.duration_ms.reset();
  t.tab.playback_rate = 0;
  t.tab.artist = "  Someone ";
  t.tab.last_played_at = 2'000'000;  // later than now: not below 0
  const auto n = tab_now_playing(t, 1'005'000);
  EXPECT_EQ(n.artist, "  Someone ");
  EXPECT_FALSE(n.position_ms);
  EXPECT_FALSE(n.can_seek);
  EXPECT_FALSE(n.rate);
  EXPECT_FALSE(n.art_id);
  EXPECT_EQ(n.idle_for, std::chrono::milliseconds(0));
  // A default-constructed tab is not listed.
  EXPECT_FALSE(tab_listed(MediaTab{}));
}

TEST(NowPlayingJson, KeysInOrderAbsentAsNull) {
  NowPlayingSession n;
  n.app_id = "Spotify.exe";
  n.app_name = "Spotify";
  n.title = "Song";
  n.rate = 1.1;
  n.back_seconds = 15;
  n.forward_seconds = 30;
  n.is_current = true;
  n.idle_for = std::chrono::milliseconds(5);
  // is_current and idle_for are set here, but neither appears in the output, and keyTarget stays
  // false.
  EXPECT_EQ(to_json(n).dump(),
            R"({"appId":"Spotify.exe","appName":"Spotify","appIcon":null,"title":"Song",)"
            R"("artist":"","artId":null,"playing":false,"canPlayPause":false,"canNext":false,)"
            R"("canPrev":false,"canSeek":false,"positionMs":null,"durationMs":null,"rate":1.1,)"
            R"("canSetRate":false,"backSeconds":15,"forwardSeconds":30,"keyTarget":false})");
  // A non-finite rate is written as null.
  n.rate = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(to_json(n)["rate"].is_null());
}

}  // namespace
}  // namespace tunedock::engine
