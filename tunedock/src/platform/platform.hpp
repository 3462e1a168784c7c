#pragma once
// The platform the program runs on: one object per facility. Which implementation is
// built (the simulated desktop on Linux) is CMake's choice.

#include "platform/keyboard.hpp"

namespace tunedock::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  // The keyboard hook, key state and key injection.
  virtual Keyboard& keyboard() = 0;
  // Ends the message pumps so that threads waiting in them return (at exit only).
  virtual void shutdown() = 0;
};

}  // namespace tunedock::platform
