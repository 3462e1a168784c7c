/*
 * Turns the engine's targets, now-playing sessions and action summaries into ordered_json objects,
 * whose keys keep their insertion order; absent optional values and missing icons become null.
 */
#include "engine/types.hpp"

#include <cmath>

namespace tunedock::engine {

namespace {
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
// The template above takes only std::optional, so the shared icon needs its own overload; the icon
// text is copied into the JSON value.
nlohmann::ordered_json or_null(const SharedIcon& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
}  // namespace

// is_episode goes out under the key "episode", and both optional times become null when absent.
nlohmann::ordered_json to_json(const MediaTarget& t) {
  nlohmann::ordered_json j;
  j["appId"] = t.id;
  j["title"] = t.title;
  j["playing"] = t.playing;
  j["canSeek"] = t.can_seek;
  j["canSkip"] = t.can_skip;
  j["positionMs"] = or_null(t.position_ms);
  j["durationMs"] = or_null(t.duration_ms);
  j["isCurrent"] = t.is_current;
  j["episode"] = t.is_episode;
  return j;
}

nlohmann::ordered_json to_json(const NowPlayingSession& s) {
  nlohmann::ordered_json j;
  j["appId"] = s.app_id;
  j["appName"] = s.app_name;
  j["appIcon"] = or_null(s.app_icon);
  j["title"] = s.title;
  j["artist"] = s.artist;
  j["artId"] = or_null(s.art_id);
  j["playing"] = s.playing;
  j["canPlayPause"] = s.can_play_pause;
  j["canNext"] = s.can_next;
  j["canPrev"] = s.can_prev;
  j["canSeek"] = s.can_seek;
  j["positionMs"] = or_null(s.position_ms);
  j["durationMs"] = or_null(s.duration_ms);
  // A rate that is not a finite number has no JSON form.
  j["rate"] = s.rate && std::isfinite(*s.rate) ? nlohmann::ordered_json(*s.rate)
                                               : nlohmann::ordered_json(nullptr);
  j["canSetRate"] = s.can_set_rate;
  j["backSeconds"] = s.back_seconds;
  j["forwardSeconds"] = s.forward_seconds;
  j["keyTarget"] = s.key_target;
  return j;
}

nlohmann::ordered_json to_json(const MediaAction& a) {
  nlohmann::ordered_json j;
  j["appId"] = or_null(a.app_id);
  j["title"] = or_null(a.title);
  j["summary"] = a.summary;
  return j;
}

}  // namespace tunedock::engine
