#pragma once
// One browser tab with media, as the extension reports it in a `media.tabs` frame, and
// the reading of a reported tab list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json_reader.hpp"

namespace tunedock::browser_tabs {

// Field order is also the element order of a tab written as a JSON array.
struct MediaTab {
  std::int64_t tab_id = 0;
  std::string url;
  std::string title;
  std::string artist;
  std::optional<std::string> artwork_url;
  bool playing = false;
  std::uint64_t position_ms = 0;  // taken at `updated_at`
  std::optional<std::uint64_t> duration_ms;
  double playback_rate = 1.0;
  std::int64_t updated_at = 0;                 // Unix ms
  std::optional<std::int64_t> last_played_at;  // Unix ms
  bool can_seek = false;
  bool can_next = false;
  bool can_prev = false;

  bool operator==(const MediaTab&) const = default;
};

// One reported entry (an object read by key, or an array of exactly 14 elements read by
// position); nullopt when it cannot be read. No correction is applied.
std::optional<MediaTab> read_media_tab(const velmora::json::Node& entry);

// The valid entries of a reported `tabs` array, in order, each corrected against the
// same connection's previous list. Never fails: unreadable entries are left out.
std::vector<MediaTab> collect_media_tabs(const std::vector<velmora::json::Node>& entries,
                                         const std::vector<MediaTab>& previous);

}  // namespace tunedock::browser_tabs
