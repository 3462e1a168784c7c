#pragma once
// The audio-session facility: every live audio session on every active playback device,
// with its volume, mute state and peak level. On Windows: Core Audio.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/expected.hpp"

namespace tunedock::platform {

// One live (not expired) audio session, valid until the next listing.
struct AudioSession {
  std::uint64_t handle = 0;     // names the session to set_volume / set_mute
  std::string name;             // "system", else the process's full image path, lower-cased
  std::optional<float> volume;  // master volume 0..1; absent when it could not be read
  std::optional<bool> muted;    // absent when it could not be read
  std::optional<float> peak;    // current peak 0..1; absent without a readable meter
};

class AudioSessions {
 public:
  virtual ~AudioSessions() = default;
  // Sessions in device order, then session order; the error is a platform error text.
  virtual velmora::Expected<std::vector<AudioSession>> list_sessions() = 0;
  // Sets one session's master volume (already clamped to 0..1); platform error text.
  virtual velmora::Status set_volume(std::uint64_t handle, float volume) = 0;
  // Sets one session's mute state; platform error text.
  virtual velmora::Status set_mute(std::uint64_t handle, bool muted) = 0;
};

}  // namespace tunedock::platform
