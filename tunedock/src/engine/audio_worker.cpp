#include "engine/audio_worker.hpp"

#include <exception>

#include "engine/engine_log.hpp"
#include "velmora/thread_name.hpp"

namespace tunedock::engine {

namespace {

// How long the engine's end waits for a job under way before leaving it to itself.
constexpr std::chrono::seconds kStopWait{3};

}  // namespace

AudioWorker::AudioWorker() : thread_([st = st_] { serve(st); }) {}

AudioWorker::~AudioWorker() {
  bool idle = false;
  {
    std::unique_lock lk(st_->mu);
    st_->stop = true;
    st_->cv.notify_all();
    idle = st_->cv.wait_for(lk, kStopWait, [&] { return !st_->busy; });
  }
  if (idle) {
    thread_.join();
  } else {
    // The thread holds the state itself and ends when the call returns.
    lg()->warn("an audio call has not returned; the engine ends without it");
    thread_.detach();
  }
}

bool AudioWorker::busy() const {
  std::lock_guard lk(st_->mu);
  return st_->busy;
}

bool AudioWorker::post(std::function<void()> job, std::function<void()> answer) {
  {
    std::lock_guard lk(st_->mu);
    if (st_->busy || st_->stop) return false;
    st_->job = std::move(job);
    st_->answer = std::move(answer);
    st_->busy = true;
  }
  st_->cv.notify_all();
  return true;
}

void AudioWorker::serve(const std::shared_ptr<State>& st) {
  velmora::set_thread_name("media-audio");
  for (;;) {
    std::function<void()> job, answer;
    {
      std::unique_lock lk(st->mu);
      st->cv.wait(lk, [&] { return st->job || st->stop; });
      if (!st->job) return;
      job = std::move(st->job);
      answer = std::move(st->answer);
      st->job = nullptr;
      st->answer = nullptr;
    }
    try {
      job();
    } catch (const std::exception& ex) {
      lg()->warn("audio call failed: {}", ex.what());
    }
    job = nullptr;  // what the job holds goes before the next one is taken
    {
      std::lock_guard lk(st->mu);
      st->busy = false;
      st->cv.notify_all();
    }
    answer();
  }
}

}  // namespace tunedock::engine
