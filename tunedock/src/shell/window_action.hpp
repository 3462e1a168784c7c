#pragma once
// What the window system does to a window, as the control channel names it: read once
// here, so that every shell acts on the same words.

#include <string_view>

#include "velmora/expected.hpp"

namespace tunedock::shell {

enum class WindowAction { Show, Hide, Minimize, FocusLost, Close };

// "show", "hide", "minimize", "focus-lost" or "close"; anything else is an error naming the
// five.
velmora::Expected<WindowAction> parse_window_action(std::string_view text);

}  // namespace tunedock::shell
