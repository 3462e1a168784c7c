#pragma once
// What waits for the engine, taken off the engine channel at every turn of its loop: key
// events in their order, served first whatever else waits, then requests in their order,
// at most kMaxWaitingRequests of them. A list request that finds one of its kind waiting
// joins it, so that requests waiting together are served by one listing.

#include <cstddef>
#include <deque>
#include <optional>

#include "engine/engine_message.hpp"

namespace tunedock::engine {

inline constexpr std::size_t kMaxWaitingRequests = 256;

class EngineBacklog {
 public:
  enum class Put { Queued, Joined, Refused };
  // Takes one message. A request beyond the limit is refused: it is dropped here, so its
  // reply closes and its asker stops waiting at once.
  Put put(EngineMessage m);
  // The next message to serve: the oldest key event, else the oldest request.
  std::optional<EngineMessage> next();
  bool empty() const { return keys_.empty() && requests_.empty(); }

 private:
  std::deque<EngineMessage> keys_;
  std::deque<EngineMessage> requests_;
  // The list requests waiting in `requests_` (elements of a deque stay in place while
  // others are added at its back or taken from its front).
  msg::ListTargets* targets_ = nullptr;
  msg::ListSessions* sessions_ = nullptr;
};

}  // namespace tunedock::engine
