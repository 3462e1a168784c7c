#pragma once
// The tab link's shared state: live connections with their reported tabs, the tab
// requests waiting for an answer, and one id counter; all behind one mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser_tabs/frame.hpp"
#include "browser_tabs/media_tab.hpp"
#include "browser_tabs/outbox.hpp"
#include "velmora/handoff.hpp"

namespace tunedock::browser_tabs {

struct TabsConnection {
  std::shared_ptr<Outbox> tx;
  std::string browser;         // as last named by `presence.status` or `media.tabs`
  std::vector<MediaTab> tabs;  // the valid entries of the last report
  bool reported = false;       // a `media.tabs` frame has been handled
};

// The answer of one tab request: success, or the text to show.
using TabReplySender = velmora::ReplySender<velmora::Status>;

struct TabsState {
  std::mutex mu;
  std::map<std::uint64_t, TabsConnection> connections;
  std::map<std::string, TabReplySender> pending;
  // Connection ids and request ids come from this one counter: increment, then use.
  std::uint64_t next_id = 0;
};

// Enters a new connection; its id. Locks the state.
std::uint64_t register_connection(TabsState& state, std::shared_ptr<Outbox> tx);

// Removes a connection and logs its end; requests pending on it stay until their own
// wait ends. Locks the state.
void unregister_connection(TabsState& state, std::uint64_t conn_id);

// Takes the reply sender registered under a request id out of `pending`. Caller holds
// the lock.
std::optional<TabReplySender> take_pending_reply(TabsState& state, const std::string& request_id);

// Handles one readable frame from a connection: answers, tab reports, presence. Locks
// the state for the whole of it.
void handle_frame(TabsState& state, std::uint64_t conn_id, const Frame& frame);

}  // namespace tunedock::browser_tabs
