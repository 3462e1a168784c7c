#pragma once
// One browser tab with media, as the extension reports it in a `media.tabs` frame, and
// the reading of a reported tab list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/tab_source.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::browser_tabs {

// Field order is also the element order of a tab written as a JSON array.
// The tab record is the engine's: the link fills what the engine reads.
using MediaTab = engine::MediaTab;

// One reported entry (an object read by key, or an array of exactly 14 elements read by
// position); nullopt when it cannot be read. No correction is applied.
std::optional<MediaTab> read_media_tab(const velmora::json::Node& entry);

// The valid entries of a reported `tabs` array, in order, each corrected against the
// same connection's previous list. Never fails: unreadable entries are left out.
std::vector<MediaTab> collect_media_tabs(const std::vector<velmora::json::Node>& entries,
                                         const std::vector<MediaTab>& previous);

}  // namespace tunedock::browser_tabs
