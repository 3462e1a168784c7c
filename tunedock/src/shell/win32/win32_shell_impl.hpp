#pragma once
// The Win32 shell's parts, shared by its files: the window (win32_window.cpp), the tray
// (win32_tray.cpp), the shell with its loop (win32_shell.cpp) and the page's web view
// (web_view*).

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/window_config.hpp"
#include "velmora/log.hpp"
#include "velmora/windows/error.hpp"
#include "velmora/windows/handle.hpp"

namespace tunedock::shell::win32 {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

// The resource id of the program's icon.
inline constexpr WORD kIconResource = 32512;
// Messages to the shell's own hidden window.
inline constexpr UINT kTrayMessage = WM_APP + 1;
inline constexpr UINT kTaskMessage = WM_APP + 2;
inline constexpr UINT kExitMessage = WM_APP + 3;
inline constexpr UINT kTrayIconId = 1;
// The timer that tries the tray icon again after the notification area refused it (a start
// before the taskbar's), and how often.
inline constexpr UINT_PTR kTrayRetryTimer = 1;
inline constexpr UINT kTrayRetryMs = 2000;
// Menu commands are the item's index plus this.
inline constexpr UINT kFirstMenuCommand = 100;

inline constexpr wchar_t kWindowClass[] = L"tunedock.window";
inline constexpr wchar_t kHostClass[] = L"tunedock.shell";

inline const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::shell");
  return l;
}

inline velmora::Error last_error(const char* what) {
  const DWORD e = GetLastError();
  return velmora::Error{std::string(what) + ": " + velmora::win::system_message(e) + " (os error " +
                        std::to_string(e) + ")"};
}

inline double dpi_scale(UINT dpi) {
  return dpi ? dpi / 96.0 : 1.0;
}

