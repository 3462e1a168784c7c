// Reading sessions and tabs into targets, the play history, the pin and target choice.

#include <gtest/gtest.h>

#include "engine/targets.hpp"

namespace tunedock::engine {
namespace {

using namespace std::chrono_literals;
using platform::PlaybackStatus;
using platform::SessionInfo;

constexpr std::int64_t kSec = 10'000'000;  // ticks
// The fixed "now" that each test passes as the current file time. info() stamps every session as
// updated at exactly this instant, so by default no time has passed and no position is
// extrapolated.
constexpr std::uint64_t kNowFileTime = 133'000'000'000'000'000ULL;

// Builds a paused or playing session with seek and next controls and a song-like title and artist.
// end_s and pos_s are given in seconds and scaled to ticks, so 300 s becomes 3,000,000,000.
SessionInfo info(const std::string& id, bool playing, std::int64_t end_s, std::int64_t pos_s) {
  SessionInfo i;
  i.app_id = id;
  i.status = playing ? PlaybackStatus::Playing : PlaybackStatus::Paused;
  i.end_time = end_s * kSec;
  i.position = pos_s * kSec;
  i.last_updated = static_cast<std::int64_t>(kNowFileTime);
  i.controls.playback_position = true;
  i.controls.next = true;
  i.properties = platform::MediaProperties{"Song", "Artist", "", ""};
  return i;
}

// Each case runs one session through read_system_session at kNowFileTime. It checks the position
// and duration in milliseconds, whether seeking is allowed and the episode flag.
TEST(ReadSystemSession, PositionDurationAndEpisode) {
  struct Case {
    const char* what;
    SessionInfo in;
    std::optional<std::uint64_t> pos, dur;
    bool can_seek, episode;
  };
  // This session is playing, was updated 10 s before now and runs at 1.5x. The expected position
  // is 100 s + 10 s × 1.5 = 115 s, or 115,000 ms.
  auto stale = info("a", true, 300, 100);
  stale.last_updated = static_cast<std::int64_t>(kNowFileTime) - 10 * kSec;
  stale.rate = 1.5;
  auto paused_stale = stale;
  paused_stale.status = PlaybackStatus::Paused;
  // This copy starts at 295 s. Ten seconds at 1.5x would reach 310 s, past the 300 s end, so the
  // expected position is clamped to 300,000 ms.
  auto past_end = stale;
  past_end.position = 295 * kSec;
  // A rate of 1e300 makes the advance far too large to represent. The case expects it to saturate
  // and then clamp to the 300,000 ms end rather than wrap.
  auto huge_rate = stale;
  huge_rate.rate = 1e300;
  // An end time of 0 is read as no duration. The cases expect that to remove both the position and
  // seeking, even though the playback_position control is set.
  auto no_end = info("a", true, 0, 100);
  // Twenty minutes (1,200,000 ms) with an artist is expected to count as an episode on length
  // alone, while 19 minutes (1,140,000 ms) is not. The threshold lies between the two.
  auto long_one = info("a", false, 20 * 60, 0);
  auto song19 = info("a", false, 19 * 60, 0);
  auto no_artist = info("a", false, 100, 0);
  // An artist made only of spaces counts as blank, which makes this 100 s item an episode. A
  // non-blank album_artist on the next copy is enough to undo that.
  no_artist.properties->artist = "  ";
  auto album_artist = no_artist;
  album_artist.properties->album_artist = "Band";
  auto no_props = info("a", false, 100, 0);
  no_props.properties.reset();
  // When the position cannot be read, the expected position is 0 while the duration and seeking
  // are kept.
  auto unreadable_pos = info("a", false, 100, 0);
  unreadable_pos.position.reset();
  // This session was last updated 50 s after now. The expected position stays at 100 s, so a
  // negative elapsed time adds nothing rather than rewinding.
  auto future_update = info("a", true, 300, 100);
  future_update.last_updated = static_cast<std::int64_t>(kNowFileTime) + 50 * kSec;
  Case cases[] = {
      {"playing, 10 s stale at 1.5x", stale, 115'000, 300'000, true, false},
      {"paused keeps its position", paused_stale, 100'000, 300'000, true, false},
      {"advance stops at the end", past_end, 300'000, 300'000, true, false},
      {"huge rate saturates to the end", huge_rate, 300'000, 300'000, true, false},
      {"no end time: no position, no seeking", no_end, std::nullopt, std::nullopt, false, false},
      {"20 minutes is an episode", long_one, 0, 1'200'000, true, true},
      {"19-minute song is not", song19, 0, 1'140'000, true, false},
      {"blank artist is an episode", no_artist, 0, 100'000, true, true},
      {"album artist counts", album_artist, 0, 100'000, true, false},
      {"no properties is an episode", no_props, 0, 100'000, true, true},
      {"unreadable position reads 0", unreadable_pos, 0, 100'000, true, false},
      {"update in the future adds nothing", future_update, 100'000, 300'000, true, false},
  };
  for (const auto& c : cases) {
    const auto s = read_system_session(c.in, std::nullopt, kNowFileTime);
    EXPECT_EQ(s.position_ms, c.pos) << c.what;
    EXPECT_EQ(s.duration_ms, c.dur) << c.what;
    EXPECT_EQ(s.can_seek, c.can_seek) << c.what;
    EXPECT_EQ(s.episode, c.episode) << c.what;
  }
}

// One of the three entries is an error. The expected output keeps the two readable sessions in
// their order, and only the one whose app_id equals current_app_id is marked current.
TEST(ReadSystemSessions, SkipsUnreadableAndMarksCurrent) {
  platform::SessionList list;
  list.current_app_id = "b";
  list.now_file_time = kNowFileTime;
  list.sessions.emplace_back(info("a", false, 100, 0));
  list.sessions.emplace_back(velmora::PlatformError{0x80004005, "Unspecified error"});
  list.sessions.emplace_back(info("b", true, 100, 0));
  std::vector<velmora::PlatformError> skipped;
  const auto out = read_system_sessions(list, &skipped);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].is_current);
  EXPECT_TRUE(out[1].is_current);
  ASSERT_EQ(skipped.size(), 1u);
  // text() puts the hexadecimal error code in parentheses after the message.
  EXPECT_EQ(skipped[0].text(), "Unspecified error (0x80004005)");
}

// Builds a browser tab target titled with its own id, with a fixed 600,000 ms duration and seeking
// allowed. last_played_at stays empty unless it is given.
TabTarget tab(const std::string& id, bool playing, std::optional<std::int64_t> last_played = {}) {
  TabTarget t;
  t.id = id;
  t.tab.title = id;
  t.tab.artist = "Someone";
  t.tab.playing = playing;
  t.tab.last_played_at = last_played;
  t.tab.duration_ms = 600'000;
  t.tab.can_seek = true;
  return t;
}

// Reads a session at 10 s of 300 s through read_system_session, then sets is_current by hand,
// because info() carries no notion of a current session.
SystemSession sys(const std::string& id, bool playing, bool current = false) {
  auto s = read_system_session(info(id, playing, 300, 10), std::nullopt, kNowFileTime);
  s.is_current = current;
  return s;
}

std::vector<std::string> target_ids(const std::vector<MediaTarget>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.id);
  return out;
}

// The tab reported 10,000 ms at time 1,000. At now = 6,000, 5 s have passed, so rate 1.0 expects
// 15,000 ms and rate 2.0 expects 20,000 ms; negative or NaN rates and a clock behind the report
// hold the position.
TEST(TabPosition, ExtrapolatesSaturatesAndCaps) {
  MediaTab t;
  t.position_ms = 10'000;
  t.duration_ms = 60'000;
  t.updated_at = 1'000;
  t.playing = true;
  struct Case {
    const char* what;
    double rate;
    std::uint64_t now;
    bool playing;
    std::optional<std::uint64_t> duration;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"normal speed", 1.0, 6'000, true, 60'000, 15'000},
      {"double speed", 2.0, 6'000, true, 60'000, 20'000},
      {"negative rate holds", -1.0, 6'000, true, 60'000, 10'000},
      {"NaN rate holds", std::nan(""), 6'000, true, 60'000, 10'000},
      {"clock behind the report", 1.0, 500, true, 60'000, 10'000},
      {"capped at the duration", 1.0, 1'000'000, true, 60'000, 60'000},
      {"huge rate saturates then caps", 1e308, 6'000, true, 60'000, 60'000},
      {"paused keeps position", 1.0, 6'000, false, 60'000, 10'000},
      {"no duration, no position", 1.0, 6'000, true, std::nullopt, std::nullopt},
  };
  // The same tab is reused across cases. Only the rate, playing state and duration change, while
  // position_ms and updated_at stay at 10,000 and 1,000.
  for (const auto& c : cases) {
    t.playback_rate = c.rate;
    t.playing = c.playing;
    t.duration_ms = c.duration;
    EXPECT_EQ(tab_position_now(t, c.now), c.want) << c.what;
  }
}

TEST(TabToTarget, SeekAndEpisodeFlags) {
  auto t = tab("chrome!tab1", true);
  t.tab.duration_ms.reset();
  // Without a duration the target expects no position and no seeking. A 1,200,000 ms duration
  // alone makes an episode, and so does a whitespace-only artist even with a 1,000 ms duration.
  auto m = tab_to_target(t, 0);
  EXPECT_FALSE(m.can_seek);  // no duration: cannot seek
  EXPECT_EQ(m.position_ms, std::nullopt);
  EXPECT_FALSE(m.is_episode);
  t.tab.duration_ms = 1'200'000;
  EXPECT_TRUE(tab_to_target(t, 0).is_episode);
  t.tab.duration_ms = 1'000;
  t.tab.artist = " \t";
  EXPECT_TRUE(tab_to_target(t, 0).is_episode);
}

// The current MSEdge session is expected to be replaced by the msedge! tabs, which go at the end.
// The other sessions keep their order ahead of them, and chrome has no tabs, so it stays.
TEST(ListTargets, BrowserSessionGivesWayToItsTabs) {
  MediaSnapshot snap;
  snap.sessions = {sys("Spotify.exe", false), sys("MSEdge", true, true), sys("chrome", false)};
  snap.tabs = {tab("msedge!tab1", false, 5), tab("msedge!tab2", false, 9),
               tab("msedge!tab3", false)};
  auto out = list_targets(snap);
  EXPECT_EQ(target_ids(out), (std::vector<std::string>{"Spotify.exe", "chrome", "msedge!tab1",
                                                       "msedge!tab2", "msedge!tab3"}));
  // The current browser session's stand-in is its most recently played tab.
  EXPECT_TRUE(out[3].is_current);
  // tab2 has the largest last_played value, 9 (against 5 and none), so only out[3] carries the
  // current mark.
  EXPECT_FALSE(out[2].is_current || out[4].is_current);

  // A playing tab outranks any paused one; a tie goes to the later tab.
  snap.tabs = {tab("msedge!tab1", true, 1), tab("msedge!tab2", false, 9),
               tab("msedge!tab3", true, 1)};
  // Tabs 1 and 3 are both playing with last_played 1. The later one, tab3 at out[4], is expected
  // to be current, ahead of paused tab2 despite tab2's 9.
  out = list_targets(snap);
  EXPECT_TRUE(out[4].is_current);

  // No tabs: the browser keeps its own session.
  snap.tabs.clear();
  // The MSEdge session is expected back in its own place, between Spotify.exe and chrome.
  EXPECT_EQ(target_ids(list_targets(snap)),
            (std::vector<std::string>{"Spotify.exe", "MSEdge", "chrome"}));
}

// At now_unix_ms 10,000, the tab last played at 4,000 reads as idle for 6,000 ms. The playing tab
// is listed with no idle time, a tab that is neither played nor playing is left out, and both
// system sessions stay.
TEST(RecentSessions, TabsThatNeverPlayedAreLeftOut) {
  MediaSnapshot snap;
  snap.now_unix_ms = 10'000;
  snap.sessions = {sys("vlc", false), sys("msedge", false)};
  snap.tabs = {tab("msedge!tab1", false), tab("msedge!tab2", false, 4'000),
               tab("msedge!tab3", true)};
  const auto out = recent_sessions(snap);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].app_id, "vlc");
  EXPECT_EQ(out[1].app_id, "msedge!tab2");
  EXPECT_EQ(out[1].idle_for, 6'000ms);
  EXPECT_EQ(out[2].app_id, "msedge!tab3");
  EXPECT_EQ(out[2].idle_for, std::nullopt);
}

// Feeds rebuild_history one refresh at a time. Each step replaces h with the rebuilt map, so any
// target missing from that step's seen list is not carried over.
struct HistoryFixture : ::testing::Test {
  Instant t0 = Instant{} + 1000h;
  std::string a = "a", b = "b";
  PlayHistoryMap h;
  void step(Instant now, bool a_playing, bool with_b = false, bool b_playing = false) {
    std::vector<Seen> seen{{a, a_playing}};
    if (with_b) seen.push_back({b, b_playing});
    h = rebuild_history(h, seen, now);
  }
};

// The gap is measured from the last refresh that saw the target playing, not from the pause. From
// 1 s to 5.999 s is 4.999 s and keeps the stretch; from 5.999 s to 11.999 s is 6 s and starts a
// new one.
TEST_F(HistoryFixture, ShortPausesKeepTheStretchLongOnesStartANewOne) {
  step(t0, true);
  EXPECT_EQ(h[a].first_seen, t0);
  EXPECT_EQ(h[a].playing_since, t0);
  step(t0 + 1s, true);
  step(t0 + 2s, false);
  step(t0 + 5999ms, true);  // 4.999 s after a refresh last saw it playing
  EXPECT_EQ(h[a].playing_since, t0);
  step(t0 + 7s, false);
  step(t0 + 11999ms, true);  // 6 s: a new stretch
  EXPECT_EQ(h[a].playing_since, t0 + 11999ms);
  EXPECT_EQ(h[a].last_playing, t0 + 11999ms);
  EXPECT_TRUE(h[a].playing);
}

// b is seen playing, is then missing for one refresh, and returns paused. It comes back with a
// fresh first_seen and no last_playing, while a's first_seen is untouched.
TEST_F(HistoryFixture, UnlistedTargetsLoseTheirHistory) {
  step(t0, false, true, true);
  ASSERT_TRUE(h.contains(b));
  step(t0 + 1s, false);
  EXPECT_FALSE(h.contains(b));
  step(t0 + 2s, false, true, false);
  EXPECT_EQ(h[b].first_seen, t0 + 2s);
  EXPECT_EQ(h[b].last_playing, std::nullopt);
  EXPECT_EQ(h[a].first_seen, t0);
}

// idle_since is set on the first non-playing sight, and a playing sight clears it. Idling restarts
// at 600 s, so 1199 s (599 s idle) keeps the pin and 1200 s (600 s idle) releases it.
TEST(PinExpiry, LetsGoAfterTenMinutesWithoutPlaying) {
  const Instant t0 = Instant{} + 1000h;
  const std::string id = "a";
  Pin pin{"a", std::nullopt};
  apply_pin_expiry(pin, {{id, false}}, t0);
  EXPECT_EQ(pin.idle_since, t0);
  apply_pin_expiry(pin, {}, t0 + 599s);  // vanished counts as not playing
  EXPECT_EQ(pin.pinned, "a");
  apply_pin_expiry(pin, {{id, true}}, t0 + 599s);  // playing resets the idle stretch
  EXPECT_EQ(pin.idle_since, std::nullopt);
  apply_pin_expiry(pin, {{id, false}}, t0 + 600s);
  apply_pin_expiry(pin, {{id, false}}, t0 + 1199s);
  EXPECT_EQ(pin.pinned, "a");
  apply_pin_expiry(pin, {{id, false}}, t0 + 1200s);
  EXPECT_EQ(pin.pinned, std::nullopt);
}

// Builds a target carrying only an id, a playing state and the current flag, the fields these
// choices read.
MediaTarget listed_target(const std::string& id, bool playing, bool current = false) {
  MediaTarget t;
  t.id = id;
  t.playing = playing;
  t.is_current = current;
  return t;
}

// a started playing at t0, while b and c both started at t0 + 1 s. Ids such as x have no history
// at all.
TEST(CurrentTarget, PinThenLatestStretchThenSystemCurrent) {
  const Instant t0 = Instant{} + 1000h;
  PlayHistoryMap h;
  h["a"].playing_since = t0;
  h["b"].playing_since = t0 + 1s;
  h["c"].playing_since = t0 + 1s;
  struct Case {
    const char* what;
    std::vector<MediaTarget> ts;
    std::optional<std::string> pinned;
    std::optional<std::size_t> want;
  } cases[] = {
      {"latest stretch wins", {listed_target("a", true), listed_target("b", true)}, {}, 1},
      {"pin wins even paused", {listed_target("a", true), listed_target("b", false)}, "b", 1},
      {"unlisted pin is ignored", {listed_target("a", true), listed_target("b", false)}, "zz", 0},
      {"equal stretch: system current",
       {listed_target("b", true), listed_target("c", true, true)},
       {},
       1},
      {"full tie: earlier", {listed_target("b", true), listed_target("c", true)}, {}, 0},
      {"no history ranks lowest", {listed_target("x", true), listed_target("a", true)}, {}, 1},
      {"nothing playing", {listed_target("a", false), listed_target("b", false)}, {}, std::nullopt},
  };
  // want is an index into ts, or nullopt when no listed target is playing and no listed pin
  // applies.
  for (const auto& c : cases) EXPECT_EQ(current_target(c.ts, h, c.pinned), c.want) << c.what;
}

// a last played 60 s ago and b 10 s ago. t has no history, but its own idle_for of 5 s beats both.
TEST(MostRecentTarget, ShortestIdleThenCurrentThenFirst) {
  const Instant now = Instant{} + 1000h;
  PlayHistoryMap h;
  h["a"].last_playing = now - 60s;
  h["b"].last_playing = now - 10s;
  const std::vector<MediaTarget> ts{listed_target("a", false), listed_target("b", false),
                                    listed_target("t", false), listed_target("c", false, true)};
  std::vector<RecentSession> sessions{{"a", false, false, std::nullopt},
                                      {"b", false, false, std::nullopt},
                                      {"t", false, false, 5s},
                                      {"c", false, false, std::nullopt}};
  EXPECT_EQ(most_recent_target(ts, sessions, h, now), 2u);  // a tab's own idle time counts
  sessions[2].idle_for = 10s;
  // With t also at 10 s, the tie goes to b, which comes earlier at index 1.
  EXPECT_EQ(most_recent_target(ts, sessions, h, now), 1u);  // a later equal time does not win
  // With an empty session list, the expected pick is the current target c at index 3, even though
  // a and b have history entries.
  EXPECT_EQ(most_recent_target(ts, {}, h, now), 3u);        // no times: the current one
  // When no target is current and none has a time, the first index is expected.
  EXPECT_EQ(most_recent_target({listed_target("x", false), listed_target("y", false)}, {}, h, now),
            0u);
  EXPECT_EQ(most_recent_target({}, {}, h, now), std::nullopt);
}

// The result is the smaller of the time since the history's last_playing and the caller's own idle
// time. A last_playing in the future reads as 0, and with neither known the result is nullopt.
TEST(SinceLastPlayed, SmallerOfHistoryAndOwnAccount) {
  const Instant now = Instant{} + 1000h;
  PlayHistoryMap h;
  h["a"].last_playing = now - 30s;
  h["f"].last_playing = now + 5s;
  EXPECT_EQ(since_last_played(h, "a", std::nullopt, now), 30s);
  EXPECT_EQ(since_last_played(h, "a", 10s, now), 10s);
  EXPECT_EQ(since_last_played(h, "f", std::nullopt, now), 0s);
  EXPECT_EQ(since_last_played(h, "x", 7s, now), 7s);
  EXPECT_EQ(since_last_played(h, "x", std::nullopt, now), std::nullopt);
}

// The expected order puts the pin first and then the playing targets by later playing_since (new
// before old). The current target comes next, and the rest keep their original order.
TEST(SortTargets, PinnedThenRecentThenCurrentStable) {
  const Instant t0 = Instant{} + 1000h;
  PlayHistoryMap h;
  h["old"].playing_since = t0;
  h["new"].playing_since = t0 + 5s;
  std::vector<MediaTarget> ts{listed_target("none1", false),     listed_target("old", true),
                              listed_target("cur", false, true), listed_target("new", true),
                              listed_target("pin", false),       listed_target("none2", false)};
  sort_targets(ts, h, std::string("pin"));
  EXPECT_EQ(target_ids(ts),
            (std::vector<std::string>{"pin", "new", "old", "cur", "none1", "none2"}));
}

// Only a is dropped: it appears in the list with true and is not playing. b and c remain.
TEST(DropDismissed, OnlyWhileNotPlaying) {
  std::vector<MediaTarget> ts{listed_target("a", false), listed_target("b", true),
                              listed_target("c", false)};
  drop_dismissed(ts, {{"a", true}, {"b", false}});
  EXPECT_EQ(target_ids(ts), (std::vector<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace tunedock::engine
