// The simulated media sessions against the media-session facility's contract.

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.hpp"
#include "velmora/base64.hpp"
#include "velmora/testing.hpp"
#include "velmora/time.hpp"

namespace tunedock::platform::sim {
namespace {

using namespace std::chrono_literals;

// Waits up to five seconds and unwraps the result: alternative 0 is the value and alternative 1 a
// PlatformError. A timeout or an error is thrown as runtime_error, which gtest reports as a test
// failure, so a hung or failing call cannot block the suite or pass unnoticed.
template <class T>
T value_of(const Pending<T>& p) {
  auto r = p.wait_for(5s);
  if (!r) throw std::runtime_error("the call did not complete");
  // The error's own text goes into the exception, so the failure message shows what the simulated
  // platform answered.
  if (r->index() != 0) throw std::runtime_error(std::get<1>(*r).text());
  return std::get<0>(*r);
}

// Counterpart of value_of for calls that must fail. A timeout and a success both throw, so a test
// that expects an error cannot pass on a hang or on an unexpected success.
template <class T>
velmora::PlatformError error_of(const Pending<T>& p) {
  auto r = p.wait_for(5s);
  if (!r || r->index() != 1) throw std::runtime_error("the call did not fail");
  return std::get<1>(*r);
}

// Player.A is paused, with a short controls list and metadata. The middle entry is an unreadable
// session given only as an error. Player.B is current and playing, with nulls for position, update
// time, rate and properties, and no controls list. Times here are milliseconds, but the facility
// reports 100-ns ticks, hence the 10'000 factors in the tests.
const char* kTwoPlayers = R"({"sessions":{"current":"Player.B","list":[
  {"appId":"Player.A","status":"paused","endMs":200000,"positionMs":50000,"rate":1.0,
   "controls":["play","pause","next"],
   "properties":{"title":"Song","artist":"Band"},
   "thumbnail":{"type":"image/png","base64":"iVBORw=="}},
  {"error":{"code":"0x80070005","message":"Access is denied."}},
  {"appId":"Player.B","status":"playing","endMs":0,"positionMs":null,"updatedAt":null,"rate":null,
   "properties":null}
]}})";

// Every test starts from kTwoPlayers loaded into the simulated desktop.
struct MediaFixture : ::testing::Test {
  SimPlatform p;
  // Declared after p because members are initialised in declaration order, so p exists before m
  // binds to its sessions.
  SimMediaSessions& m = *p.media_sessions();
  // ASSERT_TRUE inside SetUp stops the test when the scenario is refused, before any body runs
  // against a half-set desktop.
  void SetUp() override { ASSERT_TRUE(p.desk().set(Json::parse(kTwoPlayers))); }
  // Reads the stored scenario entry back from the desk, so tests see how a call changed the raw
  // JSON rather than what list() reports.
  Json session(std::size_t i) { return p.desk().get()["sessions"]["list"][i]; }
  // The newest entry in the desk's record of calls.
  Json last_call() { return p.desk().get()["record"]["calls"].back(); }
};

