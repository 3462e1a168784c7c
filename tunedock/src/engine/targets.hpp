#pragma once
// Media targets and the play history: which sessions and tabs the keys can act on, how
// they rank, and which one a key press is for. Plain functions over plain records.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine_message.hpp"
#include "engine/system_sessions.hpp"
#include "engine/tab_source.hpp"
#include "engine/types.hpp"

namespace tunedock::engine {

// The sessions and tabs of one moment.
struct MediaSnapshot {
  std::vector<SystemSession> sessions;  // the system's order
  std::vector<TabTarget> tabs;          // sorted by id
  std::uint64_t now_unix_ms = 0;
};

// A tab's position brought up to `now_unix_ms`, capped at its duration; nullopt without one.
std::optional<std::uint64_t> tab_position_now(const MediaTab& tab, std::uint64_t now_unix_ms);

MediaTarget tab_to_target(const TabTarget& t, std::uint64_t now_unix_ms);

// System sessions, then tabs. A browser's own session gives way to its tabs while it
// reports any; if it was the current session, its best tab becomes current instead.
std::vector<MediaTarget> list_targets(const MediaSnapshot& snap);

// What the recency of the now-playing list needs of one session.
struct RecentSession {
  std::string app_id;
  bool playing = false;
  bool is_current = false;
  std::optional<std::chrono::milliseconds> idle_for;  // tabs: since they last played
};

// The sessions the now-playing list would show, in its order: system sessions (without
// browsers whose tabs are reported), then tabs that play or have played.
std::vector<RecentSession> recent_sessions(const MediaSnapshot& snap);

struct PlayHistory {
  Instant first_seen{};
  std::optional<Instant> last_playing;
  std::optional<Instant> playing_since;
  bool playing = false;
};
using PlayHistoryMap = std::unordered_map<std::string, PlayHistory>;

// Fewer seconds of pause than this continue the same playing stretch.
inline constexpr std::chrono::seconds kPlayingGap{5};
// A pin that has not played for this long lets go.
inline constexpr std::chrono::seconds PIN_IDLE_LIMIT{600};

struct Pin {
  std::optional<std::string> pinned;
  std::optional<Instant> idle_since;
};

// The history rebuilt from the listed ids alone (unlisted ids lose their entry).
struct Seen {
  std::string_view id;
  bool playing = false;
};
PlayHistoryMap rebuild_history(const PlayHistoryMap& old, const std::vector<Seen>& seen,
                               Instant now);

// Unpins a target that no refresh has seen playing for PIN_IDLE_LIMIT.
void apply_pin_expiry(Pin& pin, const std::vector<Seen>& seen, Instant now);

std::vector<Seen> seen_of(const std::vector<MediaTarget>& targets);

// Removes targets that are not playing and were dismissed.
void drop_dismissed(std::vector<MediaTarget>& targets,
                    const std::unordered_map<std::string, bool>& dismissed);

// Pinned first, then the most recently started, then the system's current; stable.
void sort_targets(std::vector<MediaTarget>& targets, const PlayHistoryMap& history,
                  const std::optional<std::string>& pinned);

// The pinned target when listed, else the playing target whose stretch began last.
std::optional<std::size_t> current_target(const std::vector<MediaTarget>& targets,
                                          const PlayHistoryMap& history,
                                          const std::optional<std::string>& pinned);

// How long ago a session last played, by the history and by its own account.
std::optional<std::chrono::nanoseconds> since_last_played(
    const PlayHistoryMap& history, const std::string& app_id,
    const std::optional<std::chrono::milliseconds>& idle_for, Instant now);

// The target that played last, else the current one, else the first; nullopt when empty.
std::optional<std::size_t> most_recent_target(const std::vector<MediaTarget>& targets,
                                              const std::vector<RecentSession>& sessions,
                                              const PlayHistoryMap& history, Instant now);

}  // namespace tunedock::engine
