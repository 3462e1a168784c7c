#pragma once
// The messages the bridge answers itself instead of relaying them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "created_windows.hpp"
#include "platform/window_functions.hpp"
#include "routing.hpp"
#include "velmora/handoff.hpp"

namespace tabferry {

enum class BridgeRequest { None, WindowsList, BrowserName, FocusWindow };

// Only an exact, case-sensitive type match is a request for the bridge itself.
BridgeRequest classify_bridge_request(const MessageHead& head);

struct BridgeRequestContext {
  std::string connection_id;
  velmora::Sender<std::string>* outbox = nullptr;
  std::function<std::string()> browser_name;  // detected anew for every request
  // The browser's process, found anew for every window list.
  std::function<std::optional<std::uint32_t>()> browser_pid;
  WindowFunctions* windows = nullptr;
  std::shared_ptr<CreatedWindows> created;
  // Hands an answer on when set (false: nobody writes to the extension any more);
  // otherwise the answer waits for room in the outbox.
  std::function<bool(std::string)> answer;
};

// True when the message was a request for the bridge itself; it is then answered here
// and never routed.
// `text` is the whole message, of which `head` was read.
bool answer_bridge_request(std::string_view text, const MessageHead& head,
                           BridgeRequestContext& ctx);

}  // namespace tabferry
