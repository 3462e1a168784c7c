/*
 * Serializes answers as compact JSON and builds the status record, in which every flag except the
 * hook error is fixed.
 */
#include "app/answer_json.hpp"

#include <cmath>

namespace tunedock {

std::string answer_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json f64_json(double v) {
  // NaN or infinity would not be valid JSON, so such a value becomes null.
  if (!std::isfinite(v)) return nullptr;
  return v;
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
