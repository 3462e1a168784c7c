#pragma once
// The messages of the engine channel: key events from the keyboard hook and requests from
// the commands, each request that needs an answer with a reply channel of its own.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/types.hpp"
#include "velmora/handoff.hpp"

namespace tunedock::engine {

using Instant = std::chrono::steady_clock::time_point;

// Windows virtual-key codes of the keys the hook takes over.
inline constexpr unsigned kVkVolumeMute = 0xAD;
inline constexpr unsigned kVkVolumeDown = 0xAE;
inline constexpr unsigned kVkVolumeUp = 0xAF;
inline constexpr unsigned kVkMediaNextTrack = 0xB0;
inline constexpr unsigned kVkMediaPrevTrack = 0xB1;
inline constexpr unsigned kVkMediaPlayPause = 0xB3;

enum class TrackKey { Next = 0, Prev = 1 };
enum class VolumeKeyKind { Up = 0, Down = 1, Mute = 2 };

namespace msg {

struct Key {
  TrackKey key = TrackKey::Next;
  bool up = false;
  Instant at{};
};
struct VolumeKey {
  VolumeKeyKind key = VolumeKeyKind::Up;
};
struct PlayPauseKey {};
struct ListTargets {
  velmora::ReplySender<std::vector<MediaTarget>> reply;
};
struct ListSessions {
  velmora::ReplySender<std::vector<NowPlayingSession>> reply;
};
// Success is an absent error text.
struct ControlRequest {
  std::string app_id;
  Control control;
  velmora::ReplySender<std::optional<std::string>> reply;
};
struct GetArt {
  std::string art_id;
  velmora::ReplySender<std::optional<std::string>> reply;
};
struct Dismiss {
  std::string app_id;
};

}  // namespace msg

using EngineMessage =
    std::variant<msg::Key, msg::VolumeKey, msg::PlayPauseKey, msg::ListTargets, msg::ListSessions,
                 msg::ControlRequest, msg::GetArt, msg::Dismiss>;

using EngineSender = velmora::Sender<EngineMessage>;
using EngineReceiver = velmora::Receiver<EngineMessage>;

}  // namespace tunedock::engine
