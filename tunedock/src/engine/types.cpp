#include "engine/types.hpp"

namespace tunedock {

namespace {
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
}  // namespace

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

nlohmann::ordered_json to_json(const MediaAction& a) {
  nlohmann::ordered_json j;
  j["appId"] = or_null(a.app_id);
  j["title"] = or_null(a.title);
  j["summary"] = a.summary;
  return j;
}

}  // namespace tunedock
