#pragma once
// The engine's audio calls and name look-ups run on a thread of their own. The audio
// sessions give no promise that a listing ever returns, and the engine thread must go on
// serving keys and requests: it waits for a job a bounded time only. While a job has not
// returned the worker takes no other, so one hung call costs one bounded wait, and later
// asks fail at once until it returns.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/platform_wait.hpp"
#include "velmora/expected.hpp"
#include "velmora/handoff.hpp"

namespace tunedock::engine {

// How long the engine waits for one audio call (a listing, a volume or mute change).
inline constexpr std::chrono::milliseconds kAudioCallLimit{2000};

class AudioWorker {
 public:
  AudioWorker();
  // Joins the thread once its job has returned; a job still hung after a short wait is
  // left to end on its own (a platform call cannot be cancelled).
  ~AudioWorker();
  AudioWorker(const AudioWorker&) = delete;
  AudioWorker& operator=(const AudioWorker&) = delete;

  // Starts `job` on the worker; nullopt when an earlier job has not returned yet.
  template <class T>
  std::optional<velmora::Future<T>> start(std::function<T()> job) {
    auto [done, result] = velmora::promise<T>();
    auto value = std::make_shared<std::optional<T>>();
    // The answer is given once the worker is free again, so that whoever it wakes can
    // start the next job at once.
    if (!post([job = std::move(job), value] { value->emplace(job()); },
              [done = std::move(done), value] {
                if (*value) done.set(std::move(**value));
              }))
      return std::nullopt;
    return std::move(result);
  }

  // Runs `job` on the worker and waits up to `limit` for its answer; the error is the
  // job's own, or tells that the worker was still busy or that the limit passed (a late
  // answer is dropped).
  template <class T>
  velmora::Expected<T> run(std::function<velmora::Expected<T>()> job,
                           std::chrono::milliseconds limit) {
    auto result = start<velmora::Expected<T>>(std::move(job));
    if (!result) return velmora::make_error(busy_text());
    auto value = result->wait_for(limit);
    if (!value) return velmora::make_error(no_answer_text("the audio sessions", limit));
    return std::move(*value);
  }

  // True while a job is under way.
  bool busy() const;

  static std::string busy_text() { return "the audio sessions have not answered an earlier call"; }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::function<void()> job;
    std::function<void()> answer;  // run once the job has returned and the worker is free
    bool busy = false;
    bool stop = false;
  };
  bool post(std::function<void()> job, std::function<void()> answer);
  static void serve(const std::shared_ptr<State>& st);

  std::shared_ptr<State> st_ = std::make_shared<State>();
  std::thread thread_;
};

}  // namespace tunedock::engine
