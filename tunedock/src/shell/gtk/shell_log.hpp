#pragma once
// The GTK shell's log target, shared by its sources.

#include "velmora/log.hpp"

namespace tunedock::shell::gtk {

inline const velmora::log::Logger& lg() {
  static const auto logger = velmora::log::target("tunedock_lib::shell");
  return logger;
}

}  // namespace tunedock::shell::gtk
