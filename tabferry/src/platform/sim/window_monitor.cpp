// The window monitor over the fake desktop: once installed, its own thread hands the
// desktop file's queued events to the handler in order, each once, picking up events a
// test appends while the bridge runs. TABFERRY_SIM_WINDOW_MONITOR=fail, or "monitor":
// "fail" in the desktop file, makes the installation fail.

#include "platform/window_monitor.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/sim/sim_desktop.hpp"

namespace tabferry {

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(20);

class SimMonitor final : public WindowMonitor {
 public:
  SimMonitor(std::uint32_t first, std::uint32_t last, WinEventHandler handler)
      : first_(first), last_(last), handler_(std::move(handler)), thread_([this] { run(); }) {}

  ~SimMonitor() override {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::size_t delivered = 0;
    std::unique_lock lk(mu_);
    while (!stop_) {
      lk.unlock();
      delivered = deliver_from(delivered);
      lk.lock();
      cv_.wait_for(lk, kPollEvery, [this] { return stop_; });
    }
  }

  std::size_t deliver_from(std::size_t delivered) {
    auto d = sim::load_sim_desktop();
    if (!d) return delivered;
    for (; delivered < d->events.size(); ++delivered) {
      const auto& e = d->events[delivered];
      // The system hook only reports the requested range; unclassified events pass.
      if (e.named && (e.code < first_ || e.code > last_)) continue;
      try {
        handler_(e);
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "window event handler failed: %s\n", ex.what());
      }
    }
    return delivered;
  }

  std::uint32_t first_, last_;
  WinEventHandler handler_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once everything it uses is built
};

}  // namespace

velmora::Expected<std::unique_ptr<WindowMonitor>> install_window_monitor(std::uint32_t first,
                                                                         std::uint32_t last,
                                                                         WinEventHandler handler) {
  const char* sw = std::getenv("TABFERRY_SIM_WINDOW_MONITOR");
  bool fail = sw && std::string_view(sw) == "fail";
  if (auto d = sim::load_sim_desktop(); d && d->monitor_fails) fail = true;
  if (fail) return velmora::Error{"installing the window event hook failed (simulated)"};
  return std::unique_ptr<WindowMonitor>(
      std::make_unique<SimMonitor>(first, last, std::move(handler)));
}

}  // namespace tabferry
