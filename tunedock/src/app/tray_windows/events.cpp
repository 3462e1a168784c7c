/*
 * Carries engine actions to the windows. The sink captures the shell by reference, turns each
 * action into a compact JSON payload and emits it as media-action to main and mixer.
 */
#include "app/tray_windows/events.hpp"

#include "velmora/json_write.hpp"

namespace tunedock::app {

void emit_to_windows(shell::Shell& shell, std::string_view event, std::string_view payload_json) {
  for (auto label : {shell::kMainWindow, shell::kMixerWindow})
    if (auto* w = shell.window(label)) (void)w->emit(event, payload_json);
}

std::string media_action_payload(const engine::MediaAction& a) {
  // ordered_json keeps insertion order, so keys come out as appId, title, summary.
  nlohmann::ordered_json j;
  j["appId"] = a.app_id ? nlohmann::ordered_json(*a.app_id) : nullptr;
  j["title"] = a.title ? nlohmann::ordered_json(*a.title) : nullptr;
  j["summary"] = a.summary;
  return velmora::json::compact(j);
}

void emit_media_action(shell::Shell& shell, const engine::MediaAction& a) {
  emit_to_windows(shell, kEventMediaAction, media_action_payload(a));
}

std::function<void(engine::MediaAction)> make_ui_sink(shell::Shell& shell) {
  // The shell is captured by reference and must outlive the sink.
  return [&shell](engine::MediaAction a) { emit_media_action(shell, a); };
}

}  // namespace tunedock::app
