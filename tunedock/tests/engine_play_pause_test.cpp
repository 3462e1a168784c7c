// Where the play/pause key goes: the order of its fallbacks as a table, decided before any
// control runs.

#include <gtest/gtest.h>

#include "engine/key_actions.hpp"

namespace tunedock::engine {
namespace {

using namespace std::chrono_literals;

// A fixed press time: play histories are set as ages before it, so no outcome depends on the real
// clock.
constexpr Instant kPressedAt = Instant{} + 1000h;

// Sets only the id and the playing and current flags, which are all that play_pause_target reads
// here.
MediaTarget target(std::string id, bool playing = false, bool current = false) {
  MediaTarget t;
  t.id = std::move(id);
  t.playing = playing;
  t.is_current = current;
  return t;
}

// Either part of the foreground window may be absent.
WindowInfo window_of(std::optional<std::string> app_id, std::optional<std::string> image) {
  WindowInfo w;
  w.app_user_model_id = std::move(app_id);
  w.process_image_path = std::move(image);
  return w;
}

// The rows give the fallback order. A pinned id, then a playing target, win as Current. Next comes
// a target whose app id matches the foreground window's ignoring ASCII case, or whose executable
// matches its image path. Last comes the target that played most recently, or else the one marked
// current.
TEST(PlayPauseTarget, FallsBackFromCurrentToForegroundToRecent) {
  const std::vector<MediaTarget> paused = {target("Player.exe"), target("Vendor.Podcasts_x!App"),
                                           target("Notes.exe", false, true)};
  auto played = [](std::initializer_list<std::pair<const char*, std::chrono::seconds>> ago) {
    PlayHistoryMap h;
    // Sets last_playing to the press time minus the age, so a smaller age means more recent:
    // "Player.exe" at 10 s beats "player.exe" at 90 s.
    for (auto [id, a] : ago) h[id].last_playing = kPressedAt - a;
    return h;
  };
  const struct {
    const char* what;
    std::vector<MediaTarget> targets;
    PlayHistoryMap history;
    std::optional<std::string> pinned;
    std::optional<WindowInfo> foreground;
    std::optional<PlayPauseTarget> want;
  } cases[] = {
      {"nothing to act on", {}, {}, {}, window_of("Player.exe", {}), std::nullopt},
      {"the pin wins over everything",
       paused,
       {},
       "Vendor.Podcasts_x!App",
       window_of({}, "C:\\Apps\\player.exe"),
       PlayPauseTarget{1, PlayPauseBy::Current}},
      {"a playing target wins over the foreground",
       {target("Player.exe"), target("Radio.exe", true)},
       {},
       {},
       window_of({}, "C:\\Apps\\player.exe"),
       PlayPauseTarget{1, PlayPauseBy::Current}},
      {"the foreground window's application id",
       paused,
       {},
       {},
       window_of("vendor.podcasts_x!app", {}),
       PlayPauseTarget{1, PlayPauseBy::Foreground}},
      {"the foreground window's executable",
       paused,
       {},
       {},
       window_of({}, "C:\\Apps\\PLAYER.EXE"),
       PlayPauseTarget{0, PlayPauseBy::Foreground}},
      {"of several foreground matches the one that played last",
       {target("player.exe"), target("Player.exe")},
       played({{"player.exe", 90s}, {"Player.exe", 10s}}),
       {},
       window_of({}, "C:\\Apps\\player.exe"),
       PlayPauseTarget{1, PlayPauseBy::Foreground}},
      {"a foreground window of no target: the one that played last",
       paused,
       played({{"Player.exe", 60s}, {"Notes.exe", 5s}}),
       {},
       window_of({}, "C:\\Apps\\editor.exe"),
       PlayPauseTarget{2, PlayPauseBy::Recent}},
      {"no foreground window and no history: the system's current one",
       paused,
       {},
       {},
       std::nullopt,
       PlayPauseTarget{2, PlayPauseBy::Recent}},
  };
  for (const auto& c : cases) {
    std::vector<RecentSession> recent;
    // Mirrors the targets, in the same order, as recent sessions with their playing and current
    // flags.
    for (const auto& t : c.targets) recent.push_back({t.id, t.playing, t.is_current, {}});
    int asked = 0;
    const auto got = play_pause_target(
        c.targets, c.history, c.pinned,
        [&] {
          ++asked;
          return c.foreground;
        },
        recent, kPressedAt);
    // The empty row returns nothing yet still expects one foreground query, since only a Current
    // pick skips it.
    EXPECT_EQ(got, c.want) << c.what;
    // The foreground window is asked for only when no target is current.
    EXPECT_EQ(asked, got && got->by == PlayPauseBy::Current ? 0 : 1) << c.what;
  }
}

}  // namespace
}  // namespace tunedock::engine
