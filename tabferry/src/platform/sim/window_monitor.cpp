// Stand-in for desktops without window events: installs successfully and reports
// nothing. TABFERRY_SIM_WINDOW_MONITOR=fail makes the installation fail, so the start-up's
// failure path can be exercised.

#include "platform/window_monitor.hpp"

#include <cstdlib>
#include <string_view>

namespace tabferry {

namespace {
class SimMonitor final : public WindowMonitor {};
}  // namespace

velmora::Expected<std::unique_ptr<WindowMonitor>> install_window_monitor(std::uint32_t,
                                                                         std::uint32_t,
                                                                         WinEventHandler) {
  const char* sw = std::getenv("TABFERRY_SIM_WINDOW_MONITOR");
  if (sw && std::string_view(sw) == "fail")
    return velmora::Error{"installing the window event hook failed (simulated)"};
  return std::unique_ptr<WindowMonitor>(std::make_unique<SimMonitor>());
}

}  // namespace tabferry
