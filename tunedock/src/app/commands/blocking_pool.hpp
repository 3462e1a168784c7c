#pragma once
// The pool on which commands do their waiting (engine replies, audio calls), so that
// neither the main thread nor any caller blocks.

#include <cstddef>
#include <functional>
#include <memory>

namespace tunedock::app {

// Which threads a job runs on. The waits for the engine are bounded; a call into the
// audio facility is not and may hang with Core Audio. Each has threads of its own, so
// hung audio calls cannot keep the engine's commands from answering within their wait.
enum class Lane { EngineWaits, Audio };

class BlockingPool {
 public:
  // `threads` for each lane.
  explicit BlockingPool(std::size_t threads = 8);
  // Waits for the jobs already posted.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a thread of `lane`; an exception escaping it is logged and dropped.
  void post(std::function<void()> job, Lane lane = Lane::EngineWaits);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunedock::app
