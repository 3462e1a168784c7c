#include "browser_tabs/outbox.hpp"

#include <utility>

namespace tunedock::browser_tabs {

bool Outbox::send(std::string text) {
  std::lock_guard lk(mu_);
  if (closed_) return false;
  q_.push_back(std::move(text));
  // Woken under the outbox's lock so that close() cannot complete in between and leave
  // the wake pointing at a connection that has gone.
  if (wake_) wake_();
  return true;
}

std::deque<std::string> Outbox::take_all() {
  std::lock_guard lk(mu_);
  return std::exchange(q_, {});
}

void Outbox::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  q_.clear();
  wake_ = nullptr;
}

bool Outbox::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

}  // namespace tunedock::browser_tabs
