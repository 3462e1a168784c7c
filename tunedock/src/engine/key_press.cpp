/*
 * Tracks one press of the Next/Previous key so the engine can tell a tap from a hold. A key-down
 * opens a press. Further downs of the same key within kRepeatGap count as auto-repeat. The key-up
 * clears the press and reports a tap unless the hold already ran. hold_due and next_deadline let
 * the loop wake in time for the hold.
 */
#include "engine/key_press.hpp"

namespace tunedock::engine {

namespace {
void start_press(KeyPress& p, const msg::Key& ev) {
  p.key_down_at = ev.at;
  p.last_key_event = ev.at;
  p.held_key = ev.key;
  p.hold_fired = false;
}
}  // namespace

bool on_key_event(KeyPress& p, const msg::Key& ev) {
  const bool pending_same = p.key_down_at && p.held_key == ev.key;
  if (!ev.up) {
    if (!pending_same) {
      start_press(p, ev);
      return false;
    }
    // An event stamped before the previous one gives a gap of zero, so it counts as a repeat and
    // does not open a new press.
    const auto gap = ev.at > p.last_key_event ? ev.at - p.last_key_event : Instant::duration(0);
    if (gap < kRepeatGap)
      p.last_key_event = ev.at;
    else
      start_press(p, ev);
    return false;
  }
  if (!pending_same) return false;
  p.key_down_at.reset();
  return !p.hold_fired;
}

bool hold_due(const KeyPress& p, std::chrono::milliseconds hold, Instant now) {
  return p.key_down_at && !p.hold_fired && now >= *p.key_down_at + hold;
}

Instant next_deadline(const KeyPress& p, std::chrono::milliseconds hold, Instant next_tick) {
  if (!p.key_down_at || p.hold_fired) return next_tick;
  const Instant hold_at = *p.key_down_at + hold;
  return hold_at <= next_tick ? hold_at : next_tick;
}

bool press_seeks(bool episode, bool hold, bool track_rule) {
  if (episode) return !hold;
  // With no track rule, a tap (hold false) seeks and a hold skips. A track rule (true) swaps the
  // two.
  return hold == track_rule;
}

}  // namespace tunedock::engine
