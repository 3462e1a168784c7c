#include "browser_tabs/tab_ids.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tunedock::browser_tabs {

std::string normalize_browser_name(std::string_view browser) {
  if (browser.empty()) return "browser";
  if (browser == "edge") return "msedge";
  return std::string(browser);
}

std::string tab_target_id(std::string_view browser, std::int64_t tab_id) {
  return fmt::format("{}!tab{}", normalize_browser_name(browser), tab_id);
}

std::optional<std::pair<std::string, std::int64_t>> parse_tab_target_id(std::string_view id) {
  constexpr std::string_view kMark = "!tab";
  auto at = id.rfind(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = id.substr(at + kMark.size());
  // from_chars takes a "-" but not a "+"; a single "+" is allowed here.
  bool plus = !rest.empty() && rest.front() == '+';
  std::string_view digits = plus ? rest.substr(1) : rest;
  if (digits.empty()) return std::nullopt;
  std::string_view unsigned_part = digits.front() == '-' && !plus ? digits.substr(1) : digits;
  if (unsigned_part.empty()) return std::nullopt;
  for (char c : unsigned_part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return std::make_pair(std::string(id.substr(0, at)), n);
}

std::string tab_request_id(std::uint64_t n) {
  return fmt::format("media-{}", n);
}

}  // namespace tunedock::browser_tabs
