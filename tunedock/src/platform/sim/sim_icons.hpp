#pragma once
// Icons as a scenario writes them: one colour ("#RRGGBB" or "#RRGGBBAA") filling the
// whole icon, or {"pattern": [[colour, …], …]}, rows of colours from the top, at most
// 48 by 48, each cell stretched to an equal share of the 48 by 48 pixels.

#include <optional>

#include "platform/desktop.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tunedock::platform::sim {

// What is wrong with an icon's description.
velmora::Status check_icon(const Json& v);
// The pixels of an icon that passed check_icon.
IconPixels expand_icon(const Json& v);

}  // namespace tunedock::platform::sim
