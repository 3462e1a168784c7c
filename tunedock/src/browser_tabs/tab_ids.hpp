#pragma once
// Names of tabs and tab requests that stand beside the system sessions' ids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/tab_source.hpp"

namespace tunedock::browser_tabs {

// Tab target ids are the engine's: "{browser}!tab{tab_id}" and its reading.
using engine::normalize_browser_name;
using engine::parse_tab_target_id;
using engine::tab_target_id;

// "media-{n}"
std::string tab_request_id(std::uint64_t n);

}  // namespace tunedock::browser_tabs
