#pragma once
// Records the engine hands out: targets, now-playing sessions, controls and actions.

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tunedock::engine {

// An icon's data URL, made once and shared by every listing that shows it: a listing of
// many sessions would otherwise copy kilobytes per card.
using SharedIcon = std::shared_ptr<const std::string>;

// One controllable media session, from the system or a browser tab.
struct MediaTarget {
  std::string id;  // a system session's application id, or a tab target id
  std::string title;
  bool playing = false;
  bool can_seek = false;
  bool can_skip = false;
  std::optional<std::uint64_t> position_ms;
  std::optional<std::uint64_t> duration_ms;
  bool is_current = false;  // the system's current session, or the tab standing in for it
  bool is_episode = false;  // long-form media: a tap always seeks
  bool operator==(const MediaTarget&) const = default;
};

// The item of the get_sessions answer: appId, title, playing, canSeek, canSkip, positionMs,
// durationMs, isCurrent, episode, in this order.
nlohmann::ordered_json to_json(const MediaTarget& t);

// One session as the mixer shows it.
struct NowPlayingSession {
  std::string app_id;
  std::string app_name;
  SharedIcon app_icon;  // null: none
  std::string title;
  std::string artist;
  std::optional<std::string> art_id;
  bool playing = false;
  bool can_play_pause = false;
  bool can_next = false;
  bool can_prev = false;
  bool can_seek = false;
  std::optional<std::uint64_t> position_ms;
  std::optional<std::uint64_t> duration_ms;
  std::optional<double> rate;
  bool can_set_rate = false;
  std::uint32_t back_seconds = 0;
  std::uint32_t forward_seconds = 0;
  bool key_target = false;
  // Not part of the JSON form: tie-break and recency of the list.
  bool is_current = false;
  std::optional<std::chrono::milliseconds> idle_for;  // tabs only: since the tab last played
};

// The item of the get_now_playing answer: appId, appName, appIcon, title, artist, artId,
// playing, canPlayPause, canNext, canPrev, canSeek, positionMs, durationMs, rate,
// canSetRate, backSeconds, forwardSeconds, keyTarget, in this order.
nlohmann::ordered_json to_json(const NowPlayingSession& s);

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
  bool operator==(const MediaAction&) const = default;
};

// appId, title, summary in this order; absent values as null.
nlohmann::ordered_json to_json(const MediaAction& a);

}  // namespace tunedock::engine
