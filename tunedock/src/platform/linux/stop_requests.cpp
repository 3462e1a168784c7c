#include "platform/stop_requests.hpp"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "velmora/thread_name.hpp"

namespace tunedock::platform {

namespace {

// SIGTERM and SIGINT, blocked in every thread and taken by sigwait on the watcher; SIGUSR2
// is our own wake-up for a watch that ends without a request.
class SignalStopRequests final : public StopRequests {
 public:
  SignalStopRequests() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    // `tunedock | head` must not end the program when head does: the write fails, the
    // log says so on standard error, and the log file keeps every line.
    std::signal(SIGPIPE, SIG_IGN);
  }

  ~SignalStopRequests() override {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
  }

  void watch(std::function<void(const std::string&)> on_stop) override {
    thread_ = std::thread([this, on_stop = std::move(on_stop)] {
      velmora::set_thread_name("signals");
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) return;
        if (sig == SIGUSR2) {
          // Only our own wake-up ends the watch: one sent from outside must not leave
          // SIGTERM and SIGINT blocked with no one left to take them.
          if (stopping_.load()) return;
          continue;
        }
        on_stop("signal " + std::to_string(sig));
        return;
      }
    });
  }

 private:
  sigset_t set_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<StopRequests> StopRequests::claim() {
  return std::make_unique<SignalStopRequests>();
}

}  // namespace tunedock::platform
