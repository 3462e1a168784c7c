#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "browser_tabs/tab_requests.hpp"
#include "browser_tabs/tab_target_data.hpp"

namespace tunedock::browser_tabs {
namespace {

// Builds a tab with a fixed id, title and artist, so each case varies only the playing state,
// position, duration, rate and report time. can_seek, can_prev and can_next are not set here; the
// flag tests set them explicitly.
MediaTab tab(bool playing, std::uint64_t pos, std::optional<std::uint64_t> dur, double rate,
             std::int64_t updated_at) {
  MediaTab t;
  t.tab_id = 4;
  t.title = "Song";
  t.artist = "Band";
  t.playing = playing;
  t.position_ms = pos;
  t.duration_ms = dur;
  t.playback_rate = rate;
  t.updated_at = updated_at;
  return t;
}

TEST(TabTargetData, PositionIsBroughtUpToNow) {
  // The extreme rows need saturation. now - updated_at with int64 min and max cannot fit in int64,
  // and 5 ms times a 1e300 rate exceeds u64. Both must come out as the u64 maximum instead of
  // wrapping.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    MediaTab t;
    std::int64_t now;
    std::optional<std::uint64_t> want;
  };
  // A playing tab is expected at position + (now - updated_at) * rate, capped at the duration. For
  // example, 500 + (3000 - 1000) * 1 = 2500, 0 + 1001 * 1.5 = 1501.5 gives 1501, and 9000 + 5000 *
  // 2 = 19000 is cut to 10000. A clock behind the report, or a rate that is negative or NaN, adds
  // nothing. With no duration the answer is nullopt even though a position was reported.
  const Case cases[] = {
      {"no duration, no position", tab(true, 500, std::nullopt, 1, 0), 1000, std::nullopt},
      {"playing at rate 1", tab(true, 500, 10'000, 1, 1000), 3000, 2500},
      {"playing at rate 1.5", tab(true, 0, 10'000, 1.5, 0), 1001, 1501},
      {"capped at the duration", tab(true, 9000, 10'000, 2, 0), 5000, 10'000},
      {"paused keeps its position", tab(false, 500, 10'000, 1, 0), 5000, 500},
      {"paused beyond the end is capped", tab(false, 20'000, 10'000, 1, 0), 0, 10'000},
      {"clock behind the report", tab(true, 500, 10'000, 1, 9000), 1000, 500},
      {"negative rate counts as 0", tab(true, 500, 10'000, -2, 0), 5000, 500},
      {"NaN rate counts as 0", tab(true, 500, 10'000, kNaN, 0), 5000, 500},
      {"huge rate saturates", tab(true, 5, kMax, 1e300, 0), 10, kMax},
      {"extreme times do not wrap", tab(true, 1, kMax, 1, std::numeric_limits<std::int64_t>::min()),
       std::numeric_limits<std::int64_t>::max(), kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(tab_position_now(c.t, c.now), c.want) << c.name;
}

TEST(TabTargetData, TargetFlags) {
  auto t = tab(true, 0, std::nullopt, 1, 0);
  t.can_seek = true;
  EXPECT_FALSE(tab_can_seek(t));  // no duration: cannot seek
  // Any duration, even 1 ms, is enough for can_seek to take effect.
  t.duration_ms = 1;
  EXPECT_TRUE(tab_can_seek(t));
  // Skipping needs can_prev or can_next; can_seek alone does not count.
  EXPECT_FALSE(tab_can_skip(t));
  t.can_prev = true;
  EXPECT_TRUE(tab_can_skip(t));

  // The episode threshold sits exactly at 1'200'000 ms: one millisecond less is not an episode.
  EXPECT_FALSE(tab_is_episode(tab(true, 0, 1'199'999, 1, 0)));
  EXPECT_TRUE(tab_is_episode(tab(true, 0, 1'200'000, 1, 0)));
  auto no_artist = tab(true, 0, 1000, 1, 0);
  // An artist of only spaces and tabs counts as missing, and that alone makes a one-second tab an
  // episode.
  no_artist.artist = " \t ";
  EXPECT_TRUE(tab_is_episode(no_artist));

  // The target's position is brought to now = 1000: 100 + (1000 - 0) * 1 = 1100. can_seek stays
  // false because the tab never set it, even though it has a duration.
  TabTarget tt{"Chrome!tab4", tab(true, 100, 5000, 1, 0)};
  tt.tab.can_next = true;
  auto m = tab_media_target(tt, 1000);
  EXPECT_EQ(m.id, "Chrome!tab4");
  EXPECT_EQ(m.title, "Song");
  EXPECT_TRUE(m.playing);
  EXPECT_FALSE(m.can_seek);
  EXPECT_TRUE(m.can_skip);
  EXPECT_EQ(m.position_ms, 1100u);
  EXPECT_EQ(m.duration_ms, 5000u);
}

TEST(TabTargetData, StandInForTheBrowsersCurrentSession) {
  // Every tab here has the same position, duration and report time, so only playing and
  // last_played_at decide the ranking.
  auto t = [](const char* id, bool playing, std::optional<std::int64_t> last) {
    TabTarget x{id, tab(playing, 0, 1000, 1, 0)};
    x.tab.last_played_at = last;
    return x;
  };
  struct Case {
    const char* name;
    std::vector<TabTarget> snapshot;
    const char* browser;
    std::optional<std::string> want;
  };
  // The cases fix the ranking order. A playing tab comes first, then a known last_played_at beats
  // none, then the later time wins. On a full tie the tab later in the snapshot wins. The browser
  // name before '!' must match case for case.
  const std::vector<Case> cases = {
      {"no tab of that browser", {t("Brave!tab1", true, 5)}, "Chrome", std::nullopt},
      {"playing beats a later play time",
       {t("Chrome!tab1", true, std::nullopt), t("Chrome!tab2", false, 99)},
       "Chrome",
       "Chrome!tab1"},
      {"a known time beats none",
       {t("Chrome!tab1", false, 1), t("Chrome!tab2", false, {})},
       "Chrome",
       "Chrome!tab1"},
      {"later time wins",
       {t("Chrome!tab1", false, 7), t("Chrome!tab2", false, 3)},
       "Chrome",
       "Chrome!tab1"},
      {"later tab wins a tie",
       {t("Chrome!tab1", true, 3), t("Chrome!tab2", true, 3)},
       "Chrome",
       "Chrome!tab2"},
      {"browser part compared exactly",
       {t("chrome!tab1", true, 3), t("Chrome!tab2", false, {})},
       "Chrome",
       "Chrome!tab2"},
  };
  for (const auto& c : cases) EXPECT_EQ(standin_tab_id(c.snapshot, c.browser), c.want) << c.name;
}

TEST(TabTargetData, SiteNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.youtube.com/watch?v=1", "youtube.com"},
      {"https://user:pw@music.example:8443/x", "music.example:8443"},
      {"https://WWW.example.com/", "WWW.example.com"},
      {"music.example/path", "music.example"},
      {"https://x.example#frag", "x.example"},
      {"https:///path", ""},
      {"", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(tab_site_name(url), want) << url;
}

TEST(TabTargetData, RequestPayloads) {
  // play_pause_payload takes whether the tab is playing: true asks to pause, while false and
  // unknown both ask to play. A rate of 2 is dumped as 2.0, so the rate is held as a
  // floating-point value.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {play_pause_payload(true), R"({"action":"pause"})"},
      {play_pause_payload(false), R"({"action":"play"})"},
      {play_pause_payload(std::nullopt), R"({"action":"play"})"},
      {skip_payload(true), R"({"action":"next"})"},
      {skip_payload(false), R"({"action":"previous"})"},
      {seek_payload(90'000), R"({"action":"seekTo","positionMs":90000})"},
      {rate_payload(2), R"({"action":"setRate","rate":2.0})"},
      {rate_payload(1.25), R"({"action":"setRate","rate":1.25})"},
      {focus_payload(), R"({"action":"focus"})"},
  };
  for (const auto& [payload, want] : cases) EXPECT_EQ(payload.dump(), want);
}

}  // namespace
}  // namespace tunedock::browser_tabs
