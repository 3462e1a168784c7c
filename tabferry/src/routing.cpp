#include "routing.hpp"

#include <algorithm>

namespace tabferry {

namespace {

const velmora::json::Node* last_member(const velmora::json::Node& obj, std::string_view key) {
  const velmora::json::Node* found = nullptr;
  for (const auto& [k, v] : obj.members)
    if (k == key) found = &v;
  return found;
}

}  // namespace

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
  MessageHead h;
  auto doc = velmora::json::parse(text);
  if (!doc) return h;
  h.json = true;
  if (!doc->is_object()) return h;
  if (auto* t = last_member(*doc, "type"); t && t->is_string()) h.type = t->str;
  if (auto* i = last_member(*doc, "id"); i && i->is_string()) h.id = i->str;
  return h;
}

std::optional<std::string> extract_message_id(std::string_view text) {
  auto doc = velmora::json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  if (auto* i = last_member(*doc, "id"); i && i->is_string()) return i->str;
  return std::nullopt;
}

void PendingRoutes::remember(const std::string& id, Route r) {
  std::lock_guard lk(mu_);
  auto [it, inserted] = routes_.insert_or_assign(id, r);
  if (!inserted) return;
  order_.push_back(id);
  if (order_.size() > kMaxPendingIds) {
    routes_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<Route> PendingRoutes::take(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = routes_.find(id);
  if (it == routes_.end()) return std::nullopt;
  Route r = it->second;
  routes_.erase(it);
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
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
