#pragma once
// The platform's facilities in the shapes the program's parts ask for: the audio
// commands' applications, and the registry environments of start with Windows and of the
// bridge host.

#include <memory>

#include "app/commands/audio_apps.hpp"
#include "autostart/autostart.hpp"
#include "bridge_host/bridge_host.hpp"
#include "platform/audio_sessions.hpp"
#include "platform/desktop.hpp"
#include "platform/registry.hpp"

namespace tunedock::app {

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
