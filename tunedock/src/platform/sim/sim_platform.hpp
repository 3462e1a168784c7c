#pragma once
// The simulated desktop as the program's platform, loaded from the scenario file named
// by TUNEDOCK_SIM, or the built-in demo desktop when the variable is not set.

#include <memory>

#include "platform/keyboard.hpp"
#include "platform/session.hpp"
#include "platform/sim/sim_audio.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_keyboard.hpp"
#include "platform/sim/sim_media.hpp"
#include "platform/sim/sim_registry.hpp"
#include "platform/sim/sim_windows.hpp"

namespace tunedock::platform::sim {

inline constexpr const char* kScenarioEnv = "TUNEDOCK_SIM";

class SimPlatform final {
 public:
  // Every facility registers its sections here, before any scenario is loaded.
  SimPlatform();
  ~SimPlatform();

  SimDesktop& desk() { return desk_; }
  SimKeyboard& sim_keyboard() { return keyboard_; }
  // The media sessions; `open_media_sessions()` hands out this one while the platform lives.
  const std::shared_ptr<SimMediaSessions>& media_sessions() { return media_; }
  // The audio sessions and the desktop, shared with the parts that use them; like every
  // facility here they must not be used once the platform has ended.
  const std::shared_ptr<SimAudioSessions>& audio() { return audio_; }
  const std::shared_ptr<SimWindows>& desktop() { return windows_; }
  // The registry; start-up calls persist_in(data folder) on it once that folder is known.
  SimRegistry& registry() { return registry_; }

  // The keyboard hook, key state and key injection.
  Keyboard& keyboard() { return keyboard_; }
  // Ends the message pumps so that threads waiting in them return (at exit only).
  void shutdown() { desk_.shutdown(); }

 private:
  SimDesktop desk_;
  SimKeyboard keyboard_;
  std::shared_ptr<SimMediaSessions> media_;
  std::shared_ptr<SimAudioSessions> audio_;
  std::shared_ptr<SimWindows> windows_;
  SimRegistry registry_;
};

// A simulated desktop loaded from TUNEDOCK_SIM (or the demo); the error says what is
// wrong with the scenario.
velmora::Expected<std::unique_ptr<SimPlatform>> open_sim_platform();

// The requests that act as the keyboard and steer the simulated desktop (`key`, `desk`);
// `sim` must outlive their use.
std::vector<SteeringOp> steering_ops(SimPlatform& sim);

// The answer of a `key` request's checks: the event, or what is wrong with the request.
velmora::Expected<KeyEvent> read_key_request(const SteeringJson& request);

}  // namespace tunedock::platform::sim
