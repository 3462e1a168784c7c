#pragma once
// Names of tabs and tab requests that stand beside the system sessions' ids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/tab_source.hpp"

namespace tunedock::browser_tabs {

// A browser as it appears in tab ids: "" becomes "browser", exactly "edge" becomes
// "msedge" (the name its own media session carries); anything else is kept as is.
std::string normalize_browser_name(std::string_view browser);

// Tab target ids are the engine's: "{browser}!tab{tab_id}" and its reading.
using tunedock::parse_tab_target_id;
using tunedock::tab_target_id;

// "media-{n}"
std::string tab_request_id(std::uint64_t n);

}  // namespace tunedock::browser_tabs
