/*
 * Builds numbered sample media for the benchmarks. Each field derives from the index alone, so the
 * same i always gives the same piece.
 */
#include "samples.hpp"

#include <fmt/format.h>

namespace tunedock::fakes {

std::string sample_app_id(int i, std::string_view first) {
  if (i == 0) return std::string(first);
  // Odd i gives a packaged-style id ending in "!App". Even i gives an executable name, e.g. i = 4
  // gives "player4.exe".
  return i % 2 ? fmt::format("Vendor.App{}_8wekyb3d8bbwe!App", i) : fmt::format("player{}.exe", i);
}

platform::SessionInfo sample_session(int i, std::string app_id) {
  platform::SessionInfo s;
  s.app_id = std::move(app_id);
  // Playing for i = 0, 7, 14 and so on.
  s.status = i % 7 == 0 ? platform::PlaybackStatus::Playing : platform::PlaybackStatus::Paused;
  s.end_time = 3'000'000'000;
  s.position = 600'000'000;
  s.controls = {true, true, true, true, true, true, true};
  s.properties = platform::MediaProperties{fmt::format("Song {}", i), "Artist", "", ""};
  return s;
}

engine::TabTarget sample_tab(int i, std::string_view odd_browser) {
  engine::TabTarget t;
  t.id = engine::tab_target_id(i % 2 ? odd_browser : "chrome", i);
  t.tab.title = fmt::format("Video {}", i);
  t.tab.playing = i % 5 == 0;
  t.tab.duration_ms = 600'000;
  // Each step in i subtracts 1000, so tab 3's last_played_at is 3000 below tab 0's.
  t.tab.last_played_at = 1'700'000'000'000 - i * 1000;
  return t;
}

}  // namespace tunedock::fakes
