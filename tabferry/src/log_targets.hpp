#pragma once
#include "velmora/log.hpp"

namespace tabferry {

// The bridge's own lines ("tabferry") and those of bringing a window to the front.
inline const velmora::log::Logger& bridge_log() {
  static const velmora::log::Logger lg = velmora::log::target("tabferry");
  return lg;
}
inline const velmora::log::Logger& focus_log() {
  static const velmora::log::Logger lg = velmora::log::target("tabferry::focus");
  return lg;
}

}  // namespace tabferry
