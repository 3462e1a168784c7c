#pragma once
// The built-in demo desktop, one value per section: a music player playing a song with
// its artist and cover, a podcast app paused in a long episode, their audio sessions and
// windows, and an editor in the foreground. The parts agree with each other (ids, process
// ids, image paths), so every part of the program has something to show.

#include "platform/sim/sim_desktop.hpp"

namespace tunedock::platform::sim::demo {

Json sessions();
Json audio();
Json desktop();
Json registry();

}  // namespace tunedock::platform::sim::demo
