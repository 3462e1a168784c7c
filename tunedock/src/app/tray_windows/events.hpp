#pragma once
// The events the back end sends to both windows, and the sink through which the
// engine's actions reach them.

#include <functional>
#include <string_view>

#include "engine/types.hpp"
#include "shell/page_commands.hpp"
#include "shell/shell.hpp"

namespace tunedock::app {

// Declared, with their payloads, beside the page's calls (shell/page_commands.hpp).
inline constexpr std::string_view kEventMixerShown = shell::page_event("mixer-shown");
inline constexpr std::string_view kEventSettingsChanged = shell::page_event("settings-changed");
inline constexpr std::string_view kEventMediaAction = shell::page_event("media-action");

// Sends the event to `main` and `mixer`; a missing window or a failed delivery is skipped.
void emit_to_windows(shell::Shell& shell, std::string_view event, std::string_view payload_json);

// {"appId":…,"title":…,"summary":…}, absent values as null.
std::string media_action_payload(const engine::MediaAction& a);

// Emits `media-action`; failures are ignored (the engine is not told).
void emit_media_action(shell::Shell& shell, const engine::MediaAction& a);

// What the engine thread calls for each action it carried out (the engine's UiSink).
std::function<void(engine::MediaAction)> make_ui_sink(shell::Shell& shell);

}  // namespace tunedock::app
