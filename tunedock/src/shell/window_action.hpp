#pragma once
// What the window system does to a window, as the control channel names it: read once
// here, so that every shell acts on the same words.

#include <functional>
#include <string_view>

#include "velmora/expected.hpp"

namespace tunedock::shell {

class Window;
enum class WindowEvent;

enum class WindowAction { Show, Hide, Minimize, FocusLost, Close };

// "show", "hide", "minimize", "focus-lost" or "close"; anything else is an error naming the
// five.
velmora::Expected<WindowAction> parse_window_action(std::string_view text);

// What the window system does to `window` for `action`, in every shell that plays it:
// shows it and gives it the focus, hides it, minimises it (`minimize`), or tells the
// program (`tell`, which answers true to cancel a close) of a focus loss or a close
// request; a close that is not cancelled hides the window, which is never destroyed, so a
// page that is still needed keeps running.
velmora::Status play_window_action(Window& window, WindowAction action,
                                   const std::function<bool(WindowEvent)>& tell,
                                   const std::function<void()>& minimize);

}  // namespace tunedock::shell
