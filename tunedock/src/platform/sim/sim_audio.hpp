#pragma once
// The simulated audio sessions: the section "audio" (one list of sessions, in the order
// of devices and then of sessions on each) and the calls "audio_list",
// "audio_set_volume" and "audio_set_mute". Calls answer on the caller's thread, as the
// system's audio calls do; a hang switch holds the caller.

#include <mutex>
#include <vector>

#include "platform/audio_sessions.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tunedock::platform::sim {

class SimAudioSessions final : public AudioSessions {
 public:
  explicit SimAudioSessions(SimDesktop& desk);

  velmora::Expected<std::vector<AudioSession>> list_sessions() override;
  velmora::Status set_volume(std::uint64_t handle, float volume) override;
  velmora::Status set_mute(std::uint64_t handle, bool muted) override;

 private:
  struct Entry {
    std::uint64_t handle = 0;
    std::string name;  // as the section gave it
    std::optional<float> volume;
    std::optional<bool> muted;
    std::optional<float> peak;
    bool expired = false;
  };
  Entry* find(std::uint64_t handle);
  velmora::Status check_section(const Json& v) const;
  void apply_section(const Json& v);
  Json get_section() const;

  SimDesktop& desk_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  // Handles are never reused, so a handle from an older listing cannot reach a session
  // that replaced it.
  std::uint64_t next_handle_ = 1;
};

}  // namespace tunedock::platform::sim
