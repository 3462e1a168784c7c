// The now-playing list's rules over plain session records: dismissals, jump lengths,
// order, the idle filter and the key target.

#include <gtest/gtest.h>

#include "engine/now_playing_list.hpp"

namespace tunedock::engine {
namespace {

using namespace std::chrono_literals;

const Instant kNow = Instant{} + 1000h;

// Builds a listing entry. idle_for is the known time since the entry last played, nullopt when not
// known.
NowPlayingSession np(std::string id, bool playing, bool current = false,
                     std::optional<std::chrono::milliseconds> idle = std::nullopt) {
  NowPlayingSession s;
  s.app_id = std::move(id);
  s.playing = playing;
  s.is_current = current;
  s.idle_for = idle;
  return s;
}

std::vector<std::string> ids(const std::vector<NowPlayingSession>& l) {
  std::vector<std::string> out;
  for (const auto& s : l) out.push_back(s.app_id);
  return out;
}

// A history record: when the id was first seen, when it last played, and when its current play
// started; the last two are optional.
PlayHistory played(Instant first_seen, std::optional<Instant> last_playing = std::nullopt,
                   std::optional<Instant> since = std::nullopt) {
  PlayHistory h;
  h.first_seen = first_seen;
  h.last_playing = last_playing;
  h.playing_since = since;
  return h;
}

// A dismissal maps an id to whether its session has been seen stopped since. Per the rows, it ends
// when the id leaves the listing, or when the session plays again after having stopped. A session
// still playing stays dismissed with the flag false, and a stop sets the flag.
TEST(Dismissals, EndWhenGoneOrPlayingAgainAfterStopping) {
  struct Case {
    const char* name;
    std::optional<bool> session_playing;  // nullopt: not listed
    bool stopped_before;
    std::optional<bool> stopped_after;  // nullopt: the dismissal ended
  };
  const Case cases[] = {
      {"gone", std::nullopt, false, std::nullopt},
      {"gone after stopping", std::nullopt, true, std::nullopt},
      {"still playing", true, false, false},
      {"now stopped", false, false, true},
      {"still stopped", false, true, true},
      {"playing again", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // B is always listed, so the listing is never empty and only A's entry varies between rows.
    Dismissals d{{"A", c.stopped_before}};
    std::vector<NowPlayingSession> list{np("B", true)};
    if (c.session_playing) list.push_back(np("A", *c.session_playing));
    update_dismissals(d, list);
    const auto it = d.find("A");
    EXPECT_EQ(it == d.end() ? std::nullopt : std::optional<bool>(it->second), c.stopped_after)
        << c.name;
  }
}

// Every entry carrying a dismissed id is removed, playing or not; the others keep their order.
TEST(Dismissals, HideEverySessionWithTheId) {
  std::vector<NowPlayingSession> list{np("A", true), np("B", false), np("A", false)};
  drop_dismissed(list, Dismissals{{"A", false}});
  EXPECT_EQ(ids(list), std::vector<std::string>{"B"});
}

// Patterns match part of an id regardless of case: "podcast" matches "Podcasts.exe". A rule's
// value replaces only the side it sets, so the seek rule gives 30 s back and keeps the global 20 s
// forward. The track rule without values and the unmatched id both get 10 and 20.
TEST(JumpLengths, RuleValuesElseGlobal) {
  settings::Settings s;
  s.back_seconds = 10;
  s.forward_seconds = 20;
  s.rules = {settings::AppRule{"podcast", settings::RuleMode::Seek, 30, std::nullopt},
             settings::AppRule{"spotify", settings::RuleMode::Track, std::nullopt, std::nullopt}};
  std::vector<NowPlayingSession> list{np("Podcasts.exe", true), np("Spotify.exe", true),
                                      np("vlc", false)};
  apply_jump_lengths(list, settings::LiveSettings(s));
  EXPECT_EQ(std::make_pair(list[0].back_seconds, list[0].forward_seconds),
            std::make_pair(30u, 20u));
  EXPECT_EQ(std::make_pair(list[1].back_seconds, list[1].forward_seconds),
            std::make_pair(10u, 20u));
  EXPECT_EQ(std::make_pair(list[2].back_seconds, list[2].forward_seconds),
            std::make_pair(10u, 20u));
}

// Playing entries come first in input order, then the rest by how recently they played, most
// recent first. A tab's idle_for of 30 min places it between "recent" (10 min) and "old" (2 h).
// Ids with neither history nor idle time go last, in input order.
TEST(SortNowPlaying, PlayingFirstThenMostRecentUnknownLastStable) {
  PlayHistoryMap h{{"old", played(kNow - 5h, kNow - 2h)},
                   {"recent", played(kNow - 5h, kNow - 10min)},
                   {"p1", played(kNow - 1h, kNow)},
                   {"p2", played(kNow - 1h, kNow)}};
  // Three and thirty sessions follow the same rule: the short list is the long one's head.
  for (std::size_t extra : {0u, 27u}) {
    std::vector<NowPlayingSession> list{np("never", false),  np("old", false),
                                        np("p1", true),      np("tab", false, false, 30min),
                                        np("recent", false), np("p2", true)};
    // The added ids have no history, so they must trail "never" in the order they were added.
    for (std::size_t i = 0; i < extra; ++i) list.push_back(np("x" + std::to_string(i), false));
    sort_now_playing(list, h, kNow);
    std::vector<std::string> want{"p1", "p2", "recent", "tab", "old", "never"};
    for (std::size_t i = 0; i < extra; ++i) want.push_back("x" + std::to_string(i));
    EXPECT_EQ(ids(list), want) << extra;
  }
}

// The first four idle entries stay whatever their age, and the playing entry stays without using
// one of those four places. After them an idle entry stays only if it played within the last hour,
// so "half" (30 min) stays and "two" (2 h) is dropped. Kept entries keep their order.
TEST(FilterIdle, FourIdleAlwaysShownThenRecentPlayOnly) {
  // Six sessions, none playing; the last two played 30 min and 2 h ago.
  PlayHistoryMap h;
  std::vector<NowPlayingSession> list;
  for (int i = 0; i < 4; ++i) {
    const std::string id = "old" + std::to_string(i);
    h[id] = played(kNow - 10h, kNow - 9h);
    list.push_back(np(id, false));
  }
  h["half"] = played(kNow - 10h, kNow - 30min);
  h["two"] = played(kNow - 10h, kNow - 2h);
  list.push_back(np("half", false));
  list.push_back(np("two", false));
  list.insert(list.begin() + 2, np("playing", true));
  h["playing"] = played(kNow - 10h, kNow, kNow - 1h);
  filter_idle(list, h, kNow);
  EXPECT_EQ(ids(list),
            (std::vector<std::string>{"old0", "old1", "playing", "old2", "old3", "half"}));
}

// The four entries without history take the always-shown places, so "hour" and "over" are judged
// by age alone: 3600 s ago stays, 1 ms more is dropped.
TEST(FilterIdle, ExactlyAnHourStaysJustOverDoesNot) {
  PlayHistoryMap h;
  std::vector<NowPlayingSession> list;
  for (int i = 0; i < 4; ++i) list.push_back(np("idle" + std::to_string(i), false));
  h["hour"] = played(kNow - 10h, kNow - 3600s);
  h["over"] = played(kNow - 10h, kNow - 3600s - 1ms);
  list.push_back(np("hour", false));
  list.push_back(np("over", false));
  filter_idle(list, h, kNow);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.back().app_id, "hour");
}

// An entry never seen playing stays while it is young in the history: 59 min stays, 61 min is
// dropped. A first_seen in the future stays, and so does an id missing from the history.
TEST(FilterIdle, NeverPlayedStaysForItsFirstHourInTheHistory) {
  PlayHistoryMap h{{"young", played(kNow - 59min)},
                   {"aged", played(kNow - 61min)},
                   {"future", played(kNow + 1h)}};
  std::vector<NowPlayingSession> list;
  for (int i = 0; i < 4; ++i) list.push_back(np("idle" + std::to_string(i), false));
  for (const char* id : {"young", "aged", "future", "unknown"}) list.push_back(np(id, false));
  filter_idle(list, h, kNow);
  const auto got = ids(list);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 4, got.end()),
            (std::vector<std::string>{"young", "future", "unknown"}));
}

