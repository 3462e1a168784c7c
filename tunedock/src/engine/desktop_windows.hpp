#pragma once
// The desktop's windows as the engine judges them: what the desktop facility tells of each
// top-level window, gathered in one record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace tunedock::engine {

// One top-level window as the engine needs to judge it.
struct WindowInfo {
  std::uint64_t handle = 0;
  bool visible = false;
  bool has_owner = false;
  bool tool_window = false;
  bool own_process = false;  // belongs to this program
  bool minimized = false;
  std::size_t title_length = 0;
  std::optional<std::string> app_user_model_id;   // absent when it cannot be read
  std::optional<std::string> process_image_path;  // absent when it cannot be read
};

// The foreground window, if there is one (one the enumeration does not list is described
// by what can be asked of it alone).
std::optional<WindowInfo> foreground_window(platform::Desktop& desktop);

// Every top-level window, in the system's order.
std::vector<WindowInfo> top_level_windows(platform::Desktop& desktop);

}  // namespace tunedock::engine
