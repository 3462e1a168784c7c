#include "browser_tabs/tabs_state.hpp"

#include <algorithm>

#include "browser_tabs/log_text.hpp"
#include "velmora/log.hpp"

namespace tunedock::browser_tabs {

namespace {

using velmora::json::Kind;
using velmora::json::Node;

const velmora::log::Logger& lg() {
  static const auto logger = velmora::log::target("tunedock_lib::browser_tabs");
  return logger;
}

void handle_answer(TabsState& state, const Frame& frame, bool ok) {
  // Late or stray answers are normal (the requester gave up after its wait); they are
  // traced below the program's log level only.
  if (!frame.id) {
    lg()->debug("ignored an {} frame without id", frame.type);
    return;
  }
  auto sender = take_pending_reply(state, *frame.id);
  if (!sender) {
    lg()->debug("ignored an {} frame for {}: no request waits for it", frame.type,
                log_safe_cut(*frame.id, 64));
    return;
  }
  velmora::Status result;
  if (!ok) result = velmora::Error{tab_error_text(frame.payload_member("error"))};
  // A requester that gave up meanwhile simply does not get it.
  sender->send(std::move(result));
}

void handle_tabs(TabsState& state, std::uint64_t conn_id, const Frame& frame) {
  auto it = state.connections.find(conn_id);
  if (it == state.connections.end()) return;
  TabsConnection& conn = it->second;
  if (const Node* b = frame.payload_member("browser"); b && b->kind == Kind::String) {
    conn.browser = b->str;
  }
  const Node* tabs = frame.payload_member("tabs");
  const bool is_list = tabs && tabs->kind == Kind::Array;
  const std::size_t reported = is_list ? tabs->items.size() : 0;
  std::vector<MediaTab> fresh;
  if (is_list) fresh = collect_media_tabs(tabs->items, conn.tabs);

  auto& log = lg();
  if (!conn.reported || fresh.size() != reported || fresh.size() != conn.tabs.size()) {
    log->info("{}: {} tab(s) with media ({} reported)", log_safe(conn.browser), fresh.size(),
              reported);
  }
  if (log->should_log(spdlog::level::info)) {
    for (const auto& tab : fresh) {
      bool known = std::any_of(conn.tabs.begin(), conn.tabs.end(), [&](const MediaTab& p) {
        return p.tab_id == tab.tab_id && p.title == tab.title && p.url == tab.url;
      });
      if (!known) {
        log->info("{} tab {}: {} at {}", log_safe(conn.browser), tab.tab_id, log_safe(tab.title),
                  log_safe_url(tab.url));
      }
    }
  }
  conn.tabs = std::move(fresh);
  conn.reported = true;
}

void handle_presence(TabsState& state, std::uint64_t conn_id, const Frame& frame) {
  auto it = state.connections.find(conn_id);
  if (it == state.connections.end()) return;
  const Node* b = frame.payload_member("browser");
  if (!b || b->kind != Kind::String) return;
  lg()->info("{} connected", log_safe(b->str));
  it->second.browser = b->str;
}

}  // namespace

std::uint64_t register_connection(TabsState& state, std::shared_ptr<Outbox> tx) {
  std::lock_guard lk(state.mu);
  std::uint64_t id = ++state.next_id;
  state.connections.emplace(id, TabsConnection{std::move(tx), {}, {}, false});
  return id;
}

void unregister_connection(TabsState& state, std::uint64_t conn_id) {
  std::shared_ptr<Outbox> tx;
  {
    std::lock_guard lk(state.mu);
    auto it = state.connections.find(conn_id);
    if (it == state.connections.end()) return;
    const std::string& b = it->second.browser;
    lg()->info("{} disconnected", b.empty() ? std::string("a browser") : log_safe(b));
    tx = std::move(it->second.tx);
    state.connections.erase(it);
  }
  if (tx) tx->close();
}

std::optional<TabReplySender> take_pending_reply(TabsState& state, const std::string& request_id) {
  auto it = state.pending.find(request_id);
  if (it == state.pending.end()) return std::nullopt;
  TabReplySender s = std::move(it->second);
  state.pending.erase(it);
  return s;
}

void handle_frame(TabsState& state, std::uint64_t conn_id, const Frame& frame) {
  std::lock_guard lk(state.mu);
  if (frame.type == "ok" || frame.type == "error") {
    handle_answer(state, frame, frame.type == "ok");
  } else if (frame.type == "media.tabs") {
    handle_tabs(state, conn_id, frame);
  } else if (frame.type == "presence.status") {
    handle_presence(state, conn_id, frame);
  } else {
    lg()->debug("ignored a frame of type {}", log_safe_cut(frame.type, 64));
  }
}

}  // namespace tunedock::browser_tabs
