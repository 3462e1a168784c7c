#pragma once
// The Next/Previous key as a tap or a hold: the press state the engine keeps between key
// events, and the deadline its loop waits for.

#include <chrono>
#include <optional>

#include "engine/engine_message.hpp"

namespace tunedock::engine {

// Repeats further apart than this belong to a new press.
inline constexpr std::chrono::milliseconds kRepeatGap{1500};

struct KeyPress {
  std::optional<Instant> key_down_at;  // absent: no press pending
  Instant last_key_event{};
  TrackKey held_key = TrackKey::Next;
  bool hold_fired = false;
};

// Applies one key event; true when it ends a press as a tap (the caller then acts).
bool on_key_event(KeyPress& press, const msg::Key& ev);

// True when the pending press has been down for `hold` and its hold has not run yet.
bool hold_due(const KeyPress& press, std::chrono::milliseconds hold, Instant now);

// When the loop must wake: housekeeping, or the hold of a pending press if earlier.
Instant next_deadline(const KeyPress& press, std::chrono::milliseconds hold, Instant next_tick);

// Whether a press seeks (else it skips): episodes seek on a tap; otherwise a tap seeks
// unless a track rule swaps tap and hold.
bool press_seeks(bool episode, bool hold, bool track_rule);

}  // namespace tunedock::engine