TEST_F(MediaFixture, ListGivesEverySessionInOrderWithUnreadablePartsAbsent) {
  // The current time as a file time: the file-time epoch plus milliseconds × 10'000 ticks. It is
  // taken before the call, so the list's clock must be at or after it.
  const auto before = velmora::kFileTimeUnixEpoch + velmora::unix_now_ms() * 10'000;
  SessionList l = value_of(m.list());
  EXPECT_GE(l.now_file_time, before);
  EXPECT_EQ(l.current_app_id, "Player.B");
  // Three entries, the unreadable one included: list keeps a failed session in its place instead
  // of dropping it.
  ASSERT_EQ(l.sessions.size(), 3u);

  const auto& a = std::get<SessionInfo>(l.sessions[0]);
  EXPECT_EQ(a.app_id, "Player.A");
  EXPECT_EQ(a.status, PlaybackStatus::Paused);
  // 200000 ms × 10'000 = 2'000'000'000 ticks. The LL suffix makes these products 64-bit.
  EXPECT_EQ(a.end_time, 200000 * 10'000LL);
  EXPECT_EQ(a.position, 50000 * 10'000LL);
  // The position holds as of the moment the section was set.
  ASSERT_TRUE(a.last_updated);
  // The scenario was set in SetUp, before `before` was taken, so the lower bound allows 60'000'000
  // ticks (6 s) of slack.
  EXPECT_LE(static_cast<std::uint64_t>(*a.last_updated), l.now_file_time);
  EXPECT_GE(static_cast<std::uint64_t>(*a.last_updated), before - 60'000'000);
  EXPECT_TRUE(a.controls.play && a.controls.pause && a.controls.next);
  // Only the controls named in Player.A's list are allowed; these four stay false.
  EXPECT_FALSE(a.controls.previous || a.controls.playback_position || a.controls.playback_rate ||
               a.controls.play_pause_toggle);
  ASSERT_TRUE(a.properties);
  EXPECT_EQ(a.properties->artist, "Band");
  // A property missing from the scenario reads as an empty string, not as absent.
  EXPECT_EQ(a.properties->album_title, "");

  const auto& err = std::get<velmora::PlatformError>(l.sessions[1]);
  // Error text is the message followed by the code in parentheses.
  EXPECT_EQ(err.text(), "Access is denied. (0x80070005)");

  const auto& b = std::get<SessionInfo>(l.sessions[2]);
  // Each null in Player.B's entry comes back as an empty optional.
  EXPECT_FALSE(b.position || b.last_updated || b.rate || b.properties);
  // Without a `controls` list every control is allowed.
  EXPECT_TRUE(b.controls.playback_rate && b.controls.playback_position);
}

// Replaces the session list with four entries covering a typed thumbnail, an empty untyped one, an
// unreadable one and none at all.
TEST_F(MediaFixture, ThumbnailsAreReadWithinTheCallersLimit) {
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"sessions":{"list":[
    {"appId":"Png","thumbnail":{"type":"image/png","base64":"iVBORw=="}},
    {"appId":"Untyped","thumbnail":{"type":null,"base64":""}},
    {"appId":"Broken","thumbnail":{"error":{"code":"0x80070005","message":"Access is denied."}}},
    {"appId":"None"}]}})")));
  // limit is the most bytes the caller will take. size is the stream's full length, which is
  // reported even when the bytes are not read.
  struct Case {
    const char* id;
    std::uint64_t limit;
    bool present;
    std::uint64_t size;
    std::string bytes;
    std::optional<std::string> type;
  } cases[] = {
      {"Png", 4, true, 4, std::string("\x89PNG", 4), "image/png"},
      {"Png", 3, true, 4, "", "image/png"},         // larger than the caller takes: not read
      {"Untyped", 100, true, 0, "", std::nullopt},  // an empty stream is not read
      {"None", 100, false, 0, "", std::nullopt},
      {"Nobody", 100, false, 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Tags any failure with the case's id and limit, since ids repeat across cases.
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.limit));
    auto t = value_of(m.thumbnail(c.id, c.limit));
    ASSERT_EQ(t.has_value(), c.present);
    // An absent thumbnail has nothing more to check.
    if (!t) continue;
    EXPECT_EQ(t->size, c.size);
    EXPECT_EQ(t->bytes, c.bytes);
    EXPECT_EQ(t->content_type, c.type);
  }
  // A thumbnail given as an error fails the call with that error's text.
  EXPECT_EQ(error_of(m.thumbnail("Broken", 100)).text(), "Access is denied. (0x80070005)");
  // The media_thumbnail switch makes the call fail with code 5, even for the Png session that
  // succeeded above.
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{"media_thumbnail":{"code":5}}})")));
  EXPECT_EQ(error_of(m.thumbnail("Png", 100)).code, 5u);
}