inline Rect to_rect(const RECT& r) {
  return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

// The system's build number, which says what backdrop it offers (the version functions of

// The window procedures of the shell's windows and of its hidden window.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK host_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class Win32Shell;

class W32Window final : public Window, public PageViewHost {
 public:
  W32Window(Win32Shell& shell, const WindowConfig& config) : shell_(shell), config_(config) {}
  Status create(HINSTANCE instance, WebViews& views);
  PageView& page() { return *page_; }

  // The page's view's side.
  HWND hwnd() const override { return window_.get(); }
  const WindowConfig& config() const override { return config_; }
  void dispatch(WindowEvent event) override;
  void post(std::function<void()> task) override;
  // Clear only over a backdrop: where the system has none the page is opaque, its own
  // colours on its own background, rather than on the window's.
  bool see_through() const override { return backdrop_; }
  void notice_changed() override;
  DWORD style() const {
    if (!config_.decorations) return WS_POPUP;
    DWORD s = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (config_.resizable) s |= WS_THICKFRAME;
    if (config_.maximizable) s |= WS_MAXIMIZEBOX;
    if (config_.minimizable) s |= WS_MINIMIZEBOX;
    return s;
  }
  DWORD ex_style() const {
    DWORD s = 0;
    if (config_.skip_taskbar) s |= WS_EX_TOOLWINDOW;
    if (config_.always_on_top) s |= WS_EX_TOPMOST;
    return s;
  }
  // The outer size for a client area of `width` x `height` physical pixels.
  SIZE outer_size(LONG width, LONG height) const {
    RECT r{0, 0, width, height};
    AdjustWindowRectExForDpi(&r, style(), FALSE, ex_style(), GetDpiForWindow(hwnd()));
    return {r.right - r.left, r.bottom - r.top};
  }

  std::string label() const override { return config_.label; }
  Expected<bool> is_visible() override { return IsWindowVisible(hwnd()) != FALSE; }
  Status show() override {
    ShowWindow(hwnd(), IsIconic(hwnd()) ? SW_SHOWMINNOACTIVE : SW_SHOW);
    // WM_SHOWWINDOW told the page's view; a window shown again after its page gave up
    // tries again.
    return {};
  }
  Status hide() override {
    ShowWindow(hwnd(), SW_HIDE);
    return {};
  }
  Status unminimize() override {
    if (IsIconic(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
    return {};
  }
  Status set_focus() override {
    // Refused by the system when another program has the foreground and did not allow it;
    // the window is shown all the same.
    if (!SetForegroundWindow(hwnd())) return Error{"the system did not give the window the focus"};
    SetFocus(hwnd());
    // Already ours, then WM_SETFOCUS did not come again: the page takes it all the same.
    if (page_) page_->take_focus();
    return {};
  }
  Status set_size(std::uint32_t width, std::uint32_t height) override {
    const SIZE s = outer_size(LONG(width), LONG(height));
    if (!SetWindowPos(hwnd(), nullptr, 0, 0, s.cx, s.cy,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
      return last_error("cannot size the window");
    return {};
  }
  Status set_position(std::int32_t x, std::int32_t y) override {
    if (!SetWindowPos(hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return last_error("cannot move the window");
    return {};
  }
  Expected<double> scale_factor() override { return dpi_scale(GetDpiForWindow(hwnd())); }
  Status emit(std::string_view event, std::string_view payload_json) override;

  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp);

 private:
  void paint();

  Win32Shell& shell_;
  WindowConfig config_;
  bool backdrop_ = false;  // the system's see-through backdrop is behind the page
  // The line in place of the page, when it has none (a child of the window), and its font,
  // made for the window's scale when that changes.
  velmora::win::UniqueFont notice_font_;
  UINT notice_dpi_ = 0;
  velmora::win::UniqueWindow window_;
  HWND notice_ = nullptr;

  void place_notice();
  std::unique_ptr<PageView> page_;
};

class W32CheckItem final : public CheckItem {
 public:
  W32CheckItem(HMENU menu, UINT command) : menu_(menu), command_(command) {}
  Status set_checked(bool checked) override {
    CheckMenuItem(menu_, command_, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    return {};
  }
  Expected<bool> is_checked() override {
    const UINT state = GetMenuState(menu_, command_, MF_BYCOMMAND);
    if (state == UINT(-1)) return Error{"the tray menu has lost its check item"};
    return (state & MF_CHECKED) != 0;
  }

 private:
  HMENU menu_;
  UINT command_;
};

class Win32Shell final : public Shell {
 public:
  Win32Shell() = default;
  ~Win32Shell() override {
    // The program that handled events is gone by now; destroying a window still raises
    // some (an active one loses the focus).
    window_handler_ = nullptr;
    tray_handlers_ = {};
    set_event_observer(nullptr);
    remove_tray();
    // While the shell is whole (the shell's window hears its own destruction); the icons
    // they show go last, with the members.
    menu_.reset();
    windows_.clear();
    host_.reset();
  }

  Status open();

  void on_page_call(PageCallHandler handler) override {
    for (auto& [_, w] : windows_) w->page().bridge().set_call_handler(handler);
  }
  void run_script(std::string_view label, std::string body,
                  std::function<void(Expected<std::string>)> done) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return done(Error{"no window " + std::string(label)});
    it->second->page().run_script(std::move(body), std::move(done));
  }

  Window* window(std::string_view label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  Expected<std::vector<Monitor>> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Expected<std::shared_ptr<CheckItem>> build_tray(const TrayConfig& config,
                                                  const std::string& check_id,
                                                  TrayHandlers handlers) override;
  void on_window_event(WindowEventHandler handler) override { window_handler_ = handler; }
  void post(std::function<void()> task) override {
    {
      std::lock_guard lk(mu_);
      tasks_.push_back(std::move(task));
    }
    PostMessageW(host_.get(), kTaskMessage, 0, 0);
  }
  void exit(int code) override {
    {
      std::lock_guard lk(mu_);
      if (!exit_code_) exit_code_ = code;
    }
    PostMessageW(host_.get(), kExitMessage, 0, 0);
  }
  int run() override;
  void set_event_observer(EventObserver observer) override {
    std::lock_guard lk(mu_);
    observer_ = std::move(observer);
  }

  // A window's event to the program; true when it cancels a close.
  bool tell(W32Window& window, WindowEvent event) {
    return window_handler_ ? window_handler_(window, event) : false;
  }
  void observe(const std::string& window, std::string_view event, std::string_view payload) {
    EventObserver observer;
    {
      std::lock_guard lk(mu_);
      observer = observer_;
    }
    if (observer) observer(window, std::string(event), std::string(payload));
  }
  HICON icon() const { return icon_.get(); }
  LRESULT on_host_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  bool add_tray();
  void remove_tray();
  void run_tasks();
  void on_tray(WPARAM wp, LPARAM lp);
  void show_menu(POINT at);
  TrayRect icon_rect(POINT anchor) const;

  HINSTANCE instance_ = GetModuleHandleW(nullptr);
  // The program's icon in the small size (the tray, a window's caption) and the large one
  // (the task switcher).
  velmora::win::UniqueIcon icon_;
  velmora::win::UniqueIcon large_icon_;
  velmora::win::UniqueWindow host_;
  UINT taskbar_created_ = 0;
  // Before the windows, whose views it outlives.
  std::unique_ptr<WebViews> web_views_;
  std::map<std::string, std::unique_ptr<W32Window>, std::less<>> windows_;
  WindowEventHandler window_handler_;

  bool tray_added_ = false;
  bool tray_wanted_ = false;
  bool left_up_seen_ = false;  // the mouse's button messages came before NIN_SELECT
  std::wstring tooltip_;
  velmora::win::UniqueMenu menu_;
  std::vector<MenuItem> items_;
  std::string check_id_;
  TrayHandlers tray_handlers_;

  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  EventObserver observer_;
};

}  // namespace tunedock::shell::win32
