#pragma once
// The messages the bridge answers itself instead of relaying them.

#include <functional>
#include <string>

#include "channel.hpp"
#include "routing.hpp"

namespace tabferry {

enum class ControlKind { None, WindowsList, BrowserName, FocusWindow };

// Only an exact, case-sensitive type match is a control message.
ControlKind classify_control(const MessageHead& head);

struct ControlContext {
  std::string connection_id;
  Sender<std::string>* outbox = nullptr;
  std::function<std::string()> browser_name;  // detected anew for every request
};

// True when the message was a control message; it is then finished and never routed.
bool handle_control_message(const MessageHead& head, ControlContext& ctx);

}  // namespace tabferry
