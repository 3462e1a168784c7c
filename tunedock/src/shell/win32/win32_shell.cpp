/*
 * Starts the Windows shell on the calling thread and runs its message loop. open registers the two
 * window classes and makes the hidden host window with this shell in its creation data. It then
 * enters a single-threaded apartment, creates every configured window and starts its page, and it
 * must succeed before run. Other threads reach the main thread through post and exit, which queue
 * under mu_ and post kTaskMessage or kExitMessage; host_proc hands those messages, the tray's
 * callbacks, the retry timer and the taskbar's restart to on_host_message.
 */
#include "shell/win32/win32_shell.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellscalingapi.h>

#include "shell/win32/win32_shell_impl.hpp"

namespace tunedock::shell::win32 {

// The shell pointer given to CreateWindowExW is stored at WM_NCCREATE. Messages that arrive before
// it, and any exception from the handler, go to DefWindowProcW, since nothing may be thrown back
// into the system's code.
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

Status Win32Shell::open() {
  // Positions and sizes in physical pixels on every monitor; the manifest asks for the
  // same, this covers a run without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  icon_.reset(static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXSMICON),
                                            GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
  if (!icon_)
    lg()->warn("{}; the tray shows the system's icon", last_error("no program icon").text);
  large_icon_.reset(static_cast<HICON>(
      LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance_;
  wc.hIcon = large_icon_.get();
  wc.hIconSm = icon_.get();
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  // The shell's windows use window_proc and the hidden window uses host_proc; if either
  // registration fails, open stops before any window exists.
  if (!RegisterClassExW(&wc)) return last_error("cannot register the window class");
  WNDCLASSEXW host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = host_proc;
  host.hInstance = instance_;
  host.lpszClassName = kHostClass;
  if (!RegisterClassExW(&host)) return last_error("cannot register the window class");
  // A hidden top-level window (not a message-only one: the taskbar's "TaskbarCreated"
  // reaches top-level windows only) for the tray's messages and posted tasks.
  host_.reset(CreateWindowExW(0, kHostClass, L"tunedock", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                              nullptr, instance_, this));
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
    // The first window that cannot be created ends open with its status; the windows already made
    // stay in windows_ and are destroyed with the shell.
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
    // The timer stops once the icon is in, is no longer wanted, or is added by this attempt;
    // otherwise it fires again every kTrayRetryMs.
    case WM_TIMER:
      if (wp == kTrayRetryTimer && (tray_added_ || !tray_wanted_ || add_tray()))
        KillTimer(hwnd, kTrayRetryTimer);
      return 0;
    case WM_CLOSE:
      // Asking the program to close is the stop watcher's; this window stays.
      return 0;
    default:
      // The non-zero check keeps a failed registration, which left taskbar_created_ at 0, from
      // matching message 0.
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
  // One task at a time is taken under the lock and run outside it, so a task may post more tasks
  // without deadlocking on mu_. Those tasks run in this same call, and the kTaskMessage each of
  // them posted later finds the queue empty.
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
    // GetMessageW gives 0 for WM_QUIT, which kExitMessage posts, and -1 on failure. The first exit
    // code set wins: a failure after exit() keeps that code, and a failure before it sets 1.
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
  // EnumDisplayMonitors calls this for each monitor, with the address of out as data. A monitor
  // without info is skipped, and a failed DPI query counts as 96, a scale of 1.0 (144 would give
  // 1.5).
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
  // The primary monitor is the one whose top-left corner is the screen origin; if no monitor is
  // there, nothing is returned.
  HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  if (!m) return std::nullopt;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(m, &info)) return std::nullopt;
  UINT dx = 96, dy = 96;
  if (FAILED(GetDpiForMonitor(m, MDT_EFFECTIVE_DPI, &dx, &dy))) dx = 96;
  return Monitor{to_rect(info.rcMonitor), to_rect(info.rcWork), dpi_scale(dx)};
}

// The options are not used. A shell that fails to open is destroyed here, and its error is
// prefixed.
OpenedShell open_win32_shell(const ShellOptions&) {
  auto shell = std::make_unique<Win32Shell>();
  if (auto st = shell->open(); !st) return Error{"the Windows shell cannot start: " + st.error()};
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace tunedock::shell::win32
