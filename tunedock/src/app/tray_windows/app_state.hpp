#pragma once
// The shell's managed state: `AppState` (made once at the end of setup) and `Mixer`
// (the tray popup's state, made before setup). Each guarded field is locked only for
// one copy or store.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/engine_message.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace tunedock::app {

template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lk(mu_);
    return value_;
  }
  void set(T v) {
    std::lock_guard lk(mu_);
    value_ = std::move(v);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

struct AppState {
  std::filesystem::path config_dir;
  std::shared_ptr<settings::SharedSettings> settings;
  std::shared_ptr<settings::HookFlags> hook_flags;
  std::shared_ptr<shell::CheckItem> enabled_item;
  // The engine channel's sending end; every request locks it for its one send.
  std::mutex engine_mu;
  engine::EngineSender engine;
  Guarded<std::optional<std::string>> hook_error;

  // Sends one message to the engine; false when the engine is gone (or never started).
  bool send_to_engine(engine::EngineMessage m) {
    std::lock_guard lk(engine_mu);
    return engine.post(std::move(m));
  }

  // What apply_settings writes besides the file: shared settings, hook flags, check mark.
  settings::SettingsTargets settings_targets() const {
    settings::SettingsTargets t;
    t.config_dir = config_dir;
    t.settings = settings;
    t.hook_flags = hook_flags;
    if (auto item = enabled_item)
      t.set_enabled_check = [item](bool on) { (void)item->set_checked(on); };
    return t;
  }
};

struct Mixer {
  using Clock = std::chrono::steady_clock;
  Guarded<std::optional<shell::TrayRect>> tray_rect;
  Guarded<std::optional<double>> content_height;  // CSS pixels, as fit_mixer gave it
  Guarded<std::optional<Clock::time_point>> hidden_at;
};

// What the handlers and commands are given: the shell, the managed state and a clock.
struct App {
  shell::Shell& shell;
  Mixer& mixer;
  // Empty until setup has stored it.
  std::shared_ptr<AppState> state;
  std::function<Mixer::Clock::time_point()> now = [] { return Mixer::Clock::now(); };
};

}  // namespace tunedock::app
