/*
 * Builds an answer's compact text with the JSON writer, and the status record, in which only the
 * hook error varies.
 */
#include "app/commands/answer_json.hpp"

#include "velmora/json_write.hpp"

namespace tunedock::app {

std::string answer_text(const nlohmann::ordered_json& j) {
  return velmora::json::compact(j);
}

nlohmann::ordered_json app_status_json(const AppStatus& s) {
  nlohmann::ordered_json j;
  j["platform"] = "windows";
  // An absent hook error is written as null, so the key is always present.
  j["hookError"] = optional_json(s.hook_error);
  j["needsAccessibility"] = false;
  j["appVolume"] = true;
  j["devBuild"] = false;
  return j;
}

}  // namespace tunedock::app