TEST_F(MediaFixture, CallsChangeTheSessionAsAPlayerWouldAndAreRecorded) {
  struct Case {
    const char* name;
    // Typed against MediaSessions, so each call goes through the facility's interface rather than
    // the simulated class.
    std::function<Pending<CallAnswer>(MediaSessions&)> call;
    CallAnswer answer;
    const char* record_call;
    const char* status;        // the session's status after, or null: unchanged
    std::int64_t position_ms;  // the session's position after, or -1: not checked
  } cases[] = {
      {"play", [](MediaSessions& s) { return s.play("Player.A"); }, CallAnswer::Accepted,
       "media_play", "playing", -1},
      {"pause", [](MediaSessions& s) { return s.pause("Player.A"); }, CallAnswer::Accepted,
       "media_pause", "paused", -1},
      {"next starts the track over", [](MediaSessions& s) { return s.skip_next("Player.A"); },
       CallAnswer::Accepted, "media_skip_next", "paused", 0},
      {"previous not allowed", [](MediaSessions& s) { return s.skip_previous("Player.A"); },
       CallAnswer::Refused, "media_skip_previous", "paused", 50000},
      {"seek not allowed", [](MediaSessions& s) { return s.change_position("Player.A", 0); },
       CallAnswer::Refused, "media_change_position", nullptr, 50000},
      {"no such id", [](MediaSessions& s) { return s.play("player.a"); }, CallAnswer::NoSession,
       "media_play", "paused", 50000},
  };
  // Each case reloads kTwoPlayers, so positions and statuses changed by earlier cases don't leak
  // into later ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(p.desk().set(Json::parse(kTwoPlayers)));
    // Traced from kTwoPlayers: next is in Player.A's controls, so it is accepted and the position
    // goes from 50000 to 0. Previous and seek are not listed, so they are refused and 50000 stays.
    // Ids match with case, so "player.a" gives NoSession.
    EXPECT_EQ(value_of(c.call(m)), c.answer);
    const Json rec = last_call();
    EXPECT_EQ(rec["call"], c.record_call);
    // The record keeps the id exactly as passed, even the one that matched no session.
    EXPECT_EQ(rec["appId"], c.name == std::string("no such id") ? "player.a" : "Player.A");
    // The answer is recorded as one of three strings: "accepted", "refused" or "noSession".
    EXPECT_EQ(rec["answer"], c.answer == CallAnswer::Accepted  ? "accepted"
                             : c.answer == CallAnswer::Refused ? "refused"
                                                               : "noSession");
    // Cases with a null status leave the status unchecked.
    if (c.status) {
      EXPECT_EQ(session(0)["status"], c.status);
    }
    if (c.position_ms >= 0) {
      EXPECT_EQ(session(0)["positionMs"], c.position_ms);
    }
  }
}

TEST_F(MediaFixture, SeekAndRateMoveTheTimelineWithinItsBounds) {
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"sessions":{"list":[
    {"appId":"V","status":"paused","endMs":60000,"positionMs":1000}]}})")));
  // Positions go in as ticks and are stored and recorded as milliseconds: 30'000 × 10'000 ticks is
  // 30000 ms.
  EXPECT_EQ(value_of(m.change_position("V", 30'000 * 10'000LL)), CallAnswer::Accepted);
  EXPECT_EQ(session(0)["positionMs"], 30000);
  EXPECT_EQ(last_call()["positionMs"], 30000);
  // 90000 ms is past endMs 60000, so it is clamped to the end and still accepted.
  EXPECT_EQ(value_of(m.change_position("V", 90'000 * 10'000LL)), CallAnswer::Accepted);
  EXPECT_EQ(session(0)["positionMs"], 60000);
  // A negative position of -5 ticks is clamped to 0.
  EXPECT_EQ(value_of(m.change_position("V", -5)), CallAnswer::Accepted);
  EXPECT_EQ(session(0)["positionMs"], 0);

  EXPECT_EQ(value_of(m.change_rate("V", 1.5)), CallAnswer::Accepted);
  EXPECT_EQ(session(0)["rate"], 1.5);
  EXPECT_EQ(last_call()["rate"], 1.5);
  // Zero, negative and NaN rates are refused and leave the stored 1.5. The `<< bad` shows which
  // one failed.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(value_of(m.change_rate("V", bad)), CallAnswer::Refused) << bad;
    EXPECT_EQ(session(0)["rate"], 1.5);
  }
}

