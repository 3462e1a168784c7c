#pragma once
// A shell as the program runs it: the seam (shell.hpp) plus its event loop, where the
// pages' commands go, and the window system's side that the control channel plays
// (docs/control.md). The headless shell and the GTK shell both are one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::shell {

// One command call from a page. `window` is the label of the window whose web view
// received it, never what the page says.
struct PageCall {
  std::string window;
  std::string command;
  velmora::json::Node args;
  // The one answer: compact JSON when ok, else the error text. Callable from any thread.
  std::function<void(bool ok, std::string body)> answer;
};
using PageCallHandler = std::function<void(PageCall)>;

// A window as the window system has it; positions and sizes in physical pixels.
struct WindowState {
  std::string label;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  int show_count = 0;
  std::optional<bool> loaded;      // whether its page has loaded (shells with pages)
  std::optional<std::string> uri;  // the document its web view holds (shells with pages)
};

class ShellHost : public Shell {
 public:
  // One call per event reaching one window's page.
  using EventObserver = std::function<void(const std::string& window, const std::string& event,
                                           const std::string& payload_json)>;

  // Runs the event loop on the calling (main) thread until exit(); its code.
  virtual int run() = 0;
  // Where the pages' commands go; called on the main thread.
  virtual void on_page_call(PageCallHandler handler) = 0;
  virtual void set_event_observer(EventObserver observer) = 0;

  // The window system's side, for the control channel; main thread.
  // A released left click on the tray icon; without `rect`, at the icon's own place.
  virtual velmora::Status click_tray(std::optional<TrayRect> rect) = 0;
  // Picks a menu item as the user would: a check item flips its mark first.
  virtual velmora::Status deliver_menu_pick(const std::string& item_id) = 0;
  // "show", "hide", "minimize", "focus-lost" or "close", done as the user would.
  virtual velmora::Status deliver_window_action(std::string_view label,
                                                std::string_view action) = 0;
  virtual std::optional<WindowState> window_state(std::string_view label) const = 0;
  // A PNG of what the window's page shows.
  virtual void snapshot(std::string_view label,
                        std::function<void(velmora::Expected<std::string>)> done) = 0;
  // Runs `body` as the body of an async function in the window's page; its result as JSON.
  virtual void run_script(std::string_view label, std::string body,
                          std::function<void(velmora::Expected<std::string>)> done) = 0;
};

}  // namespace tunedock::shell
