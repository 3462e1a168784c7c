#include "shell/win32/win32_shell.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/backdrop.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/window_config.hpp"
#include "velmora/log.hpp"
#include "velmora/text.hpp"

namespace tunedock::shell::win32 {

using velmora::Error;
using velmora::Expected;
using velmora::Status;

namespace {

// The resource id of the program's icon.
constexpr WORD kIconResource = 32512;
// Messages to the shell's own hidden window.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kTaskMessage = WM_APP + 2;
constexpr UINT kExitMessage = WM_APP + 3;
constexpr UINT kTrayIconId = 1;
// The timer that tries the tray icon again after the notification area refused it (a start
// before the taskbar's), and how often.
constexpr UINT_PTR kTrayRetryTimer = 1;
constexpr UINT kTrayRetryMs = 2000;
// Menu commands are the item's index plus this.
constexpr UINT kFirstMenuCommand = 100;

constexpr wchar_t kWindowClass[] = L"tunedock.window";
constexpr wchar_t kHostClass[] = L"tunedock.shell";

const velmora::log::Logger& lg() {
  static const auto l = velmora::log::target("tunedock_lib::shell");
  return l;
}

std::wstring wide(std::string_view s) {
  const auto u = velmora::utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

Error last_error(const char* what) {
  const DWORD e = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, e, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string w;
  if (text) {
    for (const wchar_t* p = text; *p; ++p) w.push_back(static_cast<char16_t>(*p));
    LocalFree(text);
  }
  while (!w.empty() && (w.back() == u'\n' || w.back() == u'\r' || w.back() == u' ')) w.pop_back();
  return Error{std::string(what) + ": " + velmora::utf16_to_utf8(w) + " (os error " +
               std::to_string(e) + ")"};
}

double dpi_scale(UINT dpi) {
  return dpi ? dpi / 96.0 : 1.0;
}

Rect to_rect(const RECT& r) {
  return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

// The system's build number, which says what backdrop it offers (the version functions of
// the Windows API answer what the program's manifest declares, not what the system is).
std::uint32_t system_build() {
  struct OsVersion {
    ULONG size, major, minor, build, platform;
    WCHAR service_pack[128];
  };
  using RtlGetVersion = LONG(WINAPI*)(OsVersion*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<RtlGetVersion>(
                         reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  OsVersion v{};
  v.size = sizeof v;
  if (!get || get(&v) != 0) return 0;
  return v.build;
}

// The see-through backdrop behind a transparent window's page; true when one is there.
bool apply_backdrop(HWND hwnd, Backdrop backdrop) {
  switch (backdrop) {
    case Backdrop::Opaque:
      return false;
    case Backdrop::SystemTransient: {
      // The system backdrop attribute (38) as a transient window's (3), across the whole
      // window; mingw's dwmapi.h lacks both constants.
      const MARGINS whole{-1, -1, -1, -1};
      DwmExtendFrameIntoClientArea(hwnd, &whole);
      const int transient = 3;
      const HRESULT hr = DwmSetWindowAttribute(hwnd, 38, &transient, sizeof transient);
      if (FAILED(hr))
        lg()->warn("the mixer's backdrop is not there (DWM answered 0x{:08X})", std::uint32_t(hr));
      return SUCCEEDED(hr);
    }
    case Backdrop::AccentAcrylic: {
      // The accent policy (attribute 0x13) with acrylic blur (4), tinted: user32 exports it
      // undocumented, and no header declares it.
      struct AccentPolicy {
        int state, flags;
        DWORD tint_abgr;
        int animation;
      };
      struct CompositionData {
        int attribute;
        void* data;
        SIZE_T size;
      };
      using SetAttribute = BOOL(WINAPI*)(HWND, CompositionData*);
      auto set = reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute")));
      AccentPolicy accent{4, 2, 0x66f3f3f3, 0};
      CompositionData data{0x13, &accent, sizeof accent};
      if (!set || !set(hwnd, &data)) {
        lg()->warn("the mixer's backdrop is not there (os error {})", GetLastError());
        return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

class Win32Shell;

class W32Window final : public Window, public PageViewHost {
 public:
  W32Window(Win32Shell& shell, const WindowConfig& config) : shell_(shell), config_(config) {}
  ~W32Window() override {
    page_.reset();
    if (hwnd_) DestroyWindow(hwnd_);
  }

  Status create(HINSTANCE instance, WebViews& views);
  PageView& page() { return *page_; }

  // The page's view's side.
  HWND hwnd() const override { return hwnd_; }
  const WindowConfig& config() const override { return config_; }
  void dispatch(WindowEvent event) override;
  void post(std::function<void()> task) override;
  bool see_through() const override { return see_through_; }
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
    AdjustWindowRectExForDpi(&r, style(), FALSE, ex_style(), GetDpiForWindow(hwnd_));
    return {r.right - r.left, r.bottom - r.top};
  }

  std::string label() const override { return config_.label; }
  Expected<bool> is_visible() override { return IsWindowVisible(hwnd_) != FALSE; }
  Status show() override {
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_SHOWMINNOACTIVE : SW_SHOW);
    // WM_SHOWWINDOW told the page's view; a window shown again after its page gave up
    // tries again.
    return {};
  }
  Status hide() override {
    ShowWindow(hwnd_, SW_HIDE);
    return {};
  }
  Status unminimize() override {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
  }
  Status set_focus() override {
    // Refused by the system when another program has the foreground and did not allow it;
    // the window is shown all the same.
    if (!SetForegroundWindow(hwnd_)) return Error{"the system did not give the window the focus"};
    SetFocus(hwnd_);
    // Already ours, then WM_SETFOCUS did not come again: the page takes it all the same.
    if (page_) page_->take_focus();
    return {};
  }
  Status set_size(std::uint32_t width, std::uint32_t height) override {
    const SIZE s = outer_size(LONG(width), LONG(height));
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
      return last_error("cannot size the window");
    return {};
  }
  Status set_position(std::int32_t x, std::int32_t y) override {
    if (!SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return last_error("cannot move the window");
    return {};
  }
  Expected<double> scale_factor() override { return dpi_scale(GetDpiForWindow(hwnd_)); }
  Status emit(std::string_view event, std::string_view payload_json) override;

  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp);

 private:
  void paint();

  Win32Shell& shell_;
  WindowConfig config_;
  HWND hwnd_ = nullptr;
  bool see_through_ = false;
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
    if (menu_) DestroyMenu(menu_);
    windows_.clear();
    if (host_) DestroyWindow(host_);
    if (icon_) DestroyIcon(icon_);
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
    PostMessageW(host_, kTaskMessage, 0, 0);
  }
  void exit(int code) override {
    {
      std::lock_guard lk(mu_);
      if (!exit_code_) exit_code_ = code;
    }
    PostMessageW(host_, kExitMessage, 0, 0);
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
  HICON icon() const { return icon_; }
  LRESULT on_host_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  bool add_tray();
  void remove_tray();
  void run_tasks();
  void on_tray(WPARAM wp, LPARAM lp);
  void show_menu(POINT at);
  TrayRect icon_rect(POINT anchor) const;

  HINSTANCE instance_ = GetModuleHandleW(nullptr);
  HWND host_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  // Before the windows, whose views it outlives.
  std::unique_ptr<WebViews> web_views_;
  std::map<std::string, std::unique_ptr<W32Window>, std::less<>> windows_;
  WindowEventHandler window_handler_;

  bool tray_added_ = false;
  bool tray_wanted_ = false;
  bool left_up_seen_ = false;  // the mouse's button messages came before NIN_SELECT
  std::wstring tooltip_;
  HMENU menu_ = nullptr;
  std::vector<MenuItem> items_;
  std::string check_id_;
  TrayHandlers tray_handlers_;

  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  EventObserver observer_;
};

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* w = reinterpret_cast<W32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // No exception leaves into the system's code, which cannot pass it on.
  try {
    if (w && w->hwnd()) return w->on_message(msg, wp, lp);
  } catch (const std::exception& e) {
    lg()->error("a window's message {} failed: {}", msg, e.what());
  } catch (...) {
    lg()->error("a window's message {} failed", msg);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK host_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  try {
    if (shell) return shell->on_host_message(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    lg()->error("the shell's message {} failed: {}", msg, e.what());
  } catch (...) {
    lg()->error("the shell's message {} failed", msg);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

Status W32Window::create(HINSTANCE instance, WebViews& views) {
  // Created at the size of the primary monitor's scale; WM_DPICHANGED follows a move.
  const POINT origin{0, 0};
  UINT dpi_x = 96, dpi_y = 96;
  GetDpiForMonitor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &dpi_x,
                   &dpi_y);
  const double s = dpi_scale(dpi_x);
  RECT r{0, 0, LONG(config_.size.width * s + 0.5), LONG(config_.size.height * s + 0.5)};
  AdjustWindowRectExForDpi(&r, style(), FALSE, ex_style(), dpi_x);
  const std::wstring title = wide(config_.title);
  HWND h = CreateWindowExW(ex_style(), kWindowClass, title.c_str(), style(), CW_USEDEFAULT,
                           CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           instance, this);
  if (!h) return last_error(("cannot create the window " + config_.label).c_str());
  hwnd_ = h;
  if (config_.transparent)
    see_through_ = apply_backdrop(hwnd_, choose_backdrop(config_.acrylic, system_build()));
  page_ = std::make_unique<PageView>(views, *this);
  return {};
}

void W32Window::dispatch(WindowEvent event) {
  shell_.tell(*this, event);
}

void W32Window::post(std::function<void()> task) {
  shell_.post(std::move(task));
}

Status W32Window::emit(std::string_view event, std::string_view payload_json) {
  shell_.observe(config_.label, event, payload_json);
  // Events come from any thread (the engine's among them); the page lives on the main one.
  shell_.post([this, e = std::string(event), p = std::string(payload_json)] {
    page_->bridge().emit(e, p);
  });
  return {};
}

void W32Window::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client;
  GetClientRect(hwnd_, &client);
  const auto line = page_ ? page_->notice() : std::nullopt;
  if (!line && see_through_) {
    // Black is clear where the backdrop reaches into the window.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(hwnd_, &ps);
    return;
  }
  FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  if (!line) {
    EndPaint(hwnd_, &ps);
    return;
  }
  const double s = dpi_scale(GetDpiForWindow(hwnd_));
  HFONT font = CreateFontW(-LONG(14 * s + 0.5), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // Centred, broken into lines where the window is too narrow for one.
  RECT text = client;
  InflateRect(&text, -LONG(12 * s), 0);
  RECT need = text;
  DrawTextW(dc, line->c_str(), int(line->size()), &need, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
  OffsetRect(&text, 0, ((client.bottom - client.top) - (need.bottom - need.top)) / 2);
  DrawTextW(dc, line->c_str(), int(line->size()), &text, DT_CENTER | DT_WORDBREAK);
  SelectObject(dc, old);
  DeleteObject(font);
  EndPaint(hwnd_, &ps);
}

LRESULT W32Window::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // Never destroyed from outside: a close that is not cancelled hides the window.
      if (!shell_.tell(*this, WindowEvent::CloseRequested)) ShowWindow(hwnd_, SW_HIDE);
      return 0;
    case WM_ACTIVATE: {
      if (LOWORD(wp) != WA_INACTIVE) {
        shell_.tell(*this, WindowEvent::Focused);
      } else {
        // Lost to another window only: not while hiding, and not to a window of its own
        // (the page's view and anything it opens are children or owned windows of this
        // one, even in the runtime's processes).
        const HWND other = reinterpret_cast<HWND>(lp);
        const bool own = other && (other == hwnd_ || IsChild(hwnd_, other) ||
                                   GetAncestor(other, GA_ROOTOWNER) == hwnd_);
        if (IsWindowVisible(hwnd_) && !own) shell_.tell(*this, WindowEvent::FocusLost);
      }
      // The system's own handling gives an activated window the keyboard focus.
      return DefWindowProcW(hwnd_, msg, wp, lp);
    }
    case WM_SETFOCUS:
      // The keyboard focus goes on into the page, before the first key.
      if (page_) page_->take_focus();
      return 0;
    case WM_SHOWWINDOW:
      if (page_ && wp)
        page_->shown();
      else if (page_)
        page_->hidden();
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_SIZE:
      if (page_) page_->resized();
      return 0;
    case WM_ERASEBKGND:
      // WM_PAINT paints all of it.
      return 1;
    case WM_GETMINMAXINFO:
      if (config_.min_size) {
        const double s = dpi_scale(GetDpiForWindow(hwnd_));
        const SIZE min = outer_size(LONG(config_.min_size->width * s + 0.5),
                                    LONG(config_.min_size->height * s + 0.5));
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {min.cx, min.cy};
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (page_) page_->scale_changed();
      return 0;
    }
    case WM_PAINT:
      paint();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

Status Win32Shell::open() {
  // Positions and sizes in physical pixels on every monitor; the manifest asks for the
  // same, this covers a run without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                        GetSystemMetrics(SM_CXSMICON),
                                        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!icon_)
    lg()->warn("{}; the tray shows the system's icon", last_error("no program icon").text);
  HICON big = static_cast<HICON>(
      LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance_;
  wc.hIcon = big;
  wc.hIconSm = icon_;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc)) return last_error("cannot register the window class");
  WNDCLASSEXW host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = host_proc;
  host.hInstance = instance_;
  host.lpszClassName = kHostClass;
  if (!RegisterClassExW(&host)) return last_error("cannot register the window class");
  // A hidden top-level window (not a message-only one: the taskbar's "TaskbarCreated"
  // reaches top-level windows only) for the tray's messages and posted tasks.
  host_ = CreateWindowExW(0, kHostClass, L"tunedock", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                          instance_, this);
  if (!host_) return last_error("cannot create the shell's window");
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

  // The runtime's objects live in this thread's single-threaded apartment, and its
  // completions and events come through this thread's message loop.
  if (const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      FAILED(hr))
    lg()->error(
        "the main thread cannot enter a single-threaded apartment (0x{:08X}); the "
        "windows' pages cannot be made",
        std::uint32_t(hr));
  web_views_ = std::make_unique<WebViews>();
  for (const auto& config : window_configs()) {
    auto w = std::make_unique<W32Window>(*this, config);
    if (auto st = w->create(instance_, *web_views_); !st) return st;
    windows_.emplace(config.label, std::move(w));
  }
  // Both pages load now, hidden: the mixer's reports its height before its first show.
  for (auto& [_, w] : windows_) w->page().start();
  return {};
}

LRESULT Win32Shell::on_host_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kTaskMessage:
      run_tasks();
      return 0;
    case kExitMessage:
      PostQuitMessage(0);
      return 0;
    case kTrayMessage:
      on_tray(wp, lp);
      return 0;
    case WM_TIMER:
      if (wp == kTrayRetryTimer && (tray_added_ || !tray_wanted_ || add_tray()))
        KillTimer(hwnd, kTrayRetryTimer);
      return 0;
    case WM_CLOSE:
      // Asking the program to close is the stop watcher's; this window stays.
      return 0;
    default:
      if (msg == taskbar_created_ && taskbar_created_ && tray_wanted_) {
        // A (re)started taskbar: it has lost the icon, or never had it.
        tray_added_ = false;
        if (add_tray()) KillTimer(hwnd, kTrayRetryTimer);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void Win32Shell::run_tasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lk(mu_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // One failing task does not take the loop down.
    try {
      task();
    } catch (const std::exception& e) {
      lg()->error("a task on the main thread failed: {}", e.what());
    } catch (...) {
      lg()->error("a task on the main thread failed");
    }
  }
}

int Win32Shell::run() {
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      lg()->error("{}", last_error("the message loop failed").text);
      std::lock_guard lk(mu_);
      if (!exit_code_) exit_code_ = 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::lock_guard lk(mu_);
  return exit_code_.value_or(0);
}

Expected<std::vector<Monitor>> Win32Shell::monitors() {
  std::vector<Monitor> out;
  const auto each = [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(m, &info)) return TRUE;
    UINT dx = 96, dy = 96;
    if (FAILED(GetDpiForMonitor(m, MDT_EFFECTIVE_DPI, &dx, &dy))) dx = 96;
    reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
        {to_rect(info.rcMonitor), to_rect(info.rcWork), dpi_scale(dx)});
    return TRUE;
  };
  if (!EnumDisplayMonitors(nullptr, nullptr, each, reinterpret_cast<LPARAM>(&out)))
    return last_error("cannot list the monitors");
  return out;
}

std::optional<Monitor> Win32Shell::primary_monitor() {
  HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  if (!m) return std::nullopt;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(m, &info)) return std::nullopt;
  UINT dx = 96, dy = 96;
  if (FAILED(GetDpiForMonitor(m, MDT_EFFECTIVE_DPI, &dx, &dy))) dx = 96;
  return Monitor{to_rect(info.rcMonitor), to_rect(info.rcWork), dpi_scale(dx)};
}

Expected<std::shared_ptr<CheckItem>> Win32Shell::build_tray(const TrayConfig& config,
                                                            const std::string& check_id,
                                                            TrayHandlers handlers) {
  if (menu_) return Error{"tray icon " + config.id + " already exists"};
  std::optional<UINT> check_command;
  HMENU menu = CreatePopupMenu();
  if (!menu) return last_error("cannot make the tray menu");
  for (std::size_t i = 0; i < config.menu.size(); ++i) {
    const auto& item = config.menu[i];
    const UINT command = kFirstMenuCommand + UINT(i);
    if (item.kind == MenuItem::Kind::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = wide(item.text);
    UINT flags = MF_STRING;
    if (item.kind == MenuItem::Kind::Check && item.checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, command, text.c_str());
    if (item.kind == MenuItem::Kind::Check && item.id == check_id) check_command = command;
  }
  if (!check_command) {
    DestroyMenu(menu);
    return Error{"the tray menu has no check item " + check_id};
  }
  menu_ = menu;
  items_ = config.menu;
  check_id_ = check_id;
  tray_handlers_ = std::move(handlers);
  tooltip_ = wide(config.tooltip);
  tray_wanted_ = true;
  if (!add_tray()) {
    lg()->warn(
        "there is no notification area to show the icon in yet; it is tried again every {} s "
        "and when the taskbar starts",
        kTrayRetryMs / 1000);
    SetTimer(host_, kTrayRetryTimer, kTrayRetryMs, nullptr);
  }
  return std::shared_ptr<CheckItem>(std::make_shared<W32CheckItem>(menu_, *check_command));
}

bool Win32Shell::add_tray() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = host_;
  nid.uID = kTrayIconId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = icon_ ? icon_ : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  lstrcpynW(nid.szTip, tooltip_.c_str(), int(std::size(nid.szTip)));
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
  tray_added_ = true;
  // Version 4: the event in the low word of lParam, the anchor point in wParam.
  nid.uVersion = NOTIFYICON_VERSION_4;
  if (!Shell_NotifyIconW(NIM_SETVERSION, &nid))
    lg()->warn("the notification area does not take the icon's version 4");
  return true;
}

void Win32Shell::remove_tray() {
  if (!tray_added_) return;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = host_;
  nid.uID = kTrayIconId;
  Shell_NotifyIconW(NIM_DELETE, &nid);
  tray_added_ = false;
}

TrayRect Win32Shell::icon_rect(POINT anchor) const {
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof id;
  id.hWnd = host_;
  id.uID = kTrayIconId;
  RECT r{};
  if (SUCCEEDED(Shell_NotifyIconGetRect(&id, &r)))
    return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top),
            false};
  // The system cannot tell (Wine answers E_NOTIMPL): one pixel where the click was.
  return {double(anchor.x), double(anchor.y), 1, 1, false};
}

void Win32Shell::on_tray(WPARAM wp, LPARAM lp) {
  const UINT event = LOWORD(lp);
  const POINT anchor{short(LOWORD(wp)), short(HIWORD(wp))};
  if (event == WM_CONTEXTMENU) {
    show_menu(anchor);
    return;
  }
  std::optional<TrayEvent> te;
  const auto click = [&](TrayEvent::Kind kind, MouseButton button, ButtonState state) {
    te = TrayEvent{kind, button, state, {}};
  };
  switch (event) {
    case WM_LBUTTONDOWN:
      click(TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Down);
      break;
    case WM_LBUTTONUP:
      left_up_seen_ = true;
      click(TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up);
      break;
    case WM_RBUTTONDOWN:
      click(TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Down);
      break;
    case WM_RBUTTONUP:
      click(TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Up);
      break;
    case WM_MBUTTONDOWN:
      click(TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Down);
      break;
    case WM_MBUTTONUP:
      click(TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Up);
      break;
    case WM_LBUTTONDBLCLK:
      click(TrayEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Down);
      break;
    case WM_MOUSEMOVE:
      click(TrayEvent::Kind::Move, MouseButton::Left, ButtonState::Up);
      break;
    case NIN_SELECT:
      // After a mouse click the button messages above already told it; otherwise the icon
      // was chosen with the keyboard.
      if (std::exchange(left_up_seen_, false)) return;
      [[fallthrough]];
    case NIN_KEYSELECT:
      // The keyboard's Enter or Space on the icon: as a left click.
      click(TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up);
      break;
    default:
      return;
  }
  te->rect = icon_rect(anchor);
  if (tray_handlers_.on_icon) tray_handlers_.on_icon(*te);
}

void Win32Shell::show_menu(POINT at) {
  if (!menu_) return;
  // The menu closes when the user clicks elsewhere only if its owner is in front.
  SetForegroundWindow(host_);
  const UINT flags = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY |
                     (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const UINT command = UINT(TrackPopupMenuEx(menu_, flags, at.x, at.y, host_, nullptr));
  PostMessageW(host_, WM_NULL, 0, 0);
  if (command < kFirstMenuCommand || command - kFirstMenuCommand >= items_.size()) return;
  const auto& item = items_[command - kFirstMenuCommand];
  if (item.kind == MenuItem::Kind::Check) {
    // As a menu does: the mark flips first, then the program hears of the pick.
    const UINT state = GetMenuState(menu_, command, MF_BYCOMMAND);
    CheckMenuItem(menu_, command,
                  MF_BYCOMMAND | ((state & MF_CHECKED) ? MF_UNCHECKED : MF_CHECKED));
  }
  if (tray_handlers_.on_menu) tray_handlers_.on_menu(item.id);
}

OpenedShell open_win32_shell(const ShellOptions&) {
  auto shell = std::make_unique<Win32Shell>();
  if (auto st = shell->open(); !st) return Error{"the Windows shell cannot start: " + st.error()};
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace tunedock::shell::win32