TEST_F(MediaFixture, APlayingSessionsPositionAdvancesFromItsLastUpdate) {
  // updatedAt is a Unix time in milliseconds: ten seconds before the test started.
  const auto ten_s_ago = velmora::unix_now_ms() - 10'000;
  ASSERT_TRUE(p.desk().set(Json{{"sessions",
                                 {{"list",
                                   {{{"appId", "P"},
                                     {"status", "playing"},
                                     {"endMs", 600000},
                                     {"positionMs", 5000},
                                     {"updatedAt", ten_s_ago},
                                     {"rate", 2.0}}}}}}}));
  // Pausing folds the time played (10 s at double speed) into the position.
  EXPECT_EQ(value_of(m.pause("P")), CallAnswer::Accepted);
  // Expected 5000 + 10000 × 2.0 = 25000. The upper bound 35000 allows 5 s of slow running at
  // double speed.
  const auto pos = session(0)["positionMs"].get<std::int64_t>();
  EXPECT_GE(pos, 25000);
  EXPECT_LT(pos, 35000);
}

TEST_F(MediaFixture, SwitchesFailOrHangOneCallWithoutHoldingOthers) {
  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"media_play":{"code":"0x8001010E","message":"Wrong thread."},
                      "media_pause":{"hang":true}}})")));
  // A code given as a hex string is kept with its message in the same text format as scenario
  // errors.
  EXPECT_EQ(error_of(m.play("Player.A")).text(), "Wrong thread. (0x8001010E)");
  // The failed play changed nothing in the stored session.
  EXPECT_EQ(session(0)["status"], "paused");

  auto hung = m.pause("Player.A");
  // An empty result after 50 ms means the call is still held.
  EXPECT_FALSE(hung.wait_for(50ms));
  // Another call still completes while one hangs.
  EXPECT_EQ(value_of(m.list()).sessions.size(), 3u);
  // Waits until the desk counts the pause as held, so the release below frees a call that is
  // already waiting.
  ASSERT_TRUE(velmora::testing::wait_until([&] { return p.desk().hung_calls() == 1; }, 5s));

  // Clearing the switch lets the held call go on and do its work.
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{}})")));
  // Once released, the held pause does its work and is accepted.
  EXPECT_EQ(value_of(hung), CallAnswer::Accepted);
}

// The desktop keeps its call threads between calls: hung calls beyond what it keeps idle
// must still leave a thread for the next call, and each goes on once released.
TEST_F(MediaFixture, ManyHungCallsHoldNoOtherCall) {
  // Only pause hangs; list and play stay normal.
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{"media_pause":{"hang":true}}})")));
  value_of(m.list());  // threads from earlier calls are idle, ready to be taken
  std::vector<Pending<CallAnswer>> hung;
  // Twelve pauses, more than the threads the desktop keeps idle, as the comment above says.
  for (int i = 0; i < 12; ++i) hung.push_back(m.pause("Player.A"));
  // All twelve must be held at the same time, so each got a thread of its own.
  ASSERT_TRUE(velmora::testing::wait_until([&] { return p.desk().hung_calls() == 12; }, 5s));
  // With twelve held, a list and a play still complete.
  EXPECT_EQ(value_of(m.list()).sessions.size(), 3u);
  EXPECT_EQ(value_of(m.play("Player.A")), CallAnswer::Accepted);

  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{}})")));
  // Clearing the switch releases each of the twelve, and each completes as Accepted.
  for (auto& h : hung) EXPECT_EQ(value_of(h), CallAnswer::Accepted);
}

