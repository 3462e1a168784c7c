#include "platform/sim/call_threads.hpp"

#include <exception>
#include <system_error>

#include "velmora/log.hpp"

namespace tunedock::platform::sim {

namespace {

// Enough for the calls a tap or a listing makes at once; more stay only while busy.
constexpr std::size_t kKeptIdle = 4;

}  // namespace

CallThreads::~CallThreads() {
  close();
}

CallThreads::Start CallThreads::run(std::function<void()> work) {
  std::list<Worker> finished;
  Start started = Start::Started;
  {
    std::lock_guard lk(mu_);
    if (closed_) return Start::Closed;
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
    work_.push_back(std::move(work));
    if (work_.size() <= idle_) {
      has_work_.notify_one();
    } else {
      try {
        Worker& w = workers_.emplace_back();
        try {
          w.thread = std::thread([this, &w] { serve(w); });
        } catch (...) {
          workers_.pop_back();
          throw;
        }
      } catch (const std::system_error& e) {
        velmora::log::target("tunedock_lib::platform::sim")
            ->error("no thread for a simulated call: {}", e.what());
        work_.pop_back();
        started = Start::NoThread;
      }
    }
  }
  // These have marked themselves done and take no lock again: joining cannot wait long.
  for (auto& w : finished) w.thread.join();
  return started;
}

void CallThreads::serve(Worker& self) {
  std::unique_lock lk(mu_);
  for (;;) {
    if (work_.empty()) {
      // Work that is queued always has a thread that will take it, so a closed pool ends
      // only once nothing is left to run.
      if (closed_ || idle_ >= kKeptIdle) break;
      ++idle_;
      has_work_.wait(lk, [&] { return closed_ || !work_.empty(); });
      --idle_;
      continue;
    }
    auto work = std::move(work_.front());
    work_.pop_front();
    lk.unlock();
    try {
      work();
    } catch (const std::exception& e) {
      velmora::log::target("tunedock_lib::platform::sim")
          ->error("simulated call failed: {}", e.what());
    }
    work = nullptr;  // what the call holds goes before the thread is seen as free
    lk.lock();
  }
  self.done = true;
}

void CallThreads::close() {
  std::list<Worker> all;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    has_work_.notify_all();
    all.swap(workers_);
  }
  for (auto& w : all)
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace tunedock::platform::sim
