/*
 * Declares WinDesktop, the Windows implementation of the Desktop facility. Each override maps onto
 * window functions or shell calls, and window ids are window handles stored as integers.
 */
#pragma once
// The desktop facility on the window functions and the shell.

#include "platform/desktop.hpp"

namespace tunedock::platform::win {

class WinDesktop final : public Desktop {
 public:
  std::optional<WindowId> foreground_window() override;
  std::vector<TopWindow> top_level_windows() override;
  // Comes back empty for windows of this process, and for windows whose id is missing or empty.
  std::optional<std::string> window_app_id(WindowId w) override;
  std::optional<std::uint32_t> window_process_id(WindowId w) override;
  std::uint32_t current_process_id() override;
  std::optional<std::string> process_image_path(std::uint32_t pid) override;
  bool is_minimized(WindowId w) override;
  void restore_window(WindowId w) override;
  bool set_foreground_window(WindowId w) override;
  void allow_any_set_foreground() override;
  std::optional<velmora::PlatformError> activate_application(
      std::string_view app_user_model_id) override;
  std::optional<std::string> file_display_name(const std::filesystem::path& exe) override;
  std::optional<IconPixels> file_icon(const std::filesystem::path& exe) override;
  std::optional<AppsFolderItem> apps_folder_item(std::string_view app_id) override;
  velmora::Expected<std::filesystem::path> current_executable() override;
};

}  // namespace tunedock::platform::win
