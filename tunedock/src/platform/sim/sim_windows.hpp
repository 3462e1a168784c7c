#pragma once
// The simulated desktop's windows, processes, programs and Apps folder: the section
// "desktop" and the calls "activate_application", "set_foreground_window" and
// "restore_window", each of which changes the desktop and is recorded. Names, icons and
// process paths are matched without regard to ASCII case, as the system's file names are.

#include <map>
#include <mutex>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tunedock::platform::sim {

class SimWindows final : public Desktop {
 public:
  explicit SimWindows(SimDesktop& desk);

  std::optional<WindowId> foreground_window() override;
  std::vector<TopWindow> top_level_windows() override;
  std::optional<std::string> window_app_id(WindowId w) override;
  std::optional<std::uint32_t> window_process_id(WindowId w) override;
  std::uint32_t current_process_id() override;
  std::optional<std::string> process_image_path(std::uint32_t pid) override;
  bool is_minimized(WindowId w) override;
  void restore_window(WindowId w) override;
  bool set_foreground_window(WindowId w) override;
  void allow_any_set_foreground() override {}
  std::optional<velmora::PlatformError> activate_application(
      std::string_view app_user_model_id) override;
  std::optional<std::string> file_display_name(const std::filesystem::path& exe) override;
  std::optional<IconPixels> file_icon(const std::filesystem::path& exe) override;
  std::optional<AppsFolderItem> apps_folder_item(std::string_view app_id) override;
  velmora::Expected<std::filesystem::path> current_executable() override;

 private:
  struct Window {
    TopWindow top;
    bool own_process = false;  // "pid": "self"
    std::string app_id;        // empty: none
    bool minimized = false;
  };
  struct Named {
    std::string key;  // as the section gave it
    std::optional<std::string> name;
    std::optional<Json> icon;  // as the section gave it
  };
  Window* find(WindowId w);
  static const Named* lookup(const std::vector<Named>& list, std::string_view key);

  velmora::Status check_section(const Json& v) const;
  void apply_section(const Json& v);
  Json get_section() const;

  SimDesktop& desk_;
  mutable std::mutex mu_;
  std::vector<Window> windows_;
  std::optional<WindowId> foreground_;
  std::map<std::uint32_t, std::string> processes_;
  std::vector<Named> programs_;
  std::vector<Named> apps_;
};

}  // namespace tunedock::platform::sim
