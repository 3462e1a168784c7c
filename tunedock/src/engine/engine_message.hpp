#pragma once
// The messages of the engine channel: key events from the keyboard hook and requests from
// the commands, each request that needs an answer with a reply channel of its own.

#include <atomic>
#include <chrono>
#include <memory>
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

// A request that is answered carries the instant its asker stops waiting (3 s after the
// command was called); the engine drops a request it takes after that, unserved and
// unanswered. Without one the asker waits as long as it takes.
inline constexpr Instant kNoDeadline = Instant::max();

// Who decides a control's outcome when its asker's wait runs out while the engine is at
// it: the engine takes the claim before it acts, an asker whose wait ran out gives it up,
// and only one of them can win. A control the engine took is carried out and its result
// is what the asker answers, late or not; a control given up is never carried out. So a
// control answered "media sessions did not respond" has not happened.
class RequestClaim {
 public:
  // The engine's side: true when it may act (the asker still waits for it).
  bool take() const { return settle(kTaken); }
  // The asker's side, once its wait ran out: true when the engine never took it (and
  // never will); false when the engine took it first, and its result is on the way.
  bool give_up() const { return settle(kGivenUp); }

 private:
  static constexpr int kOpen = 0, kTaken = 1, kGivenUp = 2;
  bool settle(int to) const {
    int open = kOpen;
    return state_->compare_exchange_strong(open, to) || open == to;
  }
  // Shared by the copy that travels with the request and the asker's own.
  std::shared_ptr<std::atomic<int>> state_ = std::make_shared<std::atomic<int>>(kOpen);
};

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

// Like list requests that wait together are served by one listing: a request that finds
// one of its kind waiting joins it, its reply kept in `joined`.
struct ListTargets {
  velmora::ReplySender<std::vector<MediaTarget>> reply;
  Instant deadline = kNoDeadline;
  std::vector<velmora::ReplySender<std::vector<MediaTarget>>> joined{};
};
struct ListSessions {
  velmora::ReplySender<std::vector<NowPlayingSession>> reply;
  Instant deadline = kNoDeadline;
  std::vector<velmora::ReplySender<std::vector<NowPlayingSession>>> joined{};
};
// Success is an absent error text.
struct ControlRequest {
  std::string app_id;
  Control control;
  velmora::ReplySender<std::optional<std::string>> reply;
  Instant deadline = kNoDeadline;
  RequestClaim claim{};
};
struct GetArt {
  std::string art_id;
  velmora::ReplySender<std::optional<std::string>> reply;
  Instant deadline = kNoDeadline;
};
struct Dismiss {
  std::string app_id;
};

}  // namespace msg

using EngineMessage =
    std::variant<msg::Key, msg::VolumeKey, msg::PlayPauseKey, msg::ListTargets, msg::ListSessions,
                 msg::ControlRequest, msg::GetArt, msg::Dismiss>;

// Key events: served before any request that waits.
inline bool is_key(const EngineMessage& m) {
  return std::holds_alternative<msg::Key>(m) || std::holds_alternative<msg::VolumeKey>(m) ||
         std::holds_alternative<msg::PlayPauseKey>(m);
}

// Sets the instant the asker of a request stops waiting; other messages have none.
inline void set_deadline(EngineMessage& m, Instant deadline) {
  std::visit(
      [&](auto& v) {
        if constexpr (requires { v.deadline; }) v.deadline = deadline;
      },
      m);
}

// The instant the asker stops waiting; kNoDeadline for messages without one.
inline Instant deadline_of(const EngineMessage& m) {
  return std::visit(
      [](const auto& v) {
        if constexpr (requires { v.deadline; })
          return v.deadline;
        else
          return kNoDeadline;
      },
      m);
}

using EngineSender = velmora::Sender<EngineMessage>;
using EngineReceiver = velmora::Receiver<EngineMessage>;

}  // namespace tunedock::engine
