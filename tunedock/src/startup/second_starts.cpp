/*
 * Passes notices of later starts from the single-instance guard's thread to whatever is connected,
 * through state shared under a mutex. A notice that arrives before connect is kept as one flag and
 * replayed when a connection is made.
 */
#include "startup/second_starts.hpp"

namespace tunedock::app {

struct SecondStartRelay::Connection::State {
  std::mutex mu;
  std::function<void()> show;  // set while connected
  bool waiting = false;        // a start heard while nothing was connected
};

SecondStartRelay::SecondStartRelay() : state_(std::make_shared<Connection::State>()) {}

std::function<void()> SecondStartRelay::listener() const {
  // Capturing the shared state keeps it alive after the relay itself is gone.
  return [state = state_] {
    std::lock_guard lk(state->mu);
    if (state->show)
      state->show();
    else
      state->waiting = true;
  };
}

SecondStartRelay::Connection SecondStartRelay::connect(std::function<void()> show) {
  std::lock_guard lk(state_->mu);
  state_->show = std::move(show);
  // The pending start is replayed under the same lock, so a concurrent listener call cannot show
  // twice.
  if (state_->waiting) {
    state_->waiting = false;
    state_->show();
  }
  return Connection(state_);
}

SecondStartRelay::Connection::~Connection() {
  if (!state_) return;  // moved from
  std::lock_guard lk(state_->mu);
  // Clearing under the lock means that once the destructor returns, no show is running and none
  // will start.
  state_->show = nullptr;
}

}  // namespace tunedock::app
