/*
 * Turns the control channel's words for window actions into WindowAction values and carries each
 * action out on a Window. Parsing scans a five-entry table, and playing dispatches on the action,
 * handing minimising and notices to the program off to the caller's callbacks.
 */
#include "shell/window_action.hpp"

#include <array>
#include <string>
#include <utility>

#include "shell/shell.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell {

velmora::Expected<WindowAction> parse_window_action(std::string_view text) {
  // The match is exact and case-sensitive: "Show" or " show" falls through to the error.
  static constexpr std::array<std::pair<std::string_view, WindowAction>, 5> kActions{{
      {"show", WindowAction::Show},
      {"hide", WindowAction::Hide},
      {"minimize", WindowAction::Minimize},
      {"focus-lost", WindowAction::FocusLost},
      {"close", WindowAction::Close},
  }};
  for (const auto& [name, action] : kActions)
    if (name == text) return action;
  return velmora::Error{"unknown window action " + velmora::escape_control(text) +
                        " (show, hide, minimize, focus-lost or close)"};
}

velmora::Status play_window_action(Window& window, WindowAction action,
                                   const std::function<bool(WindowEvent)>& tell,
                                   const std::function<void()>& minimize) {
  switch (action) {
    case WindowAction::Show:
      // The user brings the window up (for instance from the task switcher).
      (void)window.show();
      return window.set_focus();
    case WindowAction::Hide:
      return window.hide();
    case WindowAction::Minimize:
      minimize();
      return {};
    case WindowAction::FocusLost:
      tell(WindowEvent::FocusLost);
      return {};
    case WindowAction::Close:
      // A true answer from tell cancels the close; on false the window is hidden and the hide's
      // status is dropped.
      if (!tell(WindowEvent::CloseRequested)) (void)window.hide();
      return {};
  }
  // Reached only for a value outside the five enumerators, such as a cast integer, and treated as
  // success.
  return {};
}

}  // namespace tunedock::shell
