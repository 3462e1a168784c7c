#pragma once
// The requests that act as the keyboard and steer the simulated desktop (`key`, `desk`).

#include "control/control_server.hpp"
#include "platform/sim/sim_platform.hpp"

namespace tunedock::control {

// Registers `key` and `desk` on the server; `sim` must outlive the server's running.
void add_desktop_ops(ControlServer& server, platform::sim::SimPlatform& sim);

// The answer of a `key` request's checks: the event, or what is wrong with the request.
velmora::Expected<platform::KeyEvent> read_key_request(const Json& body);

}  // namespace tunedock::control
