#pragma once
// Runs each asynchronous simulated call on a thread of its own, as the system completes
// its asynchronous operations on threads of its own: a call held by a hang switch then
// holds nobody but itself. Finished threads are joined as new calls start; close() joins
// the rest (the desktop must have been shut down first, so that hung calls return).

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tunedock::platform::sim {

class CallThreads {
 public:
  CallThreads() = default;
  ~CallThreads();
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

  enum class Start { Started, Closed, NoThread };
  // Starts `work` on a new thread; otherwise `work` is not run and the answer says why.
  Start run(std::function<void()> work);
  // Refuses new work and waits for every started call to end.
  void close();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under mu_
  };
  std::mutex mu_;
  std::list<Running> running_;
  bool closed_ = false;
};

}  // namespace tunedock::platform::sim
