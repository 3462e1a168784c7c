#pragma once
// The engine's log target, shared by its sources.

#include "velmora/log.hpp"

namespace tunedock::engine {

inline const velmora::log::Logger& lg() {
  static const auto logger = velmora::log::target("tunedock_lib::engine");
  return logger;
}

}  // namespace tunedock::engine
