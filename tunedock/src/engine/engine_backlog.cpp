/*
 * Keeps the engine's waiting messages in two queues, key events ahead of requests, and lets a list
 * request merge into a waiting one of its kind so that one listing answers all their replies. put
 * sorts each message and remembers where the waiting list request of each kind sits; next takes
 * keys first, then requests, and forgets that place once its request leaves the front.
 */
#include "engine/engine_backlog.hpp"

#include <algorithm>

namespace tunedock::engine {

namespace {

template <class List>
void join(List& waiting, List& late) {
  // The merged request keeps the later deadline, so it counts as too late only once every one of
  // its askers has stopped waiting.
  waiting.deadline = std::max(waiting.deadline, late.deadline);
  waiting.joined.push_back(std::move(late.reply));
  for (auto& r : late.joined) waiting.joined.push_back(std::move(r));
}

}  // namespace

EngineBacklog::Put EngineBacklog::put(EngineMessage m) {
  if (is_key(m)) {
    keys_.push_back(std::move(m));
    return Put::Queued;
  }
  if (auto* l = std::get_if<msg::ListSessions>(&m); l && sessions_) {
    join(*sessions_, *l);
    return Put::Joined;
  }
  if (auto* l = std::get_if<msg::ListTargets>(&m); l && targets_) {
    join(*targets_, *l);
    return Put::Joined;
  }
  // Joining takes no room, so a list request can still join while the limit is reached; only a
  // request that needs an entry of its own is refused.
  if (requests_.size() >= kMaxWaitingRequests) return Put::Refused;
  requests_.push_back(std::move(m));
  // The pointer aims at the deque element itself, which stays in place while others are pushed at
  // the back; next() clears it when that element leaves.
  if (auto* l = std::get_if<msg::ListSessions>(&requests_.back())) sessions_ = l;
  if (auto* l = std::get_if<msg::ListTargets>(&requests_.back())) targets_ = l;
  return Put::Queued;
}

std::optional<EngineMessage> EngineBacklog::next() {
  if (!keys_.empty()) {
    EngineMessage m = std::move(keys_.front());
    keys_.pop_front();
    return m;
  }
  if (requests_.empty()) return std::nullopt;
  EngineMessage m = std::move(requests_.front());
  requests_.pop_front();
  // The front was the waiting list request of its kind, if any; later ones start anew.
  if (std::holds_alternative<msg::ListSessions>(m)) sessions_ = nullptr;
  if (std::holds_alternative<msg::ListTargets>(m)) targets_ = nullptr;
  return m;
}

}  // namespace tunedock::engine
