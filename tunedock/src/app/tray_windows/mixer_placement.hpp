#pragma once
// Where the mixer popup goes: beside the tray icon, inside the work area of the monitor
// under the icon, as wide as its design and as tall as its content.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace tunedock::app {

inline constexpr double kMixerWidth = 340;  // logical pixels
inline constexpr double kMixerMargin = 12;  // logical pixels from the work area's edges

struct MixerPlacement {
  // Unrounded, for the log line.
  double x = 0, y = 0, width = 0, height = 0;
  shell::Monitor monitor;
  // What the window is given, in physical pixels.
  std::int32_t px = 0, py = 0;
  std::uint32_t pwidth = 0, pheight = 0;
};

// The monitor whose whole area holds the icon's top-left corner (half-open test), else
// `primary`; nullopt when there is neither. `monitors` is nullopt when the list failed.
std::optional<shell::Monitor> monitor_for_icon(
    const shell::TrayRect& icon, const std::optional<std::vector<shell::Monitor>>& monitors,
    const std::optional<shell::Monitor>& primary);

// The popup's rectangle for an icon, a content height in CSS pixels and a monitor. The
// height is kept between one physical pixel and the work area less its margins, whatever
// the page reported.
MixerPlacement place_mixer_on(const shell::TrayRect& icon, double content_height,
                              const shell::Monitor& monitor);

// Rounds half away from zero and saturates; not-a-number gives 0.
std::int32_t to_physical_position(double v);
std::uint32_t to_physical_size(double v);

// "place_mixer: icon (x, y) wxh, monitor (x, y) wxh scale s, popup at (x, y) wxh"
std::string describe_placement(const shell::TrayRect& icon, const MixerPlacement& p);

}  // namespace tunedock::app
