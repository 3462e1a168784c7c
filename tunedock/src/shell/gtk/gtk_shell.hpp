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

#include "shell/gtk/page_bridge.hpp"
#include "shell/shell.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell::gtk {

struct GtkShellOptions {
  // Where the web views keep what a page stores (local storage) and their caches.
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
};

// A window as the window system has it; positions and sizes in physical pixels.
struct GtkWindowState {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int shown = 0;
  bool loaded = false;  // the page has finished loading
  std::string uri;      // the document in the web view
};

class GtkShell : public Shell {
 public:
  // Opens the display named by DISPLAY (X11) and creates both windows, hidden, each
  // loading the page. An error when there is no display or GTK cannot start.
  static velmora::Expected<std::unique_ptr<GtkShell>> open(const GtkShellOptions& options);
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

  // Runs the event loop until exit(); its code.
  int run();

  // Where the pages' commands go (main thread).
  void set_page_call_handler(PageCallHandler handler);

  // The window system's side, for the control channel (main thread). A tray click
  // without a rectangle uses the icon's own.
  velmora::Status deliver_tray_click(std::optional<TrayRect> rect);
  velmora::Status deliver_menu_pick(const std::string& item_id);
  velmora::Status deliver_window_action(std::string_view label, std::string_view action);
  velmora::Expected<GtkWindowState> window_state(std::string_view label);
  // A PNG of what the window's web view shows.
  void snapshot(std::string_view label, std::function<void(velmora::Expected<std::string>)> done);
  // Runs `body` as the body of an async function in the window's page; its JSON result.
  void run_script(std::string_view label, std::string body,
                  std::function<void(velmora::Expected<std::string>)> done);

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True when this process can reach an X display (DISPLAY is set).
bool display_available();

}  // namespace tunedock::shell::gtk
