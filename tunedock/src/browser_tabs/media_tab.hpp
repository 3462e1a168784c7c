#pragma once
// One browser tab with media, as the extension reports it in a `media.tabs` frame, and
// the reading of a reported tab list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/tab_source.hpp"
#include "velmora/json_document.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::browser_tabs {

// Field order is also the element order of a tab written as a JSON array.
// The tab record is the engine's: the link fills what the engine reads.
using MediaTab = engine::MediaTab;

// One reported entry (an object read by key, or an array of exactly 14 elements read by
// position); nullopt when it cannot be read. No correction is applied.
std::optional<MediaTab> read_media_tab(const velmora::json::View& entry);

// At most this many tabs of one report are kept, the first ones in the report's order;
// the entries after them are not read. No browser has this many tabs with media: the
// bound is there for reports that no browser makes, which would otherwise make every
// listing of the engine take seconds and gigabytes.
inline constexpr std::size_t kMaxReportedTabs = 5000;

// The longest `artworkUrl` kept, in bytes. A page's artwork is usually a short address;
// a `data:` URL holds the image itself, and one of a cover at a usual size fits easily.
// A longer one is dropped (the tab stays, without artwork): every listing and answer of
// the mixer carries it.
inline constexpr std::size_t kMaxArtworkUrlBytes = 512 * 1024;

// The valid entries of a reported `tabs` array, in order, each corrected against the
// same connection's previous list (looked up by id: a report may hold many thousands of
// tabs), at most `max_tabs` of them. Never fails: unreadable entries are left out, and a
// `tabs` value that is not an array gives none. Of entries with the same tab id the last
// is kept, in its place: a control could not tell two cards of one tab apart.
std::vector<MediaTab> collect_media_tabs(const velmora::json::View& tabs,
                                         const std::vector<MediaTab>& previous,
                                         std::size_t max_tabs = kMaxReportedTabs);

// A tab cannot have played after the moment its report arrived: a later `lastPlayedAt`
// (a browser's clock ahead, or a value made up to rank the tab first) counts as that
// moment, in Unix ms.
void clamp_play_times(std::vector<MediaTab>& tabs, std::int64_t now_unix_ms);

}  // namespace tunedock::browser_tabs
