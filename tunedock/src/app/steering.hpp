#pragma once
// The control channel's requests that act as the user and the window system: `invoke` (a
// page calling a command), `tray` and `window`, and the event lines every page receives.

#include "app/dispatcher.hpp"
#include "control/control_server.hpp"
#include "shell/shell_host.hpp"

namespace tunedock {

// Registers `invoke`, `tray`, `window`, `snapshot` and `script`; each runs on the main
// thread of `shell`.
void add_app_ops(control::ControlServer& server, shell::ShellHost& shell, CommandEnv& env);

// The line of one event reaching one window.
control::Json event_line(const std::string& window, const std::string& event,
                         const std::string& payload_json);

}  // namespace tunedock
