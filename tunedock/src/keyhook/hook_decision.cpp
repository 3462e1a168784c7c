/*
 * Maps a virtual-key code to one of the six hook keys, and each hook key to its kind. Any other
 * code yields no key, so the hook lets that event through untouched.
 */
#include "keyhook/hook_decision.hpp"

#include "engine/engine_message.hpp"

namespace tunedock::keyhook {

std::optional<HookKey> hook_key_of(std::uint32_t vk) noexcept {
  switch (vk) {
    case engine::kVkVolumeMute:
      return HookKey::Mute;
    case engine::kVkVolumeDown:
      return HookKey::VolumeDown;
    case engine::kVkVolumeUp:
      return HookKey::VolumeUp;
    case engine::kVkMediaNextTrack:
      return HookKey::Next;
    case engine::kVkMediaPrevTrack:
      return HookKey::Prev;
    case engine::kVkMediaPlayPause:
      return HookKey::PlayPause;
    default:
      return std::nullopt;
  }
}

KeyKind kind_of(HookKey k) noexcept {
  switch (k) {
    case HookKey::Mute:
    case HookKey::VolumeDown:
    case HookKey::VolumeUp:
      return KeyKind::Volume;
    case HookKey::Next:
    case HookKey::Prev:
      return KeyKind::Track;
    case HookKey::PlayPause:
      return KeyKind::PlayPause;
  }
  // Reached only when the enum holds a value outside its six members; such a value is treated as a
  // track key.
  return KeyKind::Track;
}

}  // namespace tunedock::keyhook
