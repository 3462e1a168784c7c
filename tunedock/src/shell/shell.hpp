#pragma once
// The shell seam: the two windows, the tray icon with its menu, events to the pages and
// the main thread's event loop. The program's logic (app/) talks only to these
// interfaces; headless/ models them in memory, a GUI shell draws them. open_shell()
// (shell/open_shell.hpp) makes the one a run uses.
//
// Every position and size here is in physical pixels unless a field says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_action.hpp"
#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMixerWindow = "mixer";

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// The tray icon's rectangle as the shell reports it: the position is physical, the size
// may be logical (then it is multiplied by the monitor's scale factor).
struct TrayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool size_is_logical = false;
  bool operator==(const TrayRect&) const = default;
};

struct Monitor {
  Rect area;       // the whole monitor
  Rect work_area;  // without the taskbar
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
  TrayRect rect;
};

enum class WindowEvent {
  CloseRequested,
  Focused,
  FocusLost,
  // The window's page, loaded (again) while the window is shown or before it began to
  // listen, now listens for events while the window is shown: it starts as if the window
  // had just been shown (an event sent at the show itself may have found no listener).
  PageReady,
};

// One top-level window holding one page.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // Whether the window is shown; an error when the window system cannot say.
  virtual velmora::Expected<bool> is_visible() = 0;
  // Shows the window without changing its minimised state.
  virtual velmora::Status show() = 0;
  // Hides the window; its page keeps running.
  virtual velmora::Status hide() = 0;
  // Restores the window when it is minimised; nothing otherwise.
  virtual velmora::Status unminimize() = 0;
  // Gives the window the keyboard focus.
  virtual velmora::Status set_focus() = 0;
  // Sets the inner size in physical pixels.
  virtual velmora::Status set_size(std::uint32_t width, std::uint32_t height) = 0;
  // Sets the outer top-left corner in physical pixels.
  virtual velmora::Status set_position(std::int32_t x, std::int32_t y) = 0;
  // The scale factor of the monitor the window is on (physical per logical pixel).
  virtual velmora::Expected<double> scale_factor() = 0;
  // Delivers an event with a compact JSON payload to the window's page.
  virtual velmora::Status emit(std::string_view event, std::string_view payload_json) = 0;
};

// A check item of the tray menu, kept so that its mark can follow the settings.
class CheckItem {
 public:
  virtual ~CheckItem() = default;
  virtual velmora::Status set_checked(bool checked) = 0;
  virtual velmora::Expected<bool> is_checked() = 0;
};

struct MenuItem {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;  // empty for a separator
  std::string text;
  bool checked = false;
};

struct TrayConfig {
  std::string id;
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = false;
};

// Both run on the main thread.
struct TrayHandlers {
  std::function<void(const TrayEvent&)> on_icon;
  std::function<void(const std::string& item_id)> on_menu;
};

// Runs on the main thread; answering true cancels a close request.
using WindowEventHandler = std::function<bool(Window&, WindowEvent)>;

// One call per event reaching one window's page.
using EventObserver = std::function<void(const std::string& window, const std::string& event,
                                         const std::string& payload_json)>;

// A window as the window system holds it; sizes and positions are physical.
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
  std::optional<bool> loaded;      // whether its page has loaded (shells that draw pages)
  std::optional<std::string> uri;  // the document its web view holds (shells that draw pages)
};

struct PageCommand;  // shell/page_commands.hpp

// One command call from a page. `window` is the label of the window whose page made the
// call, as the shell knows it, never what the page says. `declared` is the declaration of
// `command` (shell/page_commands.hpp), looked up once by whoever read the call and carried
// with it from there on; null when no call of that name is declared.
struct PageCall {
  std::string window;
  std::string command;
  const PageCommand* declared = nullptr;
  velmora::json::Node args;
  // The one answer: compact JSON when ok, else the error text. Callable from any thread.
  std::function<void(bool ok, std::string body)> answer;
};
using PageCallHandler = std::function<void(PageCall)>;

// The window system's side of a shell that models it: what a user does to the tray and
// the windows, played from outside (the control channel's `tray` and `window`). Every
// call is made on the main thread, as the window system would.
class WindowSystemDriver {
 public:
  virtual ~WindowSystemDriver() = default;
  // A released left click on the icon at `rect`; without it, where the icon is.
  virtual velmora::Status deliver_tray_click(std::optional<TrayRect> rect) = 0;
  // Picks a menu item as the user would: a check item flips its mark first.
  virtual velmora::Status deliver_menu_pick(const std::string& item_id) = 0;
  // Done to the window as the user would (parse_window_action reads the control channel's
  // words for it).
  virtual velmora::Status deliver_window_action(std::string_view label, WindowAction action) = 0;
  virtual std::optional<WindowState> window_state(std::string_view label) const = 0;
  // A PNG of what the window's page shows, handed to `done` (maybe later, on the main
  // thread). A shell that draws no pages answers an error.
  virtual void snapshot(std::string_view label,
                        std::function<void(velmora::Expected<std::string>)> done) {
    (void)label;
    done(velmora::Error{"this shell draws no pages to take a snapshot of"});
  }
  // Runs `body` as the body of an async function in the window's page; its result as JSON,
  // handed to `done` as `snapshot` does. A shell that draws no pages answers an error.
  virtual void run_script(std::string_view label, std::string body,
                          std::function<void(velmora::Expected<std::string>)> done) {
    (void)label;
    (void)body;
    done(velmora::Error{"this shell has no pages to run a script in"});
  }
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The window with this label, or nullptr; valid for the shell's lifetime.
  virtual Window* window(std::string_view label) = 0;
  // Every monitor, in the window system's order.
  virtual velmora::Expected<std::vector<Monitor>> monitors() = 0;
  // The primary monitor (the one holding (0, 0)), if there is one.
  virtual std::optional<Monitor> primary_monitor() = 0;
  // Builds the tray icon and its menu; the check item of `check_id` is handed back.
  virtual velmora::Expected<std::shared_ptr<CheckItem>> build_tray(const TrayConfig& config,
                                                                   const std::string& check_id,
                                                                   TrayHandlers handlers) = 0;
  // Registers the handler of window events (close requests, focus changes).
  virtual void on_window_event(WindowEventHandler handler) = 0;
  // Runs `task` on the main thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Ends the event loop with this exit code; callable from any thread.
  virtual void exit(int code) = 0;
  // Runs the event loop on the calling (main) thread until exit(); its code.
  virtual int run() = 0;

  // Hands every event that reaches a page to `observer` as well (nullptr: to no one);
  // the control channel shows them to its clients. A shell that cannot is silent.
  virtual void set_event_observer(EventObserver observer) { (void)observer; }
  // Where the pages' own command calls go (on the main thread). A shell without pages never
  // calls it.
  virtual void on_page_call(PageCallHandler handler) { (void)handler; }
  // The window system's side, when this shell models it; nullptr when a real window
  // system drives the shell.
  virtual WindowSystemDriver* driver() { return nullptr; }
  // Runs `body` as the body of an async function in the window's page (main thread); its
  // result as JSON, handed to `done` (maybe later, on the main thread). By default the
  // driver's; a shell that draws pages without a driver runs it itself.
  virtual void run_script(std::string_view label, std::string body,
                          std::function<void(velmora::Expected<std::string>)> done) {
    if (auto* d = driver()) return d->run_script(label, std::move(body), std::move(done));
    done(velmora::Error{"this shell has no pages to run a script in"});
  }
};

}  // namespace tunedock::shell
