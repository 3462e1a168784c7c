#pragma once
// What the engine needs of the desktop beyond media sessions: the windows it may bring to
// the front, the foreground window, activating packaged applications, and passing a key
// on to the system. The desktop facility satisfies it; tests give their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_sessions.hpp"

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

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;
  // The foreground window, if there is one.
  virtual std::optional<WindowInfo> foreground_window() = 0;
  // Every top-level window, in the system's order.
  virtual std::vector<WindowInfo> top_level_windows() = 0;
  // Lets any process take the foreground next (failures are not reported).
  virtual void allow_set_foreground() = 0;
  // Starts or brings up a packaged application by its application user model id.
  virtual platform::Pending<std::monostate> activate_application(const std::string& app_id) = 0;
  // Restores a minimised window.
  virtual void restore_window(std::uint64_t handle) = 0;
  // Brings the window to the front; false when the system refused.
  virtual bool set_foreground(std::uint64_t handle) = 0;
  // Sends one press (down, then up) of a key, carrying the program's injected-key marker.
  virtual void send_marked_key(unsigned vk) = 0;
};

}  // namespace tunedock::engine
