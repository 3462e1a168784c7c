#pragma once
// The per-application audio the mixer's volume list shows, and the three operations
// the audio commands call. The platform's audio facility provides the implementation.

#include <optional>
#include <string>
#include <vector>

#include "app_media/audio_apps.hpp"
#include "velmora/expected.hpp"

namespace tunedock::app {

using AudioApp = app_media::AudioApp;

// May block; called on the blocking pool, never on the main thread.
class AudioApps {
 public:
  virtual ~AudioApps() = default;
  // Every application with a live audio session, in display order.
  virtual velmora::Expected<std::vector<AudioApp>> list_audio_sessions() = 0;
  // Sets the volume (clamped to 0..1 here) on every session of the application.
  virtual velmora::Status set_audio_volume(const std::string& id, float volume) = 0;
  // Sets mute on every session of the application.
  virtual velmora::Status mute_audio_sessions(const std::string& id, bool muted) = 0;
};

}  // namespace tunedock::app
