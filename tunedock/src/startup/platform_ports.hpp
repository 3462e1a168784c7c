#pragma once
// The platform's facilities in the shapes the program's parts ask for: the engine's
// desktop port, the audio commands' applications, and the registry environments of start
// with Windows and of the bridge host.

#include <memory>

#include "app/commands/audio_apps.hpp"
#include "autostart/autostart.hpp"
#include "bridge_host/bridge_host.hpp"
#include "engine/desktop_port.hpp"
#include "platform/audio_sessions.hpp"
#include "platform/desktop.hpp"
#include "platform/keyboard.hpp"
#include "platform/registry.hpp"

namespace tunedock::app {

class PlatformDesktopPort final : public engine::DesktopPort {
 public:
  PlatformDesktopPort(platform::Desktop& desktop, platform::Keyboard& keyboard)
      : desktop_(desktop), keyboard_(keyboard) {}

  std::optional<engine::WindowInfo> foreground_window() override;
  std::vector<engine::WindowInfo> top_level_windows() override;
  void allow_set_foreground() override;
  platform::Pending<std::monostate> activate_application(const std::string& app_id) override;
  void restore_window(std::uint64_t handle) override;
  bool set_foreground(std::uint64_t handle) override;
  void send_marked_key(unsigned vk) override;

 private:
  engine::WindowInfo describe(const platform::TopWindow& w);
  platform::Desktop& desktop_;
  platform::Keyboard& keyboard_;
};

class PlatformAudioApps final : public AudioApps {
 public:
  PlatformAudioApps(platform::AudioSessions& audio, platform::Desktop& desktop)
      : audio_(audio), desktop_(desktop) {}
  velmora::Expected<std::vector<AudioApp>> list_audio_sessions() override;
  velmora::Status set_audio_volume(const std::string& id, float volume) override;
  velmora::Status mute_audio_sessions(const std::string& id, bool muted) override;

 private:
  platform::AudioSessions& audio_;
  platform::Desktop& desktop_;
};

autostart::Environment autostart_environment(platform::Registry& registry,
                                             platform::Desktop& desktop);
bridge_host::Environment bridge_host_environment(platform::Registry& registry,
                                                 platform::Desktop& desktop);

}  // namespace tunedock::app
