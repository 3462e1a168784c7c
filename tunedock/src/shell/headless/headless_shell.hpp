#pragma once
// The shell without a display: windows and tray kept in memory. Tests and the control
// channel play the window system through the `deliver_*` calls (made on the main thread,
// as the window system would) and watch events through the observer.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "shell/shell.hpp"
#include "shell/window_config.hpp"

namespace tunedock::shell {

using HeadlessWindowState = WindowState;

struct HeadlessTrayState {
  bool built = false;
  std::string id;
  std::string tooltip;
  std::vector<MenuItem> menu;  // check marks as they stand now
};

class HeadlessShell final : public Shell, public WindowSystemDriver {
 public:
  // Creates the configured windows, hidden, sized by `scale` (the monitor's factor), on
  // one 1920 x 1080 monitor whose taskbar takes the bottom 48 pixels.
  explicit HeadlessShell(double scale = 1.0);
  ~HeadlessShell() override;

  // Seam.
  Window* window(std::string_view label) override;
  velmora::Expected<std::vector<Monitor>> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  velmora::Expected<std::shared_ptr<CheckItem>> build_tray(const TrayConfig& config,
                                                           const std::string& check_id,
                                                           TrayHandlers handlers) override;
  void on_window_event(WindowEventHandler handler) override;
  void post(std::function<void()> task) override;
  void exit(int code) override;
  // Runs posted tasks on the calling thread (the main thread) until exit; its code.
  int run() override;
  void set_event_observer(EventObserver observer) override;
  WindowSystemDriver* driver() override { return this; }

  // Runs the tasks posted so far; for tests that play the main thread themselves.
  void run_pending();
  std::optional<int> exit_code() const;

  // The window system's side (main thread).
  void set_monitors(std::vector<Monitor> monitors, std::optional<Monitor> primary);
  void fail_monitor_list(bool fail);
  void fail_window_calls(std::string_view label, bool fail);
  void fail_visibility_query(std::string_view label, bool fail);
  // Without `rect`: a 24 x 24 icon at (1850, 1040), the right of the bottom taskbar.
  velmora::Status deliver_tray_click(std::optional<TrayRect> rect) override;
  velmora::Status deliver_tray_event(const TrayEvent& event);
  velmora::Status deliver_menu_pick(const std::string& item_id) override;
  velmora::Status deliver_window_action(std::string_view label, WindowAction action) override;
  std::optional<WindowState> window_state(std::string_view label) const override;
  HeadlessTrayState tray_state() const;

 private:
  class HWindow;
  class HCheckItem;
  friend class HWindow;
  friend class HCheckItem;

  struct WinData {
    HeadlessWindowState state;
    bool fail_calls = false;
    bool fail_visible = false;
  };

  WinData* find(std::string_view label);  // lock held
  const WinData* find(std::string_view label) const;
  void emit_to(const std::string& label, std::string_view event, std::string_view payload);

  mutable std::mutex mu_;
  std::map<std::string, WinData, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<HWindow>, std::less<>> handles_;
  std::vector<Monitor> monitors_;
  std::optional<Monitor> primary_;
  bool fail_monitors_ = false;
  HeadlessTrayState tray_;
  TrayHandlers tray_handlers_;
  WindowEventHandler window_handler_;
  EventObserver observer_;

  mutable std::mutex loop_mu_;
  std::condition_variable loop_cv_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
};

}  // namespace tunedock::shell
