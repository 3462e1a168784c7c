#pragma once
// Command answers: one compact JSON value each, records with every key in the record's
// order and absent values as null; a float that is not finite is null.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/audio_apps.hpp"
#include "engine/types.hpp"

namespace tunedock::app {

// Compact text; bytes that are not UTF-8 are replaced rather than failing the answer.
std::string answer_text(const nlohmann::ordered_json& j);

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

struct AppStatus {
  std::optional<std::string> hook_error;
};
nlohmann::ordered_json app_status_json(const AppStatus& s);

template <class T, class F>
std::string list_answer(const std::vector<T>& items, F to_json) {
  auto arr = nlohmann::ordered_json::array();
  for (const auto& i : items) arr.push_back(to_json(i));
  return answer_text(arr);
}

}  // namespace tunedock::app
