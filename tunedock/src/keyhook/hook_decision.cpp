#include "keyhook/hook_decision.hpp"

#include "engine/engine_message.hpp"

namespace tunedock::keyhook {

std::optional<HookKey> hook_key_of(std::uint32_t vk) noexcept {
  switch (vk) {
    case kVkVolumeMute:
      return HookKey::Mute;
    case kVkVolumeDown:
      return HookKey::VolumeDown;
    case kVkVolumeUp:
      return HookKey::VolumeUp;
    case kVkMediaNextTrack:
      return HookKey::Next;
    case kVkMediaPrevTrack:
      return HookKey::Prev;
    case kVkMediaPlayPause:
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
  return KeyKind::Track;
}

}  // namespace tunedock::keyhook
