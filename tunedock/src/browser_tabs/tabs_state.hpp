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

// A report's tabs, shared: readers take the list under the lock and copy it after.
using TabList = std::shared_ptr<const std::vector<MediaTab>>;

struct TabsConnection {
  std::shared_ptr<Outbox> tx;
  std::string browser;  // as last named by `presence.status` or `media.tabs`
  TabList tabs = std::make_shared<const std::vector<MediaTab>>();  // of the last report
  bool reported = false;           // a `media.tabs` frame has been handled
  std::size_t reported_count = 0;  // entries in the last report, kept or not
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

// Handles one readable frame from a connection: answers, tab reports, presence. A
// report is read and corrected without the lock (only the connection's own thread
// changes its tabs), so the engine never waits for a large one; the lock is held to
// look the connection up and to put the new list in place.
void handle_frame(TabsState& state, std::uint64_t conn_id, const Frame& frame);

}  // namespace tunedock::browser_tabs
