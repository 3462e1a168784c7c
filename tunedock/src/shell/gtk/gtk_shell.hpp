#pragma once
// The shell on a real display: GTK 3 windows holding WebKitGTK web views that show the
// embedded page, a GtkStatusIcon in the system tray with its menu, the page↔host bridge
// and the permission gate. Everything runs on the thread that opened it (the main
// thread); post(), exit() and the windows' emit() may be called from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/open_shell.hpp"
#include "shell/shell.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell::gtk {

// Its own window system's side too: the control channel's `tray`, `window`, `snapshot` and
// `script` act on the real tray icon, windows and pages.
class GtkShell final : public Shell, public WindowSystemDriver {
 public:
  // Opens the display named by DISPLAY (X11) and creates both windows, hidden, each
  // loading the page. An error when there is no display or GTK cannot start.
  static velmora::Expected<std::unique_ptr<GtkShell>> open(const ShellOptions& options);
  ~GtkShell() override;

  // The seam.
  Window* window(std::string_view label) override;
  velmora::Expected<std::vector<Monitor>> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  velmora::Expected<std::shared_ptr<CheckItem>> build_tray(const TrayConfig& config,
                                                           const std::string& check_id,
                                                           TrayHandlers handlers) override;
  void on_window_event(WindowEventHandler handler) override;
  void post(std::function<void()> task) override;
  void exit(int code) override;

  int run() override;
  void on_page_call(PageCallHandler handler) override;
  void set_event_observer(EventObserver observer) override;
  WindowSystemDriver* driver() override { return this; }

  // The window system's side.
  // Without `rect`, the icon's own rectangle as the tray reports it.
  velmora::Status deliver_tray_click(std::optional<TrayRect> rect) override;
  velmora::Status deliver_menu_pick(const std::string& item_id) override;
  velmora::Status deliver_window_action(std::string_view label, WindowAction action) override;
  std::optional<WindowState> window_state(std::string_view label) const override;
  void snapshot(std::string_view label,
                std::function<void(velmora::Expected<std::string>)> done) override;
  void run_script(std::string_view label, std::string body,
                  std::function<void(velmora::Expected<std::string>)> done) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunedock::shell::gtk
