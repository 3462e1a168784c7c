#pragma once
// The engine's lists of what is playing: the mixer's cards with names, icons and artwork,
// the now-playing answer and the artwork answers.

#include <string>
#include <vector>

#include "engine/engine_state.hpp"

namespace tunedock::engine {

// The system's sessions in its order, then the tabs that play or have played. A
// browser's own session gives way to its tabs and lends them its name and icon.
// `now` decides whether a track's artwork is still fresh enough to read again.
std::vector<NowPlayingSession> list_sessions(Engine& e, Instant now);

// The mixer's list: sessions with their jump lengths and key-target flag, dismissed ones
// hidden, sorted, long-idle ones left out. Updates the history, the pin and dismissals.
std::vector<NowPlayingSession> now_playing(Engine& e, Instant now);

// The image behind an art id: a tab's own URL, or a data URL the store still holds.
std::optional<std::string> art_for(const Engine& e, const std::string& art_id);

}  // namespace tunedock::engine
