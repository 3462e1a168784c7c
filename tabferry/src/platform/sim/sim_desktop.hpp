#pragma once
// The fake desktop that stands in for the system's windows on Linux: a JSON file named by
// TABFERRY_SIM_DESKTOP, read anew at every use so a test can change it while the bridge
// runs (docs/tabferry_sim.md describes it).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_monitor.hpp"
#include "velmora/expected.hpp"

namespace tabferry::sim {

struct SimWindow {
  std::int64_t hwnd = 0;
  std::uint32_t pid = 0;
  std::uint32_t thread = 0;
  std::u16string title;
  bool visible = true;
};

struct SimDesktop {
  std::vector<SimWindow> windows;  // in enumeration order
  std::int64_t foreground = 0;
  std::vector<WinEvent> events;  // delivered in order, each once
  bool monitor_fails = false;
};

velmora::Expected<SimDesktop> parse_sim_desktop(std::string_view text);

// The desktop of the file TABFERRY_SIM_DESKTOP names; an empty desktop when the variable
// is unset or the file is missing (a malformed file is an error).
velmora::Expected<SimDesktop> load_sim_desktop();

// Appends one line to the file TABFERRY_SIM_CALL_LOG names, if any.
void log_sim_call(std::string_view line);

}  // namespace tabferry::sim
