#pragma once
// The control channel of a run: open only when TUNEDOCK_CONTROL names a path. It carries
// the program's own requests, which act as the user and the window system (`invoke`: a
// page calling a command; `tray` and `window`, when the shell models the window system),
// the platform's requests (the simulated desktop's `key` and `desk`), and lines to every
// client: each event reaching a page and whatever the platform tells.

#include <filesystem>
#include <memory>

#include "app/commands/dispatcher.hpp"
#include "control/control_server.hpp"
#include "platform/session.hpp"
#include "shell/shell.hpp"

namespace tunedock::control {

// Registers `invoke`, and `tray` and `window` when the shell has a window-system driver;
// each runs on the main thread of `shell`.
void add_app_ops(ControlServer& server, shell::Shell& shell, app::CommandEnv& env);

// The line of one event reaching one window.
Json event_line(const std::string& window, const std::string& event,
                const std::string& payload_json);

class Steering {
 public:
  Steering() = default;
  ~Steering() { stop(); }
  Steering(const Steering&) = delete;
  Steering& operator=(const Steering&) = delete;

  // Opens the channel at `path` with every request registered; the shell, the commands'
  // environment and the platform must outlive stop().
  velmora::Status start(const std::filesystem::path& path, shell::Shell& shell,
                        app::CommandEnv& env, platform::Session& session);
  // Closes the channel; the shell's events and the platform's lines stop reaching it.
  void stop();

 private:
  ControlServer server_;
  shell::Shell* shell_ = nullptr;
  platform::Session* session_ = nullptr;
};

}  // namespace tunedock::control
