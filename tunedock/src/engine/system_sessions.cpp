/*
 * Turns the platform's raw session entries into the engine's SystemSession. When playing, the
 * position is carried forward from the last update at the session's rate, clamped to the length
 * and converted from 100 ns ticks to milliseconds. The entry also records whether the session can
 * seek or skip, whether it is the system's current session, and whether it counts as an episode.
 * read_system_sessions maps a whole list and collects per-entry errors only when given somewhere
 * to put them.
 */
#include "engine/system_sessions.hpp"

#include <cmath>
#include <limits>

#include "velmora/app_names.hpp"
#include "velmora/saturating.hpp"

namespace tunedock::engine {

namespace {

// A tick count from a product that may be huge, negative or not a number.
std::int64_t ticks_from_double(double v) {
  // NaN, zero and negative products give 0. Products at or above 9.2e18, just under the int64
  // maximum, saturate instead of overflowing the cast.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);  // toward zero
}

bool blank(const std::string& s) {
  return velmora::is_blank(s);
}

}  // namespace

SystemSession read_system_session(const platform::SessionInfo& info,
                                  const std::optional<std::string>& current_app_id,
                                  std::uint64_t now_file_time) {
  SystemSession s;
  s.app_id = info.app_id;
  s.playing = info.status == platform::PlaybackStatus::Playing;
  // A zero or negative rate is dropped, so the elapsed time below is then scaled by 1.0.
  if (info.rate && *info.rate > 0) s.rate = info.rate;
  const std::int64_t end = info.end_time;
  // Without a positive end time the length is unknown: position and duration stay unset, and
  // can_seek becomes false.
  if (end > 0) {
    std::int64_t pos = info.position.value_or(0);
    if (s.playing) {
      const std::int64_t now = velmora::sat_cast<std::int64_t>(now_file_time);
      // With no update time, `last` equals `now`, so nothing is added.
      const std::int64_t last = info.last_updated.value_or(now);
      const std::int64_t elapsed = std::max<std::int64_t>(0, velmora::sat_sub(now, last));
      const double factor = s.rate ? *s.rate : 1.0;
      // Example: a position of 600000000 ticks (60 s), 20000000 ticks (2 s) elapsed and rate 1.5
      // add 30000000, giving 63000 ms.
      pos = velmora::sat_add(pos, ticks_from_double(static_cast<double>(elapsed) * factor));
    }
    pos = std::clamp<std::int64_t>(pos, 0, end);
    s.position_ms = static_cast<std::uint64_t>(pos / 10'000);
    s.duration_ms = static_cast<std::uint64_t>(end / 10'000);
  }
  bool has_artist = false;
  if (info.properties) {
    s.title = info.properties->title;
    has_artist = !blank(info.properties->artist) || !blank(info.properties->album_artist);
  }
  s.can_seek = end > 0 && info.controls.playback_position;
  s.can_skip = info.controls.next || info.controls.previous;
  s.is_current = current_app_id && *current_app_id == info.app_id;
  // A session without properties has no artist, so it always counts as an episode.
  s.episode = end > kEpisodeTicks || !has_artist;
  s.controls = info.controls;
  s.properties = info.properties;
  return s;
}

std::vector<SystemSession> read_system_sessions(const platform::SessionList& list,
                                                std::vector<velmora::PlatformError>* skipped) {
  std::vector<SystemSession> out;
  out.reserve(list.sessions.size());
  for (const auto& entry : list.sessions) {
    if (const auto* info = std::get_if<platform::SessionInfo>(&entry))
      out.push_back(read_system_session(*info, list.current_app_id, list.now_file_time));
    else if (skipped)
      skipped->push_back(std::get<velmora::PlatformError>(entry));
  }
  return out;
}

}  // namespace tunedock::engine