TEST_F(MediaFixture, AHungCallEndsWithTheDesktop) {
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{"media_list":{"hang":true}}})")));
  // list is switched to hang, so this call stays pending until something ends it.
  auto hung = m.list();
  ASSERT_TRUE(velmora::testing::wait_until([&] { return p.desk().hung_calls() == 1; }, 5s));
  // Shutdown while the list call is held. The call must then end with an error rather than stay
  // pending.
  p.shutdown();
  EXPECT_EQ(error_of(hung).code, 0x800704C7u);
}

TEST(SimMediaOpen, HandsOutThePlatformsSessionsUnlessSwitchedOff) {
  {
    SimPlatform p;
    // The free function finds the SimPlatform currently alive. p must exist for the open to
    // succeed.
    auto opened = open_media_sessions().wait_for(5s);
    ASSERT_TRUE(opened && opened->index() == 0);
    // Compares raw pointers: the opened sessions are the platform's own object, not a copy.
    EXPECT_EQ(std::get<0>(*opened).get(), p.media_sessions().get());

    // The media_open switch fails the open with the given code and message.
    ASSERT_TRUE(p.desk().set(Json::parse(
        R"({"failures":{"media_open":{"code":"0x80070422","message":"The service cannot be started."}}})")));
    EXPECT_EQ(error_of(open_media_sessions()).text(),
              "The service cannot be started. (0x80070422)");

    ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{"media_open":{"hang":true}}})")));
    // The hang switch keeps the open from completing within 50 ms.
    EXPECT_FALSE(open_media_sessions().wait_for(50ms));
  }
  // Without a simulated desktop there is no manager at all.
  EXPECT_EQ(error_of(open_media_sessions()).code, 0x80040154u);
}

TEST(SimMediaSection, RefusesBadSessionsAndRoundTripsGoodOnes) {
  // Each pair is a bad sessions section and a fragment that its error text must contain. Negative
  // and fractional milliseconds fail the same rule, and a thumbnail without base64 fails like a
  // malformed one.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"list":[{"status":"playing"}]})", "`list`[0]: `appId` must be a string"},
      {R"({"list":[{"appId":"a","status":"running"}]})", "`status` must be one of"},
      {R"({"list":[{"appId":"a","positionMs":-1}]})", "`positionMs` must be whole milliseconds"},
      {R"({"list":[{"appId":"a","endMs":1.5}]})", "`endMs` must be whole milliseconds"},
      {R"({"list":[{"appId":"a","controls":["seek"]}]})", "\"seek\" is not one of"},
      {R"({"list":[{"appId":"a","properties":{"title":3}}]})", "`title` must be a string"},
      {R"({"list":[{"appId":"a","thumbnail":{"type":"image/png","base64":"%%%"}}]})",
       "`base64` must be standard base64"},
      {R"({"list":[{"appId":"a","thumbnail":{"type":"image/png"}}]})",
       "`base64` must be standard base64"},
      {R"({"list":[{"appId":"a","thumbnail":{"error":{"code":5},"type":"x"}}]})",
       "`error` stands alone"},
      {R"({"list":[{"appId":"a","title":"x"}]})", "unknown field `title`"},
      {R"({"list":[{"error":{"message":"x"}}]})", "`error`: `code` must be"},
      {R"({"current":5})", "`current` must be"},
  };
  SimPlatform p;
  // Each case sets only the sessions section; the set must be refused.
  for (const auto& [text, part] : bad) {
    SCOPED_TRACE(text);
    auto st = p.desk().set(Json{{"sessions", Json::parse(text)}});
    ASSERT_FALSE(st);
    // find rather than equality, so the message may carry more context, such as the `list`[0]
    // prefix.
    EXPECT_NE(st.error().find(part), std::string::npos) << st.error();
  }
  // Round trip: what get() reports after kTwoPlayers is accepted by set() and reads back
  // unchanged.
  ASSERT_TRUE(p.desk().set(Json::parse(kTwoPlayers)));
  const Json got = p.desk().get()["sessions"];
  ASSERT_TRUE(p.desk().set(Json{{"sessions", got}}));
  EXPECT_EQ(p.desk().get()["sessions"], got);
}

}  // namespace
}  // namespace tunedock::platform::sim
