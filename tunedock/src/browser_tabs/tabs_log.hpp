#pragma once
// The tab link's log target, shared by its sources.

#include "velmora/log.hpp"

namespace tunedock::browser_tabs {

inline const velmora::log::Logger& lg() {
  static const auto logger = velmora::log::target("tunedock_lib::browser_tabs");
  return logger;
}

}  // namespace tunedock::browser_tabs
