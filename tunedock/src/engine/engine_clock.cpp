/*
 * Gives the program's real-time EngineClock: now reads the steady clock, a message wait blocks on
 * the channel until the deadline, and a bounded wait hands the whole limit to `done` in one call.
 * One instance serves the whole process.
 */
#include "engine/engine_clock.hpp"

namespace tunedock::engine {

namespace {

class SteadyEngineClock final : public EngineClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  velmora::RecvStatus next_message(EngineReceiver& rx, Instant deadline,
                                   EngineMessage& out) override {
    return rx.receive_until(deadline, out);
  }
  bool wait_for(const std::function<bool(std::chrono::milliseconds)>& done,
                std::chrono::milliseconds limit) override {
    return done(limit);
  }
};

}  // namespace

EngineClock& steady_engine_clock() {
  static SteadyEngineClock clock;
  return clock;
}

}  // namespace tunedock::engine
