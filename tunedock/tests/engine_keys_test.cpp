// Tap and hold of the track keys, seek arithmetic and the texts of actions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/key_press.hpp"
#include "engine/seek_math.hpp"

namespace tunedock::engine {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant{} + 1000h;
constexpr auto N = TrackKey::Next;
constexpr auto P = TrackKey::Prev;

// One key event at an offset from t0, with the value on_key_event must return for it: true only
// when the event completes a tap.
struct Ev {
  TrackKey key;
  bool up;
  std::chrono::milliseconds at;
  bool tap;  // expected result of this event
};

// Repeated downs of the same key 500 ms apart keep the original start, while a 1.5 s gap starts
// the press over at the new time. A down of the other key replaces the press, so the first key's
// up then returns false and leaves the other press pending. Only an up of the pending key is a
// tap, and it clears the press.
TEST(KeyPress, StateMachineTable) {
  struct Case {
    const char* what;
    std::vector<Ev> events;
    // key_down_at expected after the last event, as an offset from t0; nullopt means no press is
    // left pending.
    std::optional<std::chrono::milliseconds> pending_since;  // after the events
  } cases[] = {
      {"down up is a tap", {{N, false, 0ms, false}, {N, true, 300ms, true}}, std::nullopt},
      {"repeats keep the press",
       {{N, false, 0ms, false}, {N, false, 500ms, false}, {N, false, 1000ms, false}},
       0ms},
      {"a repeat 1.5 s late starts anew",
       {{N, false, 0ms, false}, {N, false, 1500ms, false}},
       1500ms},
      {"a repeat earlier than the last counts as no gap",
       {{N, false, 1000ms, false}, {N, false, 0ms, false}},
       1000ms},
      {"other key abandons the press",
       {{N, false, 0ms, false}, {P, false, 100ms, false}, {N, true, 200ms, false}},
       100ms},
      {"the other key's up finishes its own press",
       {{N, false, 0ms, false}, {P, false, 100ms, false}, {P, true, 200ms, true}},
       std::nullopt},
      {"an up with nothing pending is ignored", {{N, true, 0ms, false}}, std::nullopt},
  };
  for (const auto& c : cases) {
    KeyPress p;
    for (const auto& e : c.events)
      EXPECT_EQ(on_key_event(p, msg::Key{e.key, e.up, t0 + e.at}), e.tap) << c.what;
    if (c.pending_since)
      EXPECT_EQ(p.key_down_at, t0 + *c.pending_since) << c.what;
    else
      EXPECT_EQ(p.key_down_at, std::nullopt) << c.what;
  }
}

// next_deadline yields the earlier of two instants: the hold deadline (key-down plus hold time)
// and the housekeeping instant passed in. Once the hold has fired, only the housekeeping instant
// remains. hold_due turns true exactly at 600 ms and fires once; a repeat does not re-arm it. The
// final up is then no tap but still clears the press.
TEST(KeyPress, HoldFiresOnceAndTheUpThenDoesNothing) {
  KeyPress p;
  on_key_event(p, {N, false, t0});
  EXPECT_EQ(next_deadline(p, 600ms, t0 + 30s), t0 + 600ms);
  EXPECT_EQ(next_deadline(p, 600ms, t0 + 100ms), t0 + 100ms);  // housekeeping first
  EXPECT_FALSE(hold_due(p, 600ms, t0 + 599ms));
  EXPECT_TRUE(hold_due(p, 600ms, t0 + 600ms));
  p.hold_fired = true;
  EXPECT_FALSE(hold_due(p, 600ms, t0 + 2s));
  EXPECT_EQ(next_deadline(p, 600ms, t0 + 30s), t0 + 30s);
  on_key_event(p, {N, false, t0 + 700ms});  // repeat
  EXPECT_FALSE(hold_due(p, 600ms, t0 + 3s));
  EXPECT_FALSE(on_key_event(p, {N, true, t0 + 3s}));
  EXPECT_EQ(p.key_down_at, std::nullopt);
}

// Columns are episode, hold, track rule and the expected answer. For other content a tap seeks and
// a hold skips, and a track rule swaps the two. For episodes, in the rows shown, a tap seeks and a
// hold does not, whatever the rule.
TEST(PressSeeks, EpisodesAlwaysSeekOnATapRulesSwapOtherwise) {
  struct Case {
    bool episode, hold, track, seeks;
  } cases[] = {
      {false, false, false, true}, {false, true, false, false}, {false, false, true, false},
      {false, true, true, true},   {true, false, true, true},   {true, true, true, false},
      {true, true, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(press_seeks(c.episode, c.hold, c.track), c.seeks) << c.episode << c.hold << c.track;
}

// Columns: base position in ms, direction, jump seconds, duration in ms, expected result. The
// result is clamped to 0 and to one second short of a known duration. For example, 170,000 +
// 30,000 = 200,000 becomes 179,000 for a 180,000 ms track. The cap applies going back too, a zero
// duration counts as unknown, and the sums saturate at the uint64 limits instead of wrapping.
TEST(SeekArithmetic, RelativePositionTable) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    std::uint64_t base;
    bool back;
    std::uint32_t seconds;
    std::optional<std::uint64_t> duration;
    std::uint64_t want;
  } cases[] = {
      {"forward", 60'000, false, 30, 300'000, 90'000},
      {"back below zero stops at 0", 10'000, true, 15, 300'000, 0},
      {"forward past the end stops a second short", 170'000, false, 30, 180'000, 179'000},
      {"cap also applies backwards", 500'000, true, 15, 180'000, 179'000},
      {"duration under a second caps at 0", 0, false, 30, 500, 0},
      {"unknown duration: no cap", 60'000, false, 30, std::nullopt, 90'000},
      {"duration 0 counts as unknown", 60'000, false, 30, 0, 90'000},
      {"forward saturates", kMax - 5, false, 600, std::nullopt, kMax},
      {"zero seconds stays put", 42'000, true, 0, 300'000, 42'000},
      {"huge jump back from the top", kMax, true, std::numeric_limits<std::uint32_t>::max(),
       std::nullopt, kMax - std::uint64_t{std::numeric_limits<std::uint32_t>::max()} * 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relative_position(c.base, c.back, c.seconds, c.duration), c.want) << c.what;
}

// Same one-second-short cap for an absolute target, but here a zero duration caps at 0 instead of
// counting as unknown.
TEST(SeekArithmetic, AbsolutePositionCap) {
  EXPECT_EQ(capped_position(600'000, 300'000), 299'000u);
  EXPECT_EQ(capped_position(90'000, std::nullopt), 90'000u);
  EXPECT_EQ(capped_position(90'000, 500), 0u);
  EXPECT_EQ(capped_position(90'000, 0), 0u);
}

// A LastSeek holds the target id, the position it went to, when, and whether the target was
// playing. Within 2.5 s on the same target the base is that position, plus the elapsed time if it
// was playing (90,000 + 1,000 = 91,000). At exactly 2.5 s, for another target, or with no last
// seek, the reported position is used. A clock earlier than the seek adds nothing.
TEST(SeekArithmetic, BaseAccumulatesQuickSeeksOnTheSameTarget) {
  MediaTarget t;
  t.id = "a";
  t.can_seek = true;
  t.position_ms = 60'000;
  const LastSeek paused{"a", 90'000ms, t0, false};
  const LastSeek playing{"a", 90'000ms, t0, true};
  const LastSeek other{"b", 90'000ms, t0, false};
  struct Case {
    const char* what;
    std::optional<LastSeek> last;
    std::chrono::milliseconds after;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"no last seek: reported position", std::nullopt, 0ms, 60'000},
      {"paused: where the last seek went", paused, 1000ms, 90'000},
      {"playing: plus the time since", playing, 1000ms, 91'000},
      {"exactly 2.5 s later: reported again", paused, 2500ms, 60'000},
      {"another target's seek does not count", other, 100ms, 60'000},
      {"clock before the seek counts as no time", playing, -5000ms, 90'000},
  };
  for (const auto& c : cases) EXPECT_EQ(seek_base(t, c.last, t0 + c.after), c.want) << c.what;

  // Without a reported position only a recent seek gives a base, and a target that can't seek gets
  // none even then.
  t.position_ms.reset();
  EXPECT_EQ(seek_base(t, std::nullopt, t0), std::nullopt);
  EXPECT_EQ(seek_base(t, paused, t0 + 1s), 90'000u);  // the window still works
  t.can_seek = false;
  EXPECT_EQ(seek_base(t, paused, t0 + 1s), std::nullopt);
}

// Positions are floored to whole seconds (59,999 ms is 0:59). They are shown as m:ss below an hour
// and h:mm:ss from an hour on, with the hours unbounded.
TEST(ActionTexts, PositionsSummariesAndSpeeds) {
  struct PosCase {
    std::uint64_t ms;
    const char* text;
  } positions[] = {
      {0, "0:00"},
      {59'999, "0:59"},
      {90'000, "1:30"},
      {3'599'900, "59:59"},
      {3'600'000, "1:00:00"},
      {3'725'000, "1:02:05"},
      {299'000, "4:59"},
      {36'000'000'000, "10000:00:00"},
  };
  for (const auto& c : positions) EXPECT_EQ(position_text(c.ms), c.text) << c.ms;

  // Back is written with U+2212, the minus sign, not a hyphen.
  EXPECT_EQ(relative_seek_summary(false, 30, 90'000), "+30 s \u2192 1:30");
  EXPECT_EQ(relative_seek_summary(true, 15, 0), "\u221215 s \u2192 0:00");

  struct RateCase {
    double rate;
    const char* text;
  } rates[] = {{1.0, "1"}, {1.5, "1.5"}, {1.25, "1.25"}, {0.5, "0.5"}, {3.0, "3"}, {10.0, "10"}};
  // Speeds drop trailing zeros and a bare decimal point: 3.0 is "3", and 1.25 stays "1.25".
  for (const auto& c : rates) EXPECT_EQ(format_speed(c.rate), c.text) << c.rate;

  // Ticks are 10,000 per millisecond, and the conversion saturates at the int64 maximum instead of
  // overflowing.
  EXPECT_EQ(ms_to_ticks(90'000), 900'000'000);
  EXPECT_EQ(ms_to_ticks(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::int64_t>::max());

  // Tab errors with validation texts like these two become a too-old-extension message naming the
  // action; any other text passes through unchanged.
  EXPECT_EQ(explain_tab_error("ZodError: bad", "change speed"),
            "the Brisko extension is too old to change speed");
  EXPECT_EQ(explain_tab_error("invalid discriminator value", "bring tabs to the front"),
            "the Brisko extension is too old to bring tabs to the front");
  EXPECT_EQ(explain_tab_error("the tab didn't answer", "change speed"), "the tab didn't answer");
}

}  // namespace
}  // namespace tunedock::engine
