#pragma once
// Records the engine hands out: targets, now-playing sessions, controls and actions.

#include <cstdint>
#include <optional>
#include <string>

namespace tunedock {

// One controllable media session, from the system or a browser tab.
struct MediaTarget {
  std::string id;
  std::string title;
  bool playing = false;
  bool can_seek = false;
  bool can_skip = false;
  std::optional<std::uint64_t> position_ms;
  std::optional<std::uint64_t> duration_ms;
  bool is_current = false;
  bool is_episode = false;
};

// One session as the mixer shows it (filled in by the now-playing list).
struct NowPlayingSession {
  std::string id;
};

// One control on one session.
struct Control {
  enum class Type { PlayPause, Next, Previous, Back, Forward, SeekTo, SetRate, Focus, Select };
  Type type = Type::PlayPause;
  std::uint64_t position_ms = 0;  // SeekTo
  double rate = 1.0;              // SetRate
};

// The summary of one action.
struct MediaAction {
  std::optional<std::string> app_id;
  std::optional<std::string> title;
  std::string summary;
};

}  // namespace tunedock
