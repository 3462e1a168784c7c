#pragma once
// The Next/Previous and play/pause keys, and the skip and seek they come down to.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.hpp"

namespace tunedock::engine {

// A tap (hold false) or hold of Next or Previous.
void key_action(Engine& e, bool hold, TrackKey key, Instant now);

// Where the play/pause key goes, in this order of fallbacks.
enum class PlayPauseBy {
  Current,     // the pinned target, else the playing one that started most recently
  Foreground,  // a target of the foreground window's application (the one that played
               // last among several, else the first)
  Recent,      // the one that played last
};
struct PlayPauseTarget {
  std::size_t index = 0;
  PlayPauseBy by = PlayPauseBy::Current;
  bool operator==(const PlayPauseTarget&) const = default;
};

// The play/pause key's target among `targets`, or nullopt when there is none.
// `foreground` is asked only when no target is current.
std::optional<PlayPauseTarget> play_pause_target(
    const std::vector<MediaTarget>& targets, const PlayHistoryMap& history,
    const std::optional<std::string>& pinned,
    const std::function<std::optional<WindowInfo>()>& foreground,
    const std::vector<RecentSession>& recent, Instant now);

// The play/pause key: a play/pause control on play_pause_target(); with none the key
// goes on to the system.
void play_pause_key(Engine& e, Instant now);

// Waits (bounded) for a call on a system session; a refusal reads "{id} {refused}".
velmora::Status session_call(Engine& e, const platform::Pending<platform::CallAnswer>& op,
                             const std::string& id, std::string_view refused);

velmora::Status skip_track(Engine& e, const MediaTarget& target, bool previous);

struct SeekResult {
  bool cant_seek = false;  // nothing was done
  velmora::Status status;
};
SeekResult seek_relative(Engine& e, const MediaTarget& target, bool back, std::uint32_t seconds,
                         Instant now);

velmora::Status seek_to(Engine& e, const MediaTarget& target, std::uint64_t position_ms,
                        Instant now, const std::string& summary);

}  // namespace tunedock::engine
