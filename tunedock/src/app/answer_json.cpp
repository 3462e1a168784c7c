#include "app/answer_json.hpp"

#include <cmath>

namespace tunedock {

std::string answer_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json f64_json(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

nlohmann::ordered_json now_playing_json(const NowPlayingSession& s) {
  nlohmann::ordered_json j;
  j["appId"] = s.app_id;
  j["appName"] = s.app_name;
  j["appIcon"] = optional_json(s.app_icon);
  j["title"] = s.title;
  j["artist"] = s.artist;
  j["artId"] = optional_json(s.art_id);
  j["playing"] = s.playing;
  j["canPlayPause"] = s.can_play_pause;
  j["canNext"] = s.can_next;
  j["canPrev"] = s.can_prev;
  j["canSeek"] = s.can_seek;
  j["positionMs"] = optional_json(s.position_ms);
  j["durationMs"] = optional_json(s.duration_ms);
  j["rate"] = s.rate ? f64_json(*s.rate) : nlohmann::ordered_json(nullptr);
  j["canSetRate"] = s.can_set_rate;
  j["backSeconds"] = s.back_seconds;
  j["forwardSeconds"] = s.forward_seconds;
  j["keyTarget"] = s.key_target;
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
