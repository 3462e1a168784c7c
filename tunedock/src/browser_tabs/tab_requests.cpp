/*
 * Reads and commands the tabs held in a shared TabsState. Snapshots copy every connection's tabs
 * under state.mu. A command picks the first connection whose browser and tab match, queues a
 * control frame on its outbox, registers a one-shot reply sender in state.pending and waits for it
 * without holding the lock.
 */
#include "browser_tabs/tab_requests.hpp"

#include <algorithm>

#include "browser_tabs/tab_ids.hpp"
#include "velmora/json_write.hpp"

namespace tunedock::browser_tabs {

std::vector<TabTarget> tab_targets(TabsState& state) {
  std::vector<TabTarget> out;
  {
    std::lock_guard lk(state.mu);
    for (const auto& [id, conn] : state.connections) {
      for (const auto& tab : conn.tabs)
        out.push_back({engine::tab_target_id(conn.browser, tab.tab_id), tab});
    }
  }
  // Sorted after the lock is released; stable_sort keeps the connections' iteration order among
  // equal ids.
  std::stable_sort(out.begin(), out.end(),
                   [](const TabTarget& a, const TabTarget& b) { return a.id < b.id; });
  return out;
}

std::optional<bool> tab_is_playing(TabsState& state, const std::string& target_id) {
  // Copies the whole snapshot and scans it in order, so a duplicated id answers with its first
  // entry.
  for (const auto& t : tab_targets(state)) {
    if (t.id == target_id) return t.tab.playing;
  }
  return std::nullopt;
}

std::string control_frame_text(const std::string& request_id, const nlohmann::json& payload) {
  // nlohmann::json keeps object keys sorted by their bytes, at every depth.
  nlohmann::json frame = {
      {"id", request_id}, {"payload", payload}, {"type", "media.control"}, {"v", 1}};
  return velmora::json::compact(frame);
}

velmora::Status send_tab_command(TabsState& state, const std::string& target_id,
                                 nlohmann::json payload, std::chrono::milliseconds timeout) {
  const velmora::Error gone{target_id + " has no media session anymore"};
  auto parsed = engine::parse_tab_target_id(target_id);
  if (!parsed) return gone;
  // Named apart: a lambda below needs the tab id.
  const std::string& browser = parsed->first;
  const std::int64_t tab_id = parsed->second;
  // A null payload becomes {}; any other non-object, such as an array, is refused before anything
  // is sent.
  if (payload.is_null()) payload = nlohmann::json::object();
  if (!payload.is_object()) return velmora::Error{"a tab request needs an object payload"};

  auto [sender, receiver] = velmora::oneshot<velmora::Status>();
  std::string request_id;
  {
    std::lock_guard lk(state.mu);
    // The counter is bumped under the lock, so concurrent commands never share a request id.
    request_id = tab_request_id(++state.next_id);
    const TabsConnection* chosen = nullptr;
    for (const auto& [id, conn] : state.connections) {
      if (engine::normalize_browser_name(conn.browser) != browser) continue;
      bool holds = std::any_of(conn.tabs.begin(), conn.tabs.end(),
                               [&](const MediaTab& t) { return t.tab_id == tab_id; });
      if (holds) {
        chosen = &conn;
        break;
      }
    }
    if (!chosen || !chosen->tx) return gone;
    payload["tabId"] = tab_id;
    // A closed outbox refuses the text, and that counts as the tab being gone.
    if (!chosen->tx->send(control_frame_text(request_id, payload))) return gone;
    // Registered before the lock is released, and answers are delivered under the same
    // lock, so even an immediate answer finds its entry.
    state.pending.insert_or_assign(request_id, std::move(sender));
  }

  auto answer = receiver.wait_until(std::chrono::steady_clock::now() + timeout);
  {
    std::lock_guard lk(state.mu);
    // Removed whether or not an answer came, so an answer arriving after the timeout finds no
    // entry.
    state.pending.erase(request_id);
  }
  if (!answer) return velmora::Error{"the tab didn't answer"};
  return *answer;
}

}  // namespace tunedock::browser_tabs
