#pragma once
// The web-view layer's log target: the same as the shell's, since a reader of the log
// does not care which layer of the shell wrote a line.

#include "velmora/log.hpp"

namespace tunedock::shell::web {

inline const velmora::log::Logger& lg() {
  static const auto logger = velmora::log::target("tunedock_lib::shell");
  return logger;
}

}  // namespace tunedock::shell::web
