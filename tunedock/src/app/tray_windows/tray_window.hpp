#pragma once
// The tray icon, its menu and the window handlers: showing, hiding and placing the mixer,
// bringing up the settings window, and closing only hiding. All of it runs on the main
// thread.

#include <chrono>
#include <optional>
#include <string_view>

#include "app/tray_windows/app_state.hpp"
#include "shell/shell.hpp"

namespace tunedock::app {

inline constexpr std::chrono::milliseconds kMixerReopenGuard{300};

inline constexpr const char* kTrayId = "tray";
inline constexpr const char* kMenuEnabled = "enabled";
inline constexpr const char* kMenuSettings = "settings";
inline constexpr const char* kMenuQuit = "quit";

// The tray icon with "Enabled" (checked as given), "Settings…", a separator and "Quit".
shell::TrayConfig tray_config(bool enabled);

// True when a click comes too soon after the mixer hid on losing the focus: the click
// that took the focus away must not open it again. A clock reading earlier than the
// stored time counts as no time passed.
bool reopen_guard_blocks(const std::optional<Mixer::Clock::time_point>& hidden_at,
                         Mixer::Clock::time_point now);

void on_tray_event(App& app, const shell::TrayEvent& ev);
void on_tray_menu_event(App& app, std::string_view item_id);
// Answers true to cancel a close request.
bool on_window_event(App& app, shell::Window& window, shell::WindowEvent ev);
// The single-instance guard's callback: a second start shows the settings window.
void on_second_instance(App& app);

void place_mixer(App& app, shell::Window& mixer);
void hide_mixer_window(App& app);
void show_main_window(App& app);

// Registers on_window_event with the shell.
void attach_window_handler(App& app);

// Builds the tray with its handlers; the "Enabled" check item on success.
velmora::Expected<std::shared_ptr<shell::CheckItem>> build_tray(App& app, bool enabled);

}  // namespace tunedock::app
