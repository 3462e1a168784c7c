#include "control.hpp"

#include "log_targets.hpp"
#include "messages.hpp"

namespace tabferry {

ControlKind classify_control(const MessageHead& head) {
  if (!head.type) return ControlKind::None;
  const auto& t = *head.type;
  if (t == "windows.list.request") return ControlKind::WindowsList;
  if (t == "browser.name") return ControlKind::BrowserName;
  if (t == "focus.window") return ControlKind::FocusWindow;
  return ControlKind::None;
}

bool handle_control_message(const MessageHead& head, ControlContext& ctx) {
  switch (classify_control(head)) {
    case ControlKind::None:
      return false;
    case ControlKind::BrowserName: {
      auto answer = browser_name_answer(ctx.browser_name());
      if (!ctx.outbox->send_blocking(std::move(answer)))
        bridge_log()->error("[sidecar] Failed to send browser.name to extension");
      return true;
    }
    case ControlKind::WindowsList:
    case ControlKind::FocusWindow:
      // Window listing and focusing come with the window functions; until then these
      // are relayed like any other message.
      return false;
  }
  return false;
}

}  // namespace tabferry
