// The volume keys' decisions: steps and their limits, and which application a key
// goes to.

#include <gtest/gtest.h>

#include <limits>

#include "engine/volume_keys.hpp"

namespace tunedock::engine {
namespace {

using namespace std::chrono_literals;
using app_media::AudioApp;

// The result is the next multiple of the step strictly in the key's direction, within 0 to 100: 47
// goes up to 50, 50 up to 55, and 100 down by 7 to 98. A value above 100 or below 0 yields that
// bound whatever the key (150 → 100, −20 → 0), and a step of 0 moves by 1 (42 → 43).
TEST(VolumeSteps, NextMultipleInTheKeysDirectionWithinLimits) {
  struct Case {
    std::int32_t v;
    std::uint32_t step;
    VolumeKeyKind kind;
    std::int32_t want;
  };
  using K = VolumeKeyKind;
  const Case cases[] = {
      {47, 5, K::Up, 50},
      {47, 5, K::Down, 45},
      {50, 5, K::Up, 55},
      {50, 5, K::Down, 45},
      {0, 5, K::Down, 0},
      {100, 5, K::Up, 100},
      {100, 3, K::Up, 100},
      {100, 3, K::Down, 99},
      {1, 3, K::Down, 0},
      {1, 3, K::Up, 3},
      {100, 7, K::Down, 98},
      {0, 1, K::Up, 1},
      {99, 20, K::Up, 100},
      {150, 5, K::Up, 100},
      {150, 5, K::Down, 100},
      {-20, 5, K::Up, 0},
      {-20, 5, K::Down, 0},
      {-3, 5, K::Up, 0},
      {42, 0, K::Up, 43},
      {std::numeric_limits<std::int32_t>::max(), 5, K::Up, 100},
      {std::numeric_limits<std::int32_t>::min(), 5, K::Down, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stepped_percent(c.v, c.step, c.kind), c.want)
        << c.v << " step " << c.step << " kind " << static_cast<int>(c.kind);
}

// The float is scaled by 100 and rounded with halves going away from zero, as 0.455f → 46 expects.
// Values outside 0 to 1 are kept (1.5 → 150), NaN reads 0, and the infinities saturate to the
// int32 limits.
TEST(VolumeSteps, PercentRoundsHalvesAwayAndSaturates) {
  struct Case {
    float volume;
    std::int32_t want;
  };
  const Case cases[] = {
      {0.47f, 47},
      {0.455f, 46},
      {1.0f, 100},
      {0.0f, 0},
      {1.5f, 150},
      {-0.2f, -20},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::max()},
      {-std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_percent(c.volume), c.want) << c.volume;
}

// exe is the part after the last backslash, or the whole id when there is none, as with "system".
AudioApp app(std::string id, float peak = 0) {
  AudioApp a;
  a.exe = id.substr(id.find_last_of('\\') + 1);
  a.id = std::move(id);
  a.peak = peak;
  return a;
}

MediaTarget playing(std::string id) {
  MediaTarget t;
  t.id = std::move(id);
  t.playing = true;
  return t;
}

// The remembered app is reused only while its id is still listed exactly, with case counting, and
// less than 2 s have passed. 1999 ms qualifies and 2 s does not, while a time in the future also
// qualifies.
TEST(VolumeApp, ReusedWithinTwoSecondsWhileStillListed) {
  const Instant now = Instant{} + 100h;
  const std::vector<AudioApp> apps{app("c:\\a\\player.exe"), app("c:\\b\\other.exe")};
  struct Case {
    std::optional<LastVolumeApp> last;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {LastVolumeApp{"c:\\b\\other.exe", now - 1999ms}, 1},
      {LastVolumeApp{"c:\\b\\other.exe", now - 2s}, std::nullopt},
      {LastVolumeApp{"c:\\b\\other.exe", now + 5s}, 1},
      {LastVolumeApp{"c:\\gone.exe", now}, std::nullopt},
      {LastVolumeApp{"C:\\B\\OTHER.EXE", now}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reused_volume_app(apps, c.last, now), c.want);
}

// The first playing target that names an app's executable wins. The match ignores case and a
// missing ".exe" (vlc), a browser tab id maps through its part before "!", and "system" and
// unknown names match nothing.
TEST(VolumeApp, PlayingTargetsInOrderNameTheirExecutable) {
  const std::vector<AudioApp> apps{app("system", 0.9f), app("c:\\x\\vlc.exe"),
                                   app("c:\\y\\Spotify.EXE"), app("c:\\z\\chrome.exe")};
  struct Case {
    std::vector<MediaTarget> targets;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {{playing("Spotify.exe"), playing("vlc")}, 2},
      {{playing("vlc"), playing("Spotify.exe")}, 1},
      {{playing("chrome!tab4")}, 3},
      {{playing("SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify")}, 2},
      {{playing("system")}, std::nullopt},
      {{playing("Unknown.exe")}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_app_of_targets(apps, c.targets), c.want);
}

// The highest peak wins, and equal peaks go to the later app. A peak of 0.001 does not count while
// 0.002 does, and the "system" entry is never picked, however loud.
TEST(VolumeApp, LoudestAboveThresholdLaterOfEqualNeverSystem) {
  struct Case {
    std::vector<AudioApp> apps;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {{app("a", 0.2f), app("b", 0.5f), app("c", 0.1f)}, 1}, {{app("a", 0.5f), app("b", 0.5f)}, 1},
      {{app("a", 0.001f), app("b", 0.0f)}, std::nullopt},    {{app("system", 0.9f)}, std::nullopt},
      {{app("system", 0.9f), app("a", 0.002f)}, 1},          {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(loudest_volume_app(c.apps), c.want);
}

}  // namespace
}  // namespace tunedock::engine
