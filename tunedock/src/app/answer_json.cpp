#include "app/answer_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tunedock {

std::string answer_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json f32_json(float v) {
  if (!std::isfinite(v)) return nullptr;
  // The shortest decimal of the float read back as a double prints as that same decimal.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

nlohmann::ordered_json f64_json(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

nlohmann::ordered_json media_target_json(const MediaTarget& t) {
  nlohmann::ordered_json j;
  j["appId"] = t.id;
  j["title"] = t.title;
  j["playing"] = t.playing;
  j["canSeek"] = t.can_seek;
  j["canSkip"] = t.can_skip;
  j["positionMs"] = optional_json(t.position_ms);
  j["durationMs"] = optional_json(t.duration_ms);
  j["isCurrent"] = t.is_current;
  j["episode"] = t.is_episode;
  return j;
}

nlohmann::ordered_json now_playing_json(const NowPlayingSession& s) {
  // The record carries only its id so far; the mixer's other keys follow with the engine's
  // now-playing list.
  nlohmann::ordered_json j;
  j["appId"] = s.id;
  return j;
}

nlohmann::ordered_json audio_app_json(const AudioApp& a) {
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["name"] = a.name;
  j["exe"] = a.exe;
  j["icon"] = optional_json(a.icon);
  j["volume"] = f32_json(a.volume);
  j["muted"] = a.muted;
  j["peak"] = f32_json(a.peak);
  return j;
}

nlohmann::ordered_json app_status_json(const AppStatus& s) {
  nlohmann::ordered_json j;
  j["platform"] = "windows";
  j["hookError"] = optional_json(s.hook_error);
  j["needsAccessibility"] = false;
  j["appVolume"] = true;
  j["devBuild"] = false;
  return j;
}

}  // namespace tunedock
