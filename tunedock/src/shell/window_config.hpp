#pragma once
// The two windows the shell creates, hidden, before setup runs. Sizes are logical pixels
// of the inner area.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tunedock::shell {

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool acrylic = false;
  bool light_theme = false;  // else the system's theme
  bool always_on_top = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;
  bool visible = false;
  bool focus = true;
  bool shadow = true;
};

// `main` then `mixer`, in the order the shell creates them.
const std::array<WindowConfig, 2>& window_configs();

}  // namespace tunedock::shell
