#pragma once
// The pool on which commands do their waiting (engine replies, audio calls), so that
// neither the main thread nor any caller blocks.

#include <cstddef>
#include <functional>
#include <memory>

namespace tunedock::app {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads = 8);
  // Waits for the jobs already posted.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a pool thread; an exception escaping it is logged and dropped.
  void post(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunedock::app
