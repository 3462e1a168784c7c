// The volume keys at the engine's edge: which application, the calls made on its audio
// sessions, the actions reported, and the key passed on when nothing can take it.

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "engine/media_lists.hpp"
#include "engine_fakes.hpp"
#include "velmora/log.hpp"

namespace tunedock::engine::testing {
namespace {

using namespace std::chrono_literals;
using K = VolumeKeyKind;
using Strings = std::vector<std::string>;

// The audio sessions' ids are these paths. The constructor gives them display names through
// name_file.
const std::string kPlayer = "c:\\apps\\player.exe";
const std::string kOther = "c:\\apps\\other.exe";

class VolumeKeyTest : public ::testing::Test {
 protected:
  VolumeKeyTest() {
    rig.desktop->name_file(kPlayer, "Player");
    rig.desktop->name_file(kOther, "Other");
  }
  // Calls volume_key on the rig's engine state directly, with no engine thread involved.
  void press(K k, Instant at = EngineRig::t0) { volume_key(rig.e, k, at); }
  EngineRig rig;
};

// Each case builds its own rig because the step comes from settings. Up on a muted session unmutes
// before setting the volume, Down leaves it muted, and a reported 1.5 or −0.2 is written back
// clamped as 1 or 0.
TEST_F(VolumeKeyTest, StepsMuteAndTheirTexts) {
  struct Case {
    const char* name;
    float volume;
    bool muted;
    std::uint32_t step;
    K key;
    Strings calls;
    const char* summary;
  };
  const Case cases[] = {
      {"up to the next multiple", 0.47f, false, 5, K::Up, {"volume 1 0.5"}, "Volume 50%"},
      {"down to the next multiple", 0.47f, false, 5, K::Down, {"volume 1 0.45"}, "Volume 45%"},
      {"up at the top", 1.0f, false, 3, K::Up, {"volume 1 1"}, "Volume 100%"},
      {"down from the top", 1.0f, false, 3, K::Down, {"volume 1 0.99"}, "Volume 99%"},
      {"down at the bottom", 0.0f, false, 5, K::Down, {"volume 1 0"}, "Volume 0%"},
      {"up unmutes first", 0.2f, true, 5, K::Up, {"mute 1 false", "volume 1 0.25"}, "Volume 25%"},
      {"down stays muted", 0.2f, true, 5, K::Down, {"volume 1 0.15"}, "Volume 15%"},
      {"mute", 0.5f, false, 5, K::Mute, {"mute 1 true"}, "Muted"},
      {"unmute", 0.5f, true, 5, K::Mute, {"mute 1 false"}, "Unmuted"},
      {"reported above 1", 1.5f, false, 5, K::Down, {"volume 1 1"}, "Volume 100%"},
      {"reported below 0", -0.2f, false, 5, K::Up, {"volume 1 0"}, "Volume 0%"},
  };
  for (const auto& c : cases) {
    EngineRig r;
    r.desktop->name_file(kPlayer, "Player");
    auto s = r.settings->get();
    s.volume_step = c.step;
    r.settings->set(std::move(s));
    r.sessions->set({session("Player.exe", true, 100, 0)});
    r.audio->set({audio_session(1, kPlayer, c.volume, 0, c.muted)});
    volume_key(r.e, c.key, EngineRig::t0);
    EXPECT_EQ(r.audio->calls(), c.calls) << c.name;
    ASSERT_EQ(r.actions.size(), 1u) << c.name;
    // The action's app id is the lowercased file name from the path, and its title is the name
    // given by name_file.
    EXPECT_EQ(r.actions[0], (MediaAction{"player.exe", "Player", c.summary})) << c.name;
    ASSERT_TRUE(r.e.last_volume_app) << c.name;
    EXPECT_EQ(r.e.last_volume_app->id, kPlayer);
  }
}

// The press at 1 s stays with Player even though Other now plays. The press at 4 s is beyond 2 s,
// so the playing Other takes it.
TEST_F(VolumeKeyTest, KeysWithinTwoSecondsStayWithTheApplication) {
  rig.sessions->set({session("Player.exe", true, 100, 0), session("Other.exe", false, 100, 0)});
  rig.audio->set({audio_session(1, kPlayer, 0.5f), audio_session(2, kOther, 0.5f)});
  press(K::Up, EngineRig::t0);
  rig.sessions->set({session("Player.exe", false, 100, 0), session("Other.exe", true, 100, 0)});
  press(K::Up, EngineRig::t0 + 1s);
  press(K::Up, EngineRig::t0 + 4s);
  EXPECT_EQ(rig.audio->calls(), (Strings{"volume 1 0.55", "volume 1 0.6", "volume 2 0.55"}));
}

// Player is chosen at first despite Other's 0.9 peak, because only Player plays. At 10 s Other
// started later and wins, and the pin then brings the key back to Player, which is still muted, so
// Mute unmutes it.
TEST_F(VolumeKeyTest, PinnedThenLatestStartedPlayingTargetChooses) {
  rig.sessions->set({session("Player.exe", true, 100, 0)});
  rig.audio->set({audio_session(1, kPlayer, 0.5f), audio_session(2, kOther, 0.5f, 0.9f)});
  press(K::Mute, EngineRig::t0);
  rig.sessions->set({session("Player.exe", true, 100, 0), session("Other.exe", true, 100, 0)});
  press(K::Mute, EngineRig::t0 + 10s);  // Other started last
  rig.e.pin.pinned = "Player.exe";
  press(K::Mute, EngineRig::t0 + 20s);
  EXPECT_EQ(rig.audio->calls(), (Strings{"mute 1 true", "mute 2 true", "mute 1 false"}));
}

TEST_F(VolumeKeyTest, LoudestWhenNothingPlaysNeverTheSystemSounds) {
  rig.audio->set({audio_session(1, kPlayer, 0.5f, 0.3f), audio_session(2, kOther, 0.5f, 0.3f),
                  audio_session(3, "system", 0.5f, 0.9f)});
  press(K::Down);
  // The audio list is in display order (Other, Player, System sounds): the later of the
  // two equal peaks is Player.
  EXPECT_EQ(rig.audio->calls(), (Strings{"volume 1 0.45"}));
}

// Every reason combined with every key gives the same result. Only the key reaches the desktop,
// with no action, no audio call and no remembered app.
TEST_F(VolumeKeyTest, NothingToTakeItPassesTheKeyOnSilently) {
  struct Case {
    const char* name;
    std::vector<platform::AudioSession> sessions;
    std::optional<std::string> list_error;
  };
  const std::vector<Case> cases = {
      {"no applications", {}, std::nullopt},
      {"all silent", {audio_session(1, kPlayer, 0.5f, 0.001f)}, std::nullopt},
      {"only the system sounds", {audio_session(3, "system", 0.5f, 0.9f)}, std::nullopt},
      {"listing fails", {audio_session(1, kPlayer, 0.5f, 0.9f)}, "Device gone (0x88890004)"},
  };
  const std::pair<K, const char*> keys[] = {
      {K::Up, "key 0xAF"}, {K::Down, "key 0xAE"}, {K::Mute, "key 0xAD"}};
  for (const auto& c : cases) {
    for (const auto& [k, call] : keys) {
      EngineRig r;
      r.audio->set(c.sessions);
      r.audio->fail_list(c.list_error);
      volume_key(r.e, k, EngineRig::t0);
      EXPECT_EQ(r.desktop->calls(), Strings{call}) << c.name;
      EXPECT_TRUE(r.actions.empty()) << c.name;
      EXPECT_TRUE(r.audio->calls().empty()) << c.name;
      EXPECT_FALSE(r.e.last_volume_app) << c.name;
    }
  }
}

// Unmuting succeeds, but setting the volume fails and is reported. Then the session vanishes after
// listing, so the Down key reports it gone, yet last_volume_app is still stamped with 3 s.
TEST_F(VolumeKeyTest, FailuresAreReportedAndTheApplicationStillRemembered) {
  rig.sessions->set({session("Player.exe", true, 100, 0)});
  rig.audio->set({audio_session(1, kPlayer, 0.5f, 0, true)});
  rig.audio->fail_sets("Access denied. (0x80070005)");
  press(K::Up);
  EXPECT_EQ(rig.audio->calls(), Strings{"mute 1 false"});  // the volume is left alone
  rig.audio->fail_sets(std::nullopt);
  rig.audio->vanish_after_next_list();
  press(K::Down, EngineRig::t0 + 3s);
  EXPECT_EQ(rig.summaries(),
            (Strings{"Volume change failed: Access denied. (0x80070005)",
                     "Volume change failed: player.exe isn't playing audio anymore"}));
  ASSERT_TRUE(rig.e.last_volume_app);
  EXPECT_EQ(rig.e.last_volume_app->at, EngineRig::t0 + 3s);
}

// The pattern prints the logger name and level, so the test can check which target the warning
// goes under.
TEST(VolumeKeyLog, ListingFailureIsWarnedUnderThePlatformTarget) {
  auto out = std::make_shared<std::ostringstream>();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out);
  sink->set_pattern("%n %l %v");
  velmora::log::install({sink}, spdlog::level::info);
  EngineRig r;
  r.audio->fail_list("Device gone (0x88890004)");
  volume_key(r.e, K::Up, EngineRig::t0);
  EXPECT_NE(out->str().find("tunedock_lib::platform::windows warning listing audio sessions "
                            "failed: Device gone (0x88890004)"),
            std::string::npos)
      << out->str();
  velmora::log::uninstall();
}

// With no sessions the key is passed on. After that, 0.33 stepped up by the default step is
// expected to give 35%.
TEST(VolumeKeyChannel, KeysThroughTheEngineThread) {
  EngineHarness h;
  h.volume(K::Up);
  h.drain();
  EXPECT_EQ(h.desktop->calls(), Strings{"key 0xAF"});
  h.sessions->set({session("Player.exe", true, 100, 0)});
  h.audio->set({audio_session(1, kPlayer, 0.33f)});
  h.volume(K::Up);
  ASSERT_TRUE(h.wait_actions(1));
  EXPECT_EQ(h.actions()[0], (MediaAction{"player.exe", "player", "Volume 35%"}));
}

}  // namespace
}  // namespace tunedock::engine::testing
