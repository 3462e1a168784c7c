#pragma once
// A headless shell with the managed state wired as setup wires it, for the tray, window
// and command tests. The test thread plays the main thread.

#include <mutex>
#include <string>
#include <vector>

#include "app/tray_windows/app_state.hpp"
#include "app/tray_windows/tray_window.hpp"
#include "shell/headless/headless_shell.hpp"
#include "velmora/testing.hpp"

namespace tunedock::app::testing {

struct SeenEvent {
  std::string window, event, payload;
  bool operator==(const SeenEvent&) const = default;
};

class ShellHarness {
 public:
  explicit ShellHarness(const settings::Settings& initial = settings::Settings{}) {
    state = std::make_shared<AppState>();
    state->config_dir = dir.path() / "config";
    std::filesystem::create_directories(state->config_dir);
    state->settings = std::make_shared<settings::SharedSettings>(initial);
    state->hook_flags = std::make_shared<settings::HookFlags>();
    state->hook_flags->set_from(initial);
    auto item = build_tray(app, initial.enabled);
    if (item.ok()) state->enabled_item = *item;
    app.state = state;
    attach_window_handler(app);
    shell.set_event_observer(
        [this](const std::string& w, const std::string& e, const std::string& p) {
          std::lock_guard lk(mu_);
          events_.push_back({w, e, p});
        });
  }

  std::vector<SeenEvent> events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lk(mu_);
    events_.clear();
  }
  shell::HeadlessWindowState win(std::string_view label) { return *shell.window_state(label); }
  bool checked() { return *state->enabled_item->is_checked(); }
  void advance(std::chrono::milliseconds d) { now += d; }

  velmora::testing::TempDir dir;
  shell::HeadlessShell shell;
  Mixer mixer;
  Mixer::Clock::time_point now = Mixer::Clock::now();
  App app{shell, mixer, nullptr, [this] { return now; }};
  std::shared_ptr<AppState> state;

 private:
  std::mutex mu_;
  std::vector<SeenEvent> events_;
};

// The same event, to both windows, in the order the program sends them.
inline std::vector<SeenEvent> to_both(const std::string& event, const std::string& payload) {
  return {{"main", event, payload}, {"mixer", event, payload}};
}

inline const shell::TrayRect kIcon{1800, 1040, 24, 24};

}  // namespace tunedock::app::testing
