#pragma once
// Stands in for the engine thread until the engine exists: owns the engine channel's
// receiving end on a thread named like the engine's and drains it, so that the hook's key
// messages are consumed and the channel stays open. Replace it with the engine thread;
// nothing else refers to it.

#include <thread>

#include "engine/engine_message.hpp"

namespace tunedock {

class EngineStandIn {
 public:
  explicit EngineStandIn(EngineReceiver rx);
  // Joins the thread, which ends once every sending end is gone.
  ~EngineStandIn();
  EngineStandIn(const EngineStandIn&) = delete;
  EngineStandIn& operator=(const EngineStandIn&) = delete;

 private:
  std::thread thread_;
};

}  // namespace tunedock
