#pragma once
// The engine thread's time: the instant it acts at, its wait for the next message (until
// a key's hold or the next housekeeping), and its bounded waits on the platform. The
// program runs on the steady clock; a test gives a clock of its own, so that holds and
// calls that never answer take no real time.

#include <chrono>
#include <functional>

#include "engine/engine_message.hpp"
#include "velmora/handoff.hpp"

namespace tunedock::engine {

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  virtual Instant now() = 0;
  // Takes the next message into `out`, waiting until `deadline` at the latest.
  virtual velmora::RecvStatus next_message(EngineReceiver& rx, Instant deadline,
                                           EngineMessage& out) = 0;
  // Waits until `done` answers true or `limit` has passed; false when it passed. `done`
  // may itself wait up to the real time it is given for the operation to finish.
  virtual bool wait_for(const std::function<bool(std::chrono::milliseconds)>& done,
                        std::chrono::milliseconds limit) = 0;
};

// The steady clock of the program; shared, it lives as long as the process.
EngineClock& steady_engine_clock();

}  // namespace tunedock::engine
