#pragma once
// The desktop facility: windows and the foreground, application ids, processes, names and
// icons of programs, application activation. On Windows: the shell and window functions.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/expected.hpp"
#include "velmora/platform_error.hpp"

namespace tunedock::platform {

using WindowId = std::uint64_t;

// 48 by 48 pixels, rows from the top, red-green-blue-alpha, alpha not premultiplied.
using IconPixels = std::array<std::uint8_t, 48 * 48 * 4>;

// A top-level window as the system enumerates it.
struct TopWindow {
  WindowId id = 0;
  bool visible = false;
  bool has_owner = false;
  bool tool_window = false;  // extended style WS_EX_TOOLWINDOW
  std::string title;
  std::uint32_t process_id = 0;
};

// What the shell's Apps folder knows of an application id.
struct AppsFolderItem {
  std::string display_name;
  std::optional<IconPixels> icon;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The foreground window, when there is one.
  virtual std::optional<WindowId> foreground_window() = 0;
  // Every top-level window, in the order the system enumerates them.
  virtual std::vector<TopWindow> top_level_windows() = 0;
  // The window's AppUserModelID; absent when any step fails, raises or outlasts a short
  // limit (another program's window is asked off the caller's thread), or it is empty.
  // This program sets no id on its own windows: a window of this process is answered
  // absent without asking the shell.
  virtual std::optional<std::string> window_app_id(WindowId w) = 0;
  // The id of the process that owns the window; absent when the window is gone.
  virtual std::optional<std::uint32_t> window_process_id(WindowId w) = 0;
  // This program's own process id.
  virtual std::uint32_t current_process_id() = 0;
  // The full image path of a process (Win32 form); absent when it cannot be had.
  virtual std::optional<std::string> process_image_path(std::uint32_t pid) = 0;
  // Whether the window is minimised.
  virtual bool is_minimized(WindowId w) = 0;
  // Restores a minimised window.
  virtual void restore_window(WindowId w) = 0;
  // Brings the window to the front; false when the system refused.
  virtual bool set_foreground_window(WindowId w) = 0;
  // Lets any process take the foreground next (failures ignored).
  virtual void allow_any_set_foreground() = 0;
  // Starts or activates a packaged application by its AppUserModelID; the platform's
  // error when it fails.
  virtual std::optional<velmora::PlatformError> activate_application(
      std::string_view app_user_model_id) = 0;
  // The executable's version-resource name (FileDescription, else ProductName, per
  // translation in order), trimmed; absent when it has none.
  virtual std::optional<std::string> file_display_name(const std::filesystem::path& exe) = 0;
  // The executable's first icon at 48 by 48; absent when none can be had.
  virtual std::optional<IconPixels> file_icon(const std::filesystem::path& exe) = 0;
  // The Apps folder's entry for an application id; absent when it does not know the id.
  virtual std::optional<AppsFolderItem> apps_folder_item(std::string_view app_id) = 0;
  // The full path of the running executable.
  virtual velmora::Expected<std::filesystem::path> current_executable() = 0;
};

}  // namespace tunedock::platform
