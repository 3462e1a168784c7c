#pragma once
// The platform of this run together with the means of steering it from outside: on the
// simulated desktop, the control channel when TUNEDOCK_CONTROL names a path.

#include <memory>

#include "platform/platform.hpp"
#include "velmora/expected.hpp"

namespace tunedock {

class DesktopSession {
 public:
  virtual ~DesktopSession() = default;
  virtual platform::Platform& platform() = 0;
  // Opens the steering channel, if this run has one; started last, once the program is
  // ready to be steered.
  virtual velmora::Status start_steering() = 0;
  // Closes the steering channel and ends the platform's pumps.
  virtual void stop() = 0;
};

// The platform this program runs on; the error says why it cannot be had.
velmora::Expected<std::unique_ptr<DesktopSession>> open_desktop_session();

}  // namespace tunedock
