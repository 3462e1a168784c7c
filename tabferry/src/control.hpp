#pragma once
// The messages the bridge answers itself instead of relaying them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/handoff.hpp"
#include "created_windows.hpp"
#include "platform/window_functions.hpp"
#include "routing.hpp"

namespace tabferry {

enum class ControlKind { None, WindowsList, BrowserName, FocusWindow };

// Only an exact, case-sensitive type match is a control message.
ControlKind classify_control(const MessageHead& head);

struct ControlContext {
  std::string connection_id;
  velmora::Sender<std::string>* outbox = nullptr;
  std::function<std::string()> browser_name;  // detected anew for every request
  // The browser's process, found anew for every window list.
  std::function<std::optional<std::uint32_t>()> browser_pid;
  WindowFunctions* windows = nullptr;
  std::shared_ptr<CreatedWindows> created;
};

// True when the message was a control message; it is then finished and never routed.
// `text` is the whole message, of which `head` was read.
bool handle_control_message(std::string_view text, const MessageHead& head, ControlContext& ctx);

}  // namespace tabferry
