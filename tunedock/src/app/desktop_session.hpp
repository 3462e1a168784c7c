#pragma once
// The platform of this run together with the means of steering it from outside: on the
// simulated desktop, the control channel when TUNEDOCK_CONTROL names a path.

#include <filesystem>
#include <functional>
#include <memory>

#include "control/control_server.hpp"
#include "engine/engine.hpp"
#include "platform/audio_sessions.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "platform/registry.hpp"
#include "velmora/expected.hpp"

namespace tunedock {

// The facilities the program's parts are built on.
struct Facilities {
  platform::Keyboard* keyboard = nullptr;
  std::shared_ptr<platform::Desktop> desktop;
  std::shared_ptr<platform::AudioSessions> audio;
  std::shared_ptr<platform::Registry> registry;
  OpenMediaSessions open_media_sessions;
};

class DesktopSession {
 public:
  virtual ~DesktopSession() = default;
  virtual platform::Platform& platform() = 0;
  virtual Facilities facilities() = 0;
  // Opens the steering channel, if this run has one, after `add_ops` has registered the
  // program's own requests on it; started last, once the program is ready to be steered.
  // The server (null without a channel) stays valid until stop().
  virtual velmora::Status start_steering(
      const std::function<void(control::ControlServer&)>& add_ops) = 0;
  // Sends a line to every steering client; nothing without a channel.
  virtual void broadcast(const control::Json& line) = 0;
  // Closes the steering channel and ends the platform's pumps.
  virtual void stop() = 0;
};

// The platform this program runs on; `data_dir` holds what it keeps between runs. The
// error says why it cannot be had.
velmora::Expected<std::unique_ptr<DesktopSession>> open_desktop_session(
    const std::filesystem::path& data_dir);

}  // namespace tunedock
