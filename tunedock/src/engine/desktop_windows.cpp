/*
 * Turns the platform desktop's top-level windows into `WindowInfo` records for the engine to
 * judge. Each window is described by asking the desktop for its minimised state, application id
 * and process image path. The foreground window is looked up in the enumeration. When it is not
 * listed, a bare record with only its id, visibility and process id is described instead.
 */
#include "engine/desktop_windows.hpp"

namespace tunedock::engine {

namespace {

WindowInfo describe(platform::Desktop& desktop, const platform::TopWindow& w) {
  WindowInfo i;
  i.handle = w.id;
  i.visible = w.visible;
  i.has_owner = w.has_owner;
  i.tool_window = w.tool_window;
  // This compares the window's process id with this program's own process id.
  i.own_process = w.process_id == desktop.current_process_id();
  i.minimized = desktop.is_minimized(w.id);
  i.title_length = w.title.size();
  i.app_user_model_id = desktop.window_app_id(w.id);
  i.process_image_path = desktop.process_image_path(w.process_id);
  return i;
}

}  // namespace

std::optional<WindowInfo> foreground_window(platform::Desktop& desktop) {
  auto fg = desktop.foreground_window();
  if (!fg) return std::nullopt;
  // Walks the enumeration to find the foreground handle, so a listed foreground window gets its
  // owner and tool flags and its title length.
  for (const auto& w : desktop.top_level_windows())
    if (w.id == *fg) return describe(desktop, w);
  // A foreground window the enumeration does not list: what can be asked of it.
  platform::TopWindow bare;
  bare.id = *fg;
  bare.visible = true;
  // The bare record is marked visible, and its process id is 0 when it cannot be read.
  bare.process_id = desktop.window_process_id(*fg).value_or(0);
  return describe(desktop, bare);
}

std::vector<WindowInfo> top_level_windows(platform::Desktop& desktop) {
  std::vector<WindowInfo> out;
  // The records follow the enumeration's order, so an index chosen from this vector names the same
  // window.
  for (const auto& w : desktop.top_level_windows()) out.push_back(describe(desktop, w));
  return out;
}

}  // namespace tunedock::engine
