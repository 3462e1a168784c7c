#pragma once
// Names of tabs and tab requests that stand beside the system sessions' ids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tunedock::browser_tabs {

// A browser as it appears in tab ids: "" becomes "browser", exactly "edge" becomes
// "msedge" (the name its own media session carries); anything else is kept as is.
std::string normalize_browser_name(std::string_view browser);

// "{browser}!tab{tab_id}" with the browser name normalised.
std::string tab_target_id(std::string_view browser, std::int64_t tab_id);

// The browser part (before the last "!tab") and the tab id of a tab target id; nullopt
// for a system session's id (no "!tab", or not a whole signed 64-bit number after it).
std::optional<std::pair<std::string, std::int64_t>> parse_tab_target_id(std::string_view id);

// "media-{n}"
std::string tab_request_id(std::uint64_t n);

}  // namespace tunedock::browser_tabs
