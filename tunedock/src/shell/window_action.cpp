#include "shell/window_action.hpp"

#include <array>
#include <string>
#include <utility>

#include "velmora/text.hpp"

namespace tunedock::shell {

velmora::Expected<WindowAction> parse_window_action(std::string_view text) {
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

}  // namespace tunedock::shell
