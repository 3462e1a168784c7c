#pragma once
// Which window belongs to an application: the window matching of the play/pause key and
// of bringing an application to the front.

#include <optional>
#include <string_view>
#include <vector>

#include "engine/desktop_windows.hpp"

namespace tunedock::engine {

// True when the window's application user model id equals the id, ASCII case ignored.
bool window_app_id_matches(const WindowInfo& w, std::string_view app_id);

// True when the window's executable name (lower-cased, without ".exe") matches the id.
bool window_process_matches(const WindowInfo& w, std::string_view app_id);

// The window to bring an unpackaged application to the front with: among visible,
// unowned, titled windows that are not tool windows nor this program's own, the first
// whose application id matches, else the first whose executable matches.
std::optional<std::size_t> pick_focus_window(const std::vector<WindowInfo>& windows,
                                             std::string_view app_id);

}  // namespace tunedock::engine
