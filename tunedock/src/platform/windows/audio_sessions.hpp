#pragma once
// The audio-session facility on Core Audio. Only the device enumerator is obtained on
// Windows so far: its failure is the listing's error, and without it no session is listed.

#include "platform/audio_sessions.hpp"

namespace tunedock::platform::win {

class WinAudioSessions final : public AudioSessions {
 public:
  velmora::Expected<std::vector<AudioSession>> list_sessions() override;
  velmora::Status set_volume(std::uint64_t handle, float volume) override;
  velmora::Status set_mute(std::uint64_t handle, bool muted) override;
};

}  // namespace tunedock::platform::win
