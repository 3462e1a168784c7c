#include "browser_tabs/tab_ids.hpp"

#include <fmt/format.h>

namespace tunedock::browser_tabs {

std::string normalize_browser_name(std::string_view browser) {
  if (browser.empty()) return "browser";
  if (browser == "edge") return "msedge";
  return std::string(browser);
}

std::string tab_request_id(std::uint64_t n) {
  return fmt::format("media-{}", n);
}

}  // namespace tunedock::browser_tabs
