/*
 * Names the routes, reads message heads, and keeps the bounded table of pending request ids.
 * remember records an id's route, and route_extension_message takes that route out when the reply
 * arrives, else falls back to a "media." type. One mutex guards the map, the queue and the
 * counter.
 */
#include "routing.hpp"

#include <algorithm>

namespace tabferry {

std::string_view route_name(Route r) {
  switch (r) {
    case Route::App:
      return "app";
    case Route::Trelvo:
      return "trelvo";
    case Route::Media:
      return "media";
  }
  return "app";
}

MessageHead read_head(std::string_view text) {
  return scan_message_head(text);
}

std::optional<std::string> extract_message_id(std::string_view text) {
  return scan_message_head(text).id;
}

void PendingRoutes::remember(const std::string& id, Route r) {
  std::lock_guard lk(mu_);
  if (auto it = routes_.find(id); it != routes_.end()) {
    it->second.route = r;  // its age stays
    return;
  }
  const std::uint64_t seq = next_seq_++;
  routes_.emplace(id, Entry{r, seq});
  order_.emplace_back(id, seq);
  // Stale front entries, whose id was taken or remembered again since, are dropped until one live
  // id is evicted, bringing the map back to 512.
  if (routes_.size() > kMaxPendingIds) {
    for (;;) {
      auto [oldest, oldest_seq] = std::move(order_.front());
      order_.pop_front();
      auto it = routes_.find(oldest);
      if (it != routes_.end() && it->second.seq == oldest_seq) {
        routes_.erase(it);
        break;
      }
    }
  }
  // When many ids are taken, the queue is compacted at 1025 entries: every stale one is dropped.
  if (order_.size() > 2 * kMaxPendingIds) {
    std::erase_if(order_, [this](const auto& e) {
      auto it = routes_.find(e.first);
      return it == routes_.end() || it->second.seq != e.second;
    });
  }
}

std::optional<Route> PendingRoutes::take(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = routes_.find(id);
  if (it == routes_.end()) return std::nullopt;
  Route r = it->second.route;
  routes_.erase(it);
  return r;
}

std::size_t PendingRoutes::size() const {
  std::lock_guard lk(mu_);
  return routes_.size();
}

void remember_pending_id(PendingRoutes& p, const std::string& id, Route r) {
  p.remember(id, r);
}

std::optional<Route> route_extension_message(const MessageHead& head, PendingRoutes& pending) {
  if (!head.json) return std::nullopt;
  if (head.id) {
    if (auto r = pending.take(*head.id)) return r;
  }
  if (head.type && head.type->size() >= 6 && head.type->compare(0, 6, "media.") == 0) {
    return Route::Media;
  }
  return std::nullopt;
}

}  // namespace tabferry
