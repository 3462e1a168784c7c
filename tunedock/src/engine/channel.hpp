#pragma once
// Channels between threads. `channel<T>()` makes an unbounded queue with any number of
// senders and one receiver: a send fails once the receiver is gone, and the receiver
// sees the channel closed once every sender is gone and nothing is queued.
// `oneshot<T>()` carries a single answer (the reply channel of a request).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tunedock {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

enum class RecvStatus { Message, Timeout, Closed };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!s_) return false;
    {
      std::lock_guard lk(s_->mu);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
    }
    s_->cv.notify_one();
    return true;
  }
  // True when the receiver is gone: nothing sent from now on will be read.
  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lk(s_->mu);
    return !s_->receiver_alive;
  }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  void attach() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    ++s_->senders;
  }
  void detach() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard lk(s_->mu);
      last = --s_->senders == 0;
    }
    if (last) s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits until a message arrives, `deadline` passes, or the channel is closed.
  template <class Clock, class Dur>
  RecvStatus recv_until(std::chrono::time_point<Clock, Dur> deadline, T& out) {
    std::unique_lock lk(s_->mu);
    for (;;) {
      if (!s_->queue.empty()) {
        out = std::move(s_->queue.front());
        s_->queue.pop_front();
        return RecvStatus::Message;
      }
      if (s_->senders == 0) return RecvStatus::Closed;
      if (s_->cv.wait_until(lk, deadline) == std::cv_status::timeout && s_->queue.empty())
        return s_->senders == 0 ? RecvStatus::Closed : RecvStatus::Timeout;
    }
  }
  // Waits without a limit; nullopt once the channel is closed.
  std::optional<T> recv() {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return !s_->queue.empty() || s_->senders == 0; });
    if (s_->queue.empty()) return std::nullopt;
    T v = std::move(s_->queue.front());
    s_->queue.pop_front();
    return v;
  }
  // Drops what is queued and makes every later send fail.
  void close() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    s_->receiver_alive = false;
    s_->queue.clear();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

// A reply channel: the sending end travels in a request, the asker keeps the receiving
// end and waits a bounded time. Dropping the sending end without an answer closes it.
template <class T>
using ReplySender = Sender<T>;
template <class T>
using ReplyReceiver = Receiver<T>;
template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> oneshot() {
  return channel<T>();
}

}  // namespace tunedock
