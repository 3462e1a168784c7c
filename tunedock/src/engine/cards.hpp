#pragma once
// The cards of the mixer, built from the system's sessions and the browser tabs: plain
// functions over plain records. The engine adds names, icons and artwork at its edge.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/system_sessions.hpp"
#include "engine/tab_source.hpp"
#include "engine/types.hpp"
#include "platform/media_sessions.hpp"

namespace tunedock::engine {

// The first of Artist, AlbumArtist and AlbumTitle that is not blank (kept untrimmed);
// empty without properties.
std::string session_artist(const std::optional<platform::MediaProperties>& properties);

// The toggle when offered, else pause while playing and play while not.
bool can_play_pause(const platform::SessionControls& c, bool playing);

// A system session's card without name, icon and artwork.
NowPlayingSession system_now_playing(const SystemSession& s);

// A tab's card without name and icon, its position brought up to `now_unix_ms`.
NowPlayingSession tab_now_playing(const TabTarget& t, std::uint64_t now_unix_ms);

// Tabs that never played and are not playing have no card.
bool tab_listed(const MediaTab& tab);

// The name of a browser nobody knows: its first character upper-cased, "Browser" if empty.
std::string browser_fallback_name(std::string_view browser_part);

// The data URL of a thumbnail, or nullopt when it is empty, larger than `max_bytes` or
// was not read whole.
std::optional<std::string> thumbnail_data_url(const platform::Thumbnail& t,
                                              std::uint64_t max_bytes);

}  // namespace tunedock::engine
