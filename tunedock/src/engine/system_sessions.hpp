#pragma once
// The system's media sessions as the engine uses them, read from the facility's records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_sessions.hpp"

namespace tunedock::engine {

// One readable system session.
struct SystemSession {
  std::string app_id;
  std::string title;
  bool playing = false;
  bool can_seek = false;
  bool can_skip = false;
  bool is_current = false;
  bool episode = false;
  std::optional<std::uint64_t> position_ms;
  std::optional<std::uint64_t> duration_ms;
  std::optional<double> rate;  // only a rate above 0
  platform::SessionControls controls;
  std::optional<platform::MediaProperties> properties;
};

// Twenty minutes of timeline, in 100 ns ticks: longer media is an episode.
inline constexpr std::int64_t kEpisodeTicks = 11'999'999'999;

// One session, its position brought up to the moment of the reading while it plays.
SystemSession read_system_session(const platform::SessionInfo& info,
                                  const std::optional<std::string>& current_app_id,
                                  std::uint64_t now_file_time);

// Every readable session in the system's order; the errors of unreadable ones go to
// `skipped` (may be null).
std::vector<SystemSession> read_system_sessions(const platform::SessionList& list,
                                                std::vector<velmora::PlatformError>* skipped);

}  // namespace tunedock::engine
