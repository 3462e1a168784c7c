// The window monitor over the fake desktop: once installed, its own thread hands the
// desktop file's queued events to the handler in order, each once, picking up events a
// test appends while the bridge runs. It sleeps until the file's folder reports a change
// (inotify), so an idle bridge costs nothing. TABFERRY_SIM_WINDOW_MONITOR=fail, or "monitor":
// "fail" in the desktop file, makes the installation fail.

#include "platform/window_monitor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/sim/sim_desktop.hpp"

namespace tabferry {

namespace {

// Only when the desktop file's folder cannot be watched.
constexpr auto kPollEvery = std::chrono::milliseconds(20);

class SimMonitor final : public WindowMonitor {
 public:
  SimMonitor(std::uint32_t first, std::uint32_t last, WinEventHandler handler)
      : first_(first),
        last_(last),
        handler_(std::move(handler)),
        stop_fd_(::eventfd(0, EFD_CLOEXEC)),
        thread_([this] { run(); }) {}

  ~SimMonitor() override {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (stop_fd_ >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
    }
    thread_.join();
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

 private:
  void run() {
    const char* path = std::getenv("TABFERRY_SIM_DESKTOP");
    if (stop_fd_ >= 0 && (!path || !*path)) {
      // No desktop file: no event will ever come.
      wait_readable(stop_fd_, -1);
      return;
    }
    // Watching first, so that nothing written meanwhile goes unseen.
    const int watch = stop_fd_ >= 0 ? watch_folder_of(path) : -1;
    std::size_t delivered = deliver_from(0);
    if (watch < 0) {
      poll_every(delivered);
      return;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    alignas(inotify_event) char buf[4096];
    for (;;) {
      pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {watch, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) break;
      const ssize_t n = ::read(watch, buf, sizeof buf);
      if (n <= 0) continue;
      bool ours = false;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        if (ev->len > 0 && name == ev->name) ours = true;
        if (ev->mask & IN_Q_OVERFLOW) ours = true;
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
      if (ours) delivered = deliver_from(delivered);
    }
    ::close(watch);
  }

  // An inotify descriptor watching the file's folder for writes and replacements.
  static int watch_folder_of(const char* path) {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return -1;
    auto folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::inotify_add_watch(fd, folder.c_str(),
                            IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static void wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) < 0 && errno == EINTR) {
    }
  }

  void poll_every(std::size_t delivered) {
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
  int stop_fd_;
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
