#include "shell/window_config.hpp"

#include "shell/identity.hpp"

namespace tunedock::shell {

const std::array<WindowConfig, 2>& window_configs() {
  static const std::array<WindowConfig, 2> configs = [] {
    WindowConfig main;
    main.label = "main";
    main.title = kProductName;
    main.page = "index.html";
    main.size = {560, 760};
    main.min_size = LogicalSize{420, 480};

    // The popup beside the tray icon: its height follows its content (fit_mixer), the
    // 240 is only its size until the first placement.
    WindowConfig mixer;
    mixer.label = "mixer";
    mixer.title = "Volume";
    mixer.page = "index.html";
    mixer.size = {340, 240};
    mixer.resizable = false;
    mixer.maximizable = false;
    mixer.minimizable = false;
    mixer.decorations = false;
    mixer.transparent = true;
    mixer.acrylic = true;
    mixer.light_theme = true;
    mixer.always_on_top = true;
    mixer.all_workspaces = true;
    mixer.skip_taskbar = true;
    return std::array<WindowConfig, 2>{main, mixer};
  }();
  return configs;
}

}  // namespace tunedock::shell
