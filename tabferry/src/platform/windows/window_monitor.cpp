// The window monitor through SetWinEventHook: an out-of-context hook, so the events of
// every other process arrive as messages on the thread that installed it, which runs a
// message loop of its own until the monitor is destroyed.

#include "platform/window_monitor.hpp"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <future>
#include <thread>

#include "platform/windows/error_description.hpp"

namespace tabferry {

namespace {

// The documented ranges of the system's and the accessibility objects' events.
bool is_named_event(DWORD code) {
  return (code >= 0x0001 && code <= 0x00FF) || (code >= 0x8000 && code <= 0x80FF);
}

std::string hex(DWORD code) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%lX", static_cast<unsigned long>(code));
  return buf;
}

class HookMonitor final : public WindowMonitor {
 public:
  HookMonitor(std::uint32_t first, std::uint32_t last, WinEventHandler handler)
      : first_(first), last_(last), handler_(std::move(handler)) {}

  ~HookMonitor() override {
    if (!thread_.joinable()) return;
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

  // Starts the hook's thread and waits until the hook is installed or refused.
  velmora::Status start() {
    std::promise<velmora::Status> ready;
    auto installed = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    auto st = installed.get();
    if (!st) thread_.join();
    return st;
  }

 private:
  void run(std::promise<velmora::Status>& ready) {
    current_ = this;
    // The queue must exist before the destructor can post WM_QUIT to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HWINEVENTHOOK hook = SetWinEventHook(first_, last_, nullptr, &HookMonitor::on_event, 0, 0,
                                         WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    if (!hook) {
      const DWORD code = GetLastError();
      ready.set_value(velmora::Error{"installing the window event hook failed: " +
                                     win::error_description(code)});
      return;
    }
    thread_id_ = GetCurrentThreadId();
    ready.set_value(velmora::Status::success());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    UnhookWinEvent(hook);
  }

  static void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object_id,
                                LONG child_id, DWORD thread, DWORD time) {
    auto* self = current_;
    if (!self) return;
    WinEvent e;
    e.named = is_named_event(event);
    e.code = event;
    e.hwnd = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwnd));
    e.object_id = object_id;
    e.child_id = child_id;
    e.thread_id = thread;
    e.time_ms = time;
    if (!e.named) e.description = "event " + hex(event);
    // Nothing may unwind through the system's callback.
    try {
      self->handler_(e);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "window event handler failed: %s\n", ex.what());
    }
  }

  static thread_local HookMonitor* current_;

  std::uint32_t first_, last_;
  WinEventHandler handler_;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

thread_local HookMonitor* HookMonitor::current_ = nullptr;

}  // namespace

velmora::Expected<std::unique_ptr<WindowMonitor>> install_window_monitor(std::uint32_t first,
                                                                         std::uint32_t last,
                                                                         WinEventHandler handler) {
  auto m = std::make_unique<HookMonitor>(first, last, std::move(handler));
  if (auto st = m->start(); !st) return velmora::Error{st.error()};
  return std::unique_ptr<WindowMonitor>(std::move(m));
}

}  // namespace tabferry
