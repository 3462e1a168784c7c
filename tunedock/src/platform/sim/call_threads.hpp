#pragma once
// Runs each asynchronous simulated call on a thread of the desktop's own, as the system
// completes its asynchronous operations on threads of its own: a call held by a hang
// switch then holds nobody but itself. The threads are kept for the next calls rather
// than started per call, so that a call's cost in the tests is the engine's and not the
// test desktop's; a call that finds every thread busy (hung calls among them) gets a new
// one, so no call waits behind another. Threads beyond a few idle ones end; close() waits
// for the rest (the desktop must have been shut down first, so that hung calls return).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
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
  // Starts `work` on an idle thread or a new one; otherwise `work` is not run and the
  // answer says why.
  Start run(std::function<void()> work);
  // Refuses new work and waits for every started call to end.
  void close();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // written under mu_, the thread's last act
  };
  void serve(Worker& self);

  std::mutex mu_;
  std::condition_variable has_work_;
  std::deque<std::function<void()>> work_;
  std::list<Worker> workers_;
  std::size_t idle_ = 0;  // workers waiting for work that none has claimed yet
  bool closed_ = false;
};

}  // namespace tunedock::platform::sim
