// The system's requests to end the program on Windows: the console's control events
// (Ctrl+C, Ctrl+Break, the console closing, the user logging off, shutdown) and, for a
// program without a console, the messages a hidden top-level window of our own receives:
// WM_CLOSE (what `taskkill` without /f sends) and the end of the session.

#include "platform/stop_requests.hpp"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows/win_util.hpp"
#include "velmora/log.hpp"
#include "velmora/thread_name.hpp"

namespace tunedock::platform {

namespace {

constexpr UINT kConsoleEvent = WM_APP + 1;  // wParam: the console's control event
constexpr UINT kEndWatch = WM_APP + 2;
constexpr wchar_t kClassName[] = L"VelmoraStopRequests";

class WinStopRequests;
// The console's handler runs on a thread of the system's own, without a context.
std::atomic<WinStopRequests*> g_requests{nullptr};

const char* console_event_name(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "the console closing";
    case CTRL_LOGOFF_EVENT:
      return "the user logging off";
    default:
      return "shutdown";
  }
}

class WinStopRequests final : public StopRequests {
 public:
  WinStopRequests() {
    g_requests.store(this);
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }

  ~WinStopRequests() override {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    g_requests.store(nullptr);
    if (thread_.joinable()) {
      {
        std::lock_guard lk(mu_);
        if (window_) PostMessageW(window_, kEndWatch, 0, 0);
      }
      thread_.join();
    }
  }

  void watch(std::function<void(const std::string&)> on_stop) override {
    on_stop_ = std::move(on_stop);
    thread_ = std::thread([this] {
      velmora::set_thread_name("stop-requests");
      run();
    });
    // The window exists before the program says it has started: a request that comes
    // from then on finds it. (Under Wine making the first window of a prefix can take
    // seconds, while its desktop starts.)
    std::unique_lock lk(mu_);
    ready_.wait(lk, [&] { return window_ready_; });
  }

 private:
  static BOOL WINAPI on_console_event(DWORD event) {
    WinStopRequests* self = g_requests.load();
    if (!self) return FALSE;
    std::lock_guard lk(self->mu_);
    if (!self->window_) return FALSE;
    PostMessageW(self->window_, kConsoleEvent, event, 0);
    // Taken: the program ends in its own time (for the console closing, the system still
    // ends it a few seconds later).
    return TRUE;
  }

  static LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<WinStopRequests*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    switch (msg) {
      case WM_CLOSE:
        if (self) self->stop("WM_CLOSE");
        return 0;  // the window stays until the watch ends
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        if (self && wp) self->stop("the end of the session");
        return 0;
      case kConsoleEvent:
        if (self) self->stop(console_event_name(static_cast<DWORD>(wp)));
        return 0;
      case kEndWatch:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(h, msg, wp, lp);
    }
  }

  void stop(const char* what) {
    if (stopped_.exchange(true)) return;
    if (on_stop_) on_stop_(what);
  }

  void run() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = module;
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    // A top-level window (not a message-only one), never shown: taskkill and the session's
    // end reach top-level windows only.
    win::UniqueWindow h(CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                        nullptr, module, nullptr));
    if (h)
      SetWindowLongPtrW(h.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    else
      velmora::log::target("tunedock_lib")
          ->warn("no window for the system's requests to close the program: {}",
                 win::last_error().text());
    {
      std::lock_guard lk(mu_);
      window_ = h.get();
      window_ready_ = true;
    }
    ready_.notify_all();
    if (!h) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    {
      std::lock_guard lk(mu_);
      window_ = nullptr;
    }
    // The window goes before its class.
    h.reset();
    UnregisterClassW(kClassName, module);
  }

  std::function<void(const std::string&)> on_stop_;
  std::atomic<bool> stopped_{false};
  std::mutex mu_;
  std::condition_variable ready_;
  HWND window_ = nullptr;
  bool window_ready_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<StopRequests> StopRequests::claim() {
  return std::make_unique<WinStopRequests>();
}

}  // namespace tunedock::platform
