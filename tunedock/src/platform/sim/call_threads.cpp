#include "platform/sim/call_threads.hpp"

#include <exception>

#include "velmora/log.hpp"

namespace tunedock::platform::sim {

CallThreads::~CallThreads() {
  close();
}

bool CallThreads::run(std::function<void()> work) {
  std::list<Running> finished;
  {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    for (auto it = running_.begin(); it != running_.end();) {
      auto next = std::next(it);
      if (*it->done) finished.splice(finished.end(), running_, it);
      it = next;
    }
    auto done = std::make_shared<bool>(false);
    running_.push_back(Running{std::thread([this, done, work = std::move(work)] {
                                 try {
                                   work();
                                 } catch (const std::exception& e) {
                                   velmora::log::target("tunedock_lib::platform::sim")
                                       ->error("simulated call failed: {}", e.what());
                                 }
                                 std::lock_guard lk(mu_);
                                 *done = true;
                               }),
                               done});
  }
  // These have marked themselves done and take no lock again: joining cannot wait long.
  for (auto& r : finished) r.thread.join();
  return true;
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
