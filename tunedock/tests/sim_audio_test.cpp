// The simulated audio sessions against the audio facility's contract.

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.hpp"

namespace tunedock::platform::sim {
namespace {

// Four sessions: a plain one; a mixed-case path that is muted with an unreadable peak; an expired
// one; and one whose volume and mute state are unreadable. Listing drops the expired entry and
// lower-cases names, so three sessions come back.
const char* kMixer = R"({"audio":{"sessions":[
  {"name":"system","volume":0.5,"muted":false,"peak":0.1},
  {"name":"C:\\Program Files\\Player\\Player.EXE","volume":0.25,"muted":true,"peak":null},
  {"name":"c:\\gone.exe","expired":true},
  {"name":"c:\\locked.exe","volume":null,"muted":null}
]}})";

// Loads kMixer into a fresh platform before each test. `audio` is bound from `p`, so `p` must stay
// declared above it: members are initialized in declaration order.
struct AudioFixture : ::testing::Test {
  SimPlatform p;
  AudioSessions& audio = *p.audio();
  void SetUp() override { ASSERT_TRUE(p.desk().set(Json::parse(kMixer))); }
  // Returns the live sessions. When listing fails it marks the test failed and returns an empty
  // list instead of stopping the test.
  std::vector<AudioSession> listed() {
    auto l = audio.list_sessions();
    EXPECT_TRUE(l) << l.error();
    return l ? *l : std::vector<AudioSession>{};
  }
};

TEST_F(AudioFixture, ListsLiveSessionsInOrderWithLowerCasedNamesAndUnreadableLevelsAbsent) {
  const auto l = listed();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].name, "system");
  EXPECT_EQ(l[0].volume, 0.5f);
  EXPECT_EQ(l[1].name, "c:\\program files\\player\\player.exe");
  EXPECT_EQ(l[1].muted, true);
  EXPECT_FALSE(l[1].peak);
  EXPECT_EQ(l[2].name, "c:\\locked.exe");
  // The nulls written in kMixer come back as absent optionals, not as zero or false.
  EXPECT_FALSE(l[2].volume || l[2].muted);
  EXPECT_NE(l[0].handle, l[1].handle);
}

TEST_F(AudioFixture, SettingChangesTheSessionAndIsRecorded) {
  const auto l = listed();
  ASSERT_TRUE(audio.set_volume(l[1].handle, 0.57f));
  ASSERT_TRUE(audio.set_mute(l[1].handle, false));
  const auto after = listed();
  EXPECT_EQ(after[1].volume, 0.57f);
  EXPECT_EQ(after[1].muted, false);
  // Exactly two calls are recorded, which shows that listing itself adds nothing to the record.
  const Json calls = p.desk().get()["record"]["calls"];
  ASSERT_EQ(calls.size(), 2u);
  // The recorded line carries the lower-cased name and the numeric handle from the listing, so
  // each call can be matched to its session.
  EXPECT_EQ(calls[0], Json::parse(R"({"observe":"call","call":"audio_set_volume",
      "name":"c:\\program files\\player\\player.exe","handle":)" +
                                  std::to_string(l[1].handle) + R"(,"volume":0.57})"));
  EXPECT_EQ(calls[1]["call"], "audio_set_mute");
  EXPECT_EQ(calls[1]["muted"], false);
  // A session whose volume could not be read can still be set.
  ASSERT_TRUE(audio.set_volume(l[2].handle, 1.0f));
  EXPECT_EQ(listed()[2].volume, 1.0f);
}

TEST_F(AudioFixture, RefusesWhatTheSystemWouldRefuseAndChangesNothing) {
  const auto l = listed();
  // Kept so it can be tried after the sessions are replaced.
  const std::uint64_t stale = l[1].handle;
  struct Case {
    const char* name;
    std::function<velmora::Status()> call;
    const char* error;
  } cases[] = {
      {"volume above 1", [&] { return audio.set_volume(l[0].handle, 1.5f); },
       "The parameter is incorrect. (0x80070057)"},
      {"volume not a number", [&] { return audio.set_volume(l[0].handle, NAN); },
       "The parameter is incorrect. (0x80070057)"},
      {"unknown handle", [&] { return audio.set_mute(999999, true); },
       "Element not found. (0x80070490)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.error);
  }
  // The three refused calls left session 0's volume at its kMixer value.
  EXPECT_EQ(listed()[0].volume, 0.5f);
  // A handle from before the sessions were replaced reaches nothing.
  ASSERT_TRUE(p.desk().set(Json::parse(kMixer)));
  EXPECT_FALSE(audio.set_volume(stale, 0.1f));
  // The stale-handle call left no entry in the record.
  EXPECT_TRUE(p.desk().get()["record"]["calls"].empty());
}

TEST_F(AudioFixture, SwitchesFailTheListingOrASetting) {
  // `times` 1 fails only the first listing. The mute switch has no `times` and no `message`.
  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"audio_list":{"code":"0x80070490","message":"Element not found.","times":1},
                      "audio_set_mute":{"code":"0x88890004"}}})")));
  auto l = audio.list_sessions();
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error(), "Element not found. (0x80070490)");
  const auto again = listed();  // the switch was for one call only
  ASSERT_EQ(again.size(), 3u);
  auto st = audio.set_mute(again[0].handle, true);
  ASSERT_FALSE(st);
  // Without a message, the error text is the bare code and has no parentheses.
  EXPECT_EQ(st.error(), "0x88890004");
  // The failed mute did not change the session.
  EXPECT_EQ(listed()[0].muted, false);
}

TEST(SimAudioSection, RefusesBadSessionsAndRoundTripsGoodOnes) {
  const std::pair<const char*, const char*> bad[] = {
      {R"({"sessions":[{"volume":0.5}]})", "`sessions`[0]: `name` must be"},
      {R"({"sessions":[{"name":""}]})", "`name` must be"},
      {R"({"sessions":[{"name":"a","volume":1.2}]})", "`volume` must be a number from 0 to 1"},
      {R"({"sessions":[{"name":"a","peak":"loud"}]})", "`peak` must be a number from 0 to 1"},
      {R"({"sessions":[{"name":"a","muted":1}]})", "`muted` must be"},
      {R"({"sessions":[{"name":"a","handle":3}]})", "unknown field `handle`"},
      {R"({"devices":[]})", "unknown field `devices`"},
  };
  SimPlatform p;
  for (const auto& [text, part] : bad) {
    SCOPED_TRACE(text);
    // Each bad text is wrapped as the `audio` section, and the refusal must contain the expected
    // fragment.
    auto st = p.desk().set(Json{{"audio", Json::parse(text)}});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(part), std::string::npos) << st.error();
  }
  ASSERT_TRUE(p.desk().set(Json::parse(kMixer)));
  const Json got = p.desk().get()["audio"];
  // get() fills in the default `expired: false` even though kMixer omitted it.
  EXPECT_EQ(got["sessions"][0], Json::parse(R"({"name":"system","volume":0.5,"muted":false,
      "peak":0.1,"expired":false})"));
  // Feeding get()'s output back through set() must reproduce it unchanged.
  ASSERT_TRUE(p.desk().set(Json{{"audio", got}}));
  EXPECT_EQ(p.desk().get()["audio"], got);
}

}  // namespace
}  // namespace tunedock::platform::sim
