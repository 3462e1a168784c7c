#pragma once
// Matching and naming applications by their ids: the text rules shared by the targets,
// the rules, the play/pause key, the audio applications and bringing an application to
// the front.

#include <string>
#include <string_view>

namespace velmora {

// Full Unicode lower-casing (plain ASCII takes a fast path).
std::string unicode_lower(std::string_view s);

// `s` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);

// Equal when ASCII letters are compared without regard to case.
bool ascii_iequal(std::string_view a, std::string_view b);

// True when the id belongs to the application or browser called `name`: equal ignoring
// case, or equal to a piece of the id split at "!", ".", "\" and "_". An empty name
// matches nothing.
bool id_matches_name(std::string_view app_id, std::string_view name);

// A short name for an id: "Vendor.Player_abc!App" gives "Player", "Spotify.exe" "Spotify".
std::string friendly_app_name(std::string_view app_id);

// The executable's name of an image path: last component, lower-cased, no ".exe".
std::string exe_stem(std::string_view image_path);

}  // namespace velmora
