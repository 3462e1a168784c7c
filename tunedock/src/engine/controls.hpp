#pragma once
// The mixer's controls on one session: play/pause, skips, seeks, speed, focus, select.

#include <string>

#include "engine/engine_state.hpp"

namespace tunedock::engine {

// One control from the mixer on one target.
velmora::Status dispatch_control(Engine& e, const std::string& target_id, const Control& control,
                                 Instant now);

}  // namespace tunedock::engine
