#include "platform/sim/call_threads.hpp"

#include <exception>
#include <system_error>

#include "velmora/log.hpp"

namespace tunedock::platform::sim {

CallThreads::~CallThreads() {
  close();
}

CallThreads::Start CallThreads::run(std::function<void()> work) {
  std::list<Running> finished;
  Start started = Start::Started;
  {
    std::lock_guard lk(mu_);
    if (closed_) return Start::Closed;
    for (auto it = running_.begin(); it != running_.end();) {
      auto next = std::next(it);
      if (*it->done) finished.splice(finished.end(), running_, it);
      it = next;
    }
    auto done = std::make_shared<bool>(false);
    try {
      std::thread t([this, done, work = std::move(work)] {
        try {
          work();
        } catch (const std::exception& e) {
          velmora::log::target("tunedock_lib::platform::sim")
              ->error("simulated call failed: {}", e.what());
        }
        std::lock_guard lk(mu_);
        *done = true;
      });
      running_.push_back(Running{std::move(t), done});
    } catch (const std::system_error& e) {
      velmora::log::target("tunedock_lib::platform::sim")
          ->error("no thread for a simulated call: {}", e.what());
      started = Start::NoThread;
    }
  }
  // These have marked themselves done and take no lock again: joining cannot wait long.
  for (auto& r : finished) r.thread.join();
  return started;
}

void CallThreads::close() {
  std::list<Running> all;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    all.swap(running_);
  }
  for (auto& r : all)
    if (r.thread.joinable()) r.thread.join();
}

}  // namespace tunedock::platform::sim
