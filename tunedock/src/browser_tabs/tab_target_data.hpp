#pragma once
// What a reported tab means as a media target, and the payloads of the tab requests that
// carry out controls; plain functions for the engine to use.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_tabs/media_tab.hpp"
#include "browser_tabs/tab_requests.hpp"
#include "engine/types.hpp"

namespace tunedock::browser_tabs {

// The position brought up to `now_ms` (Unix ms) while playing, at most the duration;
// nullopt when the duration is unknown.
std::optional<std::uint64_t> tab_position_now(const MediaTab& tab, std::int64_t now_ms);

// A tab can seek only when it says so and its duration is known.
bool tab_can_seek(const MediaTab& tab);
// Either direction counts.
bool tab_can_skip(const MediaTab& tab);
// Long media (20 minutes or more) or media without an artist: taps seek, never skip.
bool tab_is_episode(const MediaTab& tab);

// The target's id, title, playing, can_seek, can_skip, position and duration.
MediaTarget tab_media_target(const TabTarget& t, std::int64_t now_ms);

// The tab that stands in for a browser's own current media session: among the snapshot's
// tabs whose browser part is exactly `browser_part`, the playing one before the paused,
// then the one that played last (a known time before none); the later tab wins a tie.
// Its target id, or nullopt when the browser has no tab.
std::optional<std::string> standin_tab_id(const std::vector<TabTarget>& snapshot,
                                          std::string_view browser_part);

// The site a URL belongs to, for a tab without an artist: the host without user info
// and a leading "www."; "" when nothing is left.
std::string tab_site_name(std::string_view url);

// Payloads of the tab requests (send_tab_command adds `tabId`).
nlohmann::json play_pause_payload(std::optional<bool> playing);
nlohmann::json skip_payload(bool next);
nlohmann::json seek_payload(std::uint64_t position_ms);
nlohmann::json rate_payload(double rate);
nlohmann::json focus_payload();

}  // namespace tunedock::browser_tabs
