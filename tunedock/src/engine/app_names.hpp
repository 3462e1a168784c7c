#pragma once
// Matching and naming applications by their ids: the text rules shared by the targets,
// the rules, the play/pause key and bringing an application to the front.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/desktop_port.hpp"

namespace tunedock {

// Full Unicode lower-casing (plain ASCII takes a fast path).
std::string unicode_lower(std::string_view s);

// `s` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);

// True when the id belongs to the application or browser called `name`: equal ignoring
// case, or equal to a piece of the id split at "!", ".", "\" and "_". An empty name
// matches nothing.
bool id_matches_name(std::string_view app_id, std::string_view name);

// A short name for an id: "Vendor.Player_abc!App" gives "Player", "Spotify.exe" "Spotify".
std::string friendly_app_name(std::string_view app_id);

// True when the window's application user model id equals the id, ASCII case ignored.
bool window_app_id_matches(const WindowInfo& w, std::string_view app_id);

// True when the window's executable name (lower-cased, without ".exe") matches the id.
bool window_process_matches(const WindowInfo& w, std::string_view app_id);

// The executable's name of an image path: last component, lower-cased, no ".exe".
std::string exe_stem(std::string_view image_path);

}  // namespace tunedock

namespace tunedock {

// The window to bring an unpackaged application to the front with: among visible,
// unowned, titled windows that are not tool windows nor this program's own, the first
// whose application id matches, else the first whose executable matches.
std::optional<std::size_t> pick_focus_window(const std::vector<WindowInfo>& windows,
                                             std::string_view app_id);

}  // namespace tunedock
