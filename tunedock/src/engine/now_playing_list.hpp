#pragma once
// The rules of the mixer's now-playing list: dismissals and their end, jump lengths,
// order, the idle filter and the key target. Plain functions over the listed sessions.

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/targets.hpp"
#include "engine/types.hpp"
#include "settings/settings.hpp"

namespace tunedock::engine {

// Not-playing sessions shown whatever their age.
inline constexpr std::size_t ALWAYS_SHOWN_IDLE = 4;
// Beyond those, a session that played within this long is still shown.
inline constexpr std::chrono::seconds RECENT_WINDOW{3600};

// Dismissed id -> seen stopped since its dismissal.
using Dismissals = std::unordered_map<std::string, bool>;

std::vector<Seen> seen_of(const std::vector<NowPlayingSession>& sessions);

// Ends the dismissals whose session is gone or plays again after having stopped, and
// marks the ones seen stopped.
void update_dismissals(Dismissals& dismissed, const std::vector<NowPlayingSession>& sessions);

// Removes the dismissed sessions, keeping the order of the rest.
void drop_dismissed(std::vector<NowPlayingSession>& sessions, const Dismissals& dismissed);

// Each session's jump lengths by its rule, else the global ones.
void apply_jump_lengths(std::vector<NowPlayingSession>& sessions,
                        const settings::LiveSettings& settings);

// Playing first; then the one that played most recently; unknown recency last; stable.
void sort_now_playing(std::vector<NowPlayingSession>& sessions, const PlayHistoryMap& history,
                      Instant now);

// Keeps every playing session, the first ALWAYS_SHOWN_IDLE others, and beyond them those
// that played within RECENT_WINDOW or, never seen playing, were first seen within it.
void filter_idle(std::vector<NowPlayingSession>& sessions, const PlayHistoryMap& history,
                 Instant now);

// Marks the sessions the media keys act on: the pinned one when listed, else the playing
// one that started last (the system's current, then the earlier one, breaking ties).
void mark_key_target(std::vector<NowPlayingSession>& sessions, const PlayHistoryMap& history,
                     const std::optional<std::string>& pinned);

}  // namespace tunedock::engine
