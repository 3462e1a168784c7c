#pragma once
// The keyboard hook's decisions, free of threads and platform calls: which keys are ours,
// whether a press is taken over, and what each event of a press turns into.

#include <cstdint>
#include <optional>

namespace tunedock::keyhook {

// The six keys the hook may take over, in the order of their latches.
enum class HookKey : std::uint8_t { Mute, VolumeDown, VolumeUp, Next, Prev, PlayPause };
inline constexpr std::size_t kHookKeyCount = 6;

enum class KeyKind { Volume, Track, PlayPause };

std::optional<HookKey> hook_key_of(std::uint32_t vk) noexcept;
KeyKind kind_of(HookKey k) noexcept;
// Volume keys follow the app-volume flag; the rest follow `enabled`.
inline bool follows_app_volume_flag(HookKey k) noexcept {
  return kind_of(k) == KeyKind::Volume;
}

// What the hook remembers of one key between events.
struct LatchState {
  bool down = false;     // the key is down
  bool handled = false;  // the current press is taken over (decided at its first key-down)
};

enum class Outgoing { Nothing, Key, VolumeKey, PlayPauseKey };

struct HookStep {
  bool swallow = false;
  Outgoing send = Outgoing::Nothing;
  bool operator==(const HookStep&) const = default;
};

// What a press's first key-down needs to know, asked lazily and in this order (a later
// question is not asked when an earlier one already settles the press):
//   bool flag() const            the key's hook flag is on
//   bool modifier_down() const   Shift, Ctrl, Alt or either Windows key is held
//   bool channel_closed() const  the engine is known to be gone
template <class Probe>
bool takes_over(const Probe& p) {
  if (!p.flag()) return false;
  if (p.modifier_down()) return false;
  // With the engine gone nothing would act on the press; leave it to the system.
  return !p.channel_closed();
}

// One event of one of the six keys, reaching the hook with the link set and without our
// marker. Updates the latch and answers what to do with the event.
template <class Probe>
HookStep decide_key_event(HookKey key, bool key_down, LatchState& latch, const Probe& p) {
  const KeyKind kind = kind_of(key);
  if (!key_down) {
    latch.down = false;
    return HookStep{latch.handled,
                    latch.handled && kind == KeyKind::Track ? Outgoing::Key : Outgoing::Nothing};
  }
  const bool repeat = latch.down;
  latch.down = true;
  if (!repeat) latch.handled = takes_over(p);
  if (!latch.handled) return HookStep{false, Outgoing::Nothing};
  switch (kind) {
    case KeyKind::Track:
      return HookStep{true, Outgoing::Key};
    case KeyKind::Volume:
      // Mute toggles: a held Mute key acts once, not once per repeat.
      if (repeat && key == HookKey::Mute) return HookStep{true, Outgoing::Nothing};
      return HookStep{true, Outgoing::VolumeKey};
    case KeyKind::PlayPause:
      return HookStep{true, repeat ? Outgoing::Nothing : Outgoing::PlayPauseKey};
  }
  return HookStep{false, Outgoing::Nothing};
}

}  // namespace tunedock::keyhook