TEST(FilterIdle, TabIdleOverAnHourIsDroppedEvenWhenFirstSeenJustNow) {
  // A tab that last played 2 h ago is old although the history met it only now: a known
  // time since it last played decides, the first-seen instant does not rescue it.
  PlayHistoryMap h{{"chrome!tab1", played(kNow)}};
  std::vector<NowPlayingSession> list;
  for (int i = 0; i < 4; ++i) list.push_back(np("idle" + std::to_string(i), false));
  list.push_back(np("chrome!tab1", false, false, std::chrono::milliseconds(2h)));
  filter_idle(list, h, kNow);
  EXPECT_EQ(list.size(), 4u);
}

// a started playing 10 min ago, b and c both 5 min ago, and d never played. A listed pin wins even
// when it isn't playing, while an unlisted pin is ignored. Otherwise the playing entry with the
// latest start wins. A tie goes to the current entry, and failing that to the earlier one. A known
// start outranks an unknown one. With nothing playing nothing is marked. Every entry sharing the
// winner's id is marked, playing or not.
TEST(KeyTarget, PinThenLatestStartThenCurrentThenEarlier) {
  PlayHistoryMap h{{"a", played(kNow - 1h, kNow, kNow - 10min)},
                   {"b", played(kNow - 1h, kNow, kNow - 5min)},
                   {"c", played(kNow - 1h, kNow, kNow - 5min)},
                   {"d", played(kNow - 1h)}};
  struct Case {
    const char* name;
    std::vector<NowPlayingSession> list;
    std::optional<std::string> pinned;
    std::vector<bool> want;
  };
  const std::vector<Case> cases = {
      {"pinned listed", {np("a", true), np("d", false)}, "d", {false, true}},
      {"pin not listed", {np("a", true), np("b", true)}, "gone", {false, true}},
      {"same start, current wins", {np("b", true), np("c", true, true)}, {}, {false, true}},
      {"same start, earlier wins", {np("c", true), np("b", true)}, {}, {true, false}},
      {"no start ranks below", {np("x", true, true), np("a", true)}, {}, {false, true}},
      {"both unknown, current", {np("x", true), np("y", true, true)}, {}, {false, true}},
      {"nothing playing", {np("a", false), np("b", false)}, {}, {false, false}},
      {"same id all marked",
       {np("b", true), np("a", false), np("b", false)},
       {},
       {true, false, true}},
  };
  // Each case is copied because mark_key_target writes key_target into the list it is given.
  for (auto c : cases) {
    mark_key_target(c.list, h, c.pinned);
    std::vector<bool> got;
    for (const auto& s : c.list) got.push_back(s.key_target);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace tunedock::engine
