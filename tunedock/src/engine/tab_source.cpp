/*
 * Parses and builds the "{browser}!tab{id}" target ids that tell browser tabs apart from system
 * sessions, and looks up a tab's playing state in a snapshot. The builder and the parser share the
 * "!tab" marker and a signed decimal id.
 */
#include "engine/tab_source.hpp"

#include <charconv>

namespace tunedock::engine {

std::optional<std::pair<std::string, std::int64_t>> parse_tab_target_id(std::string_view id) {
  const auto at = id.rfind("!tab");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = id.substr(at + 4);
  bool negative = false;
  // from_chars takes no leading '+', so the sign is stripped here and a '-' is put back below;
  // "a!tab+7" gives ("a", 7).
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse with the sign in place so that the most negative value fits.
  std::string digits(negative ? "-" : "");
  digits += rest;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Ids beyond the int64 range fail here with a range error and give nullopt.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{std::string(id.substr(0, at)), value};
}

std::string normalize_browser_name(std::string_view browser) {
  if (browser.empty()) return "browser";
  if (browser == "edge") return "msedge";
  return std::string(browser);
}

std::string tab_target_id(std::string_view browser, std::int64_t tab_id) {
  return normalize_browser_name(browser) + "!tab" + std::to_string(tab_id);
}

std::optional<bool> tab_is_playing(const std::vector<TabTarget>& snapshot, std::string_view id) {
  for (const auto& t : snapshot)
    if (t.id == id) return t.tab.playing;
  return std::nullopt;
}

}  // namespace tunedock::engine
