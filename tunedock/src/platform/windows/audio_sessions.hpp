#pragma once
// The audio-session facility on Core Audio: every session of every active render endpoint.
// A listing keeps the volume control of each session it names until the same thread lists
// again, so that the handles it gave out reach those sessions; every other reference of a
// listing is released before it returns, and what is kept is released with the facility.

#include <windows.h>
// After windows.h, which these need.
#include <audioclient.h>
#include <wrl/client.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_sessions.hpp"

namespace tunedock::platform::win {

class WinAudioSessions final : public AudioSessions {
 public:
  velmora::Expected<std::vector<AudioSession>> list_sessions() override;
  velmora::Status set_volume(std::uint64_t handle, float volume) override;
  velmora::Status set_mute(std::uint64_t handle, bool muted) override;

 private:
  struct Held {
    std::uint64_t handle = 0;
    std::thread::id lister;
    Microsoft::WRL::ComPtr<ISimpleAudioVolume> volume;
  };
  Microsoft::WRL::ComPtr<ISimpleAudioVolume> held(std::uint64_t handle);

  std::mutex mu_;
  std::vector<Held> held_;
  // Never reused, so a handle of an older listing cannot reach a session of a newer one.
  std::uint64_t next_handle_ = 1;
};

}  // namespace tunedock::platform::win
