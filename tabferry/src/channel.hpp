#pragma once
// A bounded first-in-first-out queue of values between threads and async tasks, with
// counted sending handles and one receiving handle. The receiver learns that the channel
// is finished when every sender is gone and nothing is queued; senders learn that nobody
// listens any more when the receiver is gone. Both sides can wait blocking (plain
// threads) or by callback (async tasks); callbacks run on the thread that completes
// them, so async users post them on to their own executor.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tabferry {

enum class SendResult { Sent, Full, Closed };

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  struct PendingSend {
    std::uint64_t sender_id;
    T value;
    std::function<void(bool)> done;
  };

  std::mutex mu;
  std::condition_variable can_receive;
  std::condition_variable can_send;
  const std::size_t capacity;
  std::deque<T> queue;
  std::deque<PendingSend> pending;  // async senders waiting for room, oldest first
  std::function<void(std::optional<T>)> receive_waiter;
  std::size_t senders = 0;
  std::uint64_t next_sender_id = 1;
  bool receiver_alive = true;

  // Moves waiting async senders into freed room; returns the callbacks to run unlocked.
  std::deque<std::function<void(bool)>> admit_pending_locked() {
    std::deque<std::function<void(bool)>> done;
    while (!pending.empty() && queue.size() < capacity) {
      queue.push_back(std::move(pending.front().value));
      done.push_back(std::move(pending.front().done));
      pending.pop_front();
    }
    return done;
  }

  // Takes the front value (the queue must not be empty), lets waiting senders into the
  // room it frees and wakes a blocked one; the admitted senders' callbacks go to `admitted`.
  T pop_front_locked(std::deque<std::function<void(bool)>>& admitted) {
    T v = std::move(queue.front());
    queue.pop_front();
    admitted = admit_pending_locked();
    can_send.notify_one();
    return v;
  }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : st_(o.st_) { attach(); }
  Sender(Sender&& o) noexcept : st_(std::move(o.st_)), id_(o.id_) { o.id_ = 0; }
  Sender& operator=(Sender o) noexcept {
    std::swap(st_, o.st_);
    std::swap(id_, o.id_);
    return *this;
  }
  ~Sender() { reset(); }

  bool valid() const { return st_ != nullptr; }

  // Releases this handle; when it was the last sender, the receiver sees the end.
  void reset() {
    if (!st_) return;
    cancel_pending();
    std::function<void(std::optional<T>)> waiter;
    {
      std::lock_guard lk(st_->mu);
      if (--st_->senders == 0) {
        st_->can_receive.notify_all();
        if (st_->queue.empty()) waiter = std::move(st_->receive_waiter);
        st_->receive_waiter = nullptr;
      }
    }
    if (waiter) waiter(std::nullopt);
    st_.reset();
    id_ = 0;
  }

  // Puts the value in when there is room, without waiting.
  SendResult try_send(T v) {
    std::function<void(std::optional<T>)> waiter;
    {
      std::lock_guard lk(st_->mu);
      if (!st_->receiver_alive) return SendResult::Closed;
      if (st_->queue.size() >= st_->capacity || !st_->pending.empty()) return SendResult::Full;
      if (st_->receive_waiter) {
        waiter = std::move(st_->receive_waiter);
        st_->receive_waiter = nullptr;
      } else {
        st_->queue.push_back(std::move(v));
        st_->can_receive.notify_one();
        return SendResult::Sent;
      }
    }
    waiter(std::move(v));
    return SendResult::Sent;
  }

  // Waits for room; false (the value dropped) when the receiver is gone.
  bool send_blocking(T v) {
    std::function<void(std::optional<T>)> waiter;
    {
      std::unique_lock lk(st_->mu);
      st_->can_send.wait(lk, [&] {
        return !st_->receiver_alive || (st_->queue.size() < st_->capacity && st_->pending.empty());
      });
      if (!st_->receiver_alive) return false;
      if (st_->receive_waiter) {
        waiter = std::move(st_->receive_waiter);
        st_->receive_waiter = nullptr;
      } else {
        st_->queue.push_back(std::move(v));
        st_->can_receive.notify_one();
        return true;
      }
    }
    waiter(std::move(v));
    return true;
  }

  // Queues the value once there is room, then calls done(true); done(false) when the
  // receiver is gone or the wait is cancelled. `done` may run before this returns.
  void async_send(T v, std::function<void(bool)> done) {
    std::function<void(std::optional<T>)> waiter;
    {
      std::lock_guard lk(st_->mu);
      if (!st_->receiver_alive) {
        done(false);
        return;
      }
      if (st_->queue.size() >= st_->capacity || !st_->pending.empty()) {
        st_->pending.push_back({id_, std::move(v), std::move(done)});
        return;
      }
      if (st_->receive_waiter) {
        waiter = std::move(st_->receive_waiter);
        st_->receive_waiter = nullptr;
      } else {
        st_->queue.push_back(std::move(v));
        st_->can_receive.notify_one();
      }
    }
    if (waiter) waiter(std::move(v));
    done(true);
  }

  // Gives up the waits of this handle's async sends (their values are dropped).
  void cancel_pending() {
    if (!st_) return;
    std::deque<std::function<void(bool)>> cancelled;
    {
      std::lock_guard lk(st_->mu);
      for (auto it = st_->pending.begin(); it != st_->pending.end();) {
        if (it->sender_id == id_) {
          cancelled.push_back(std::move(it->done));
          it = st_->pending.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& d : cancelled) d(false);
  }

 private:
  friend class Receiver<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) { attach(); }
  void attach() {
    if (!st_) return;
    std::lock_guard lk(st_->mu);
    ++st_->senders;
    id_ = st_->next_sender_id++;
  }

  std::shared_ptr<detail::ChannelState<T>> st_;
  std::uint64_t id_ = 0;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  bool valid() const { return st_ != nullptr; }

  // Releases the receiving end: queued values are dropped and senders see the end.
  void reset() {
    if (!st_) return;
    std::deque<std::function<void(bool)>> failed;
    {
      std::lock_guard lk(st_->mu);
      st_->receiver_alive = false;
      st_->queue.clear();
      st_->receive_waiter = nullptr;
      for (auto& p : st_->pending) failed.push_back(std::move(p.done));
      st_->pending.clear();
      st_->can_send.notify_all();
    }
    for (auto& d : failed) d(false);
    st_.reset();
  }

  // The next value if one is queued, without waiting.
  std::optional<T> try_receive() {
    std::optional<T> v;
    std::deque<std::function<void(bool)>> admitted;
    {
      std::lock_guard lk(st_->mu);
      if (st_->queue.empty()) return std::nullopt;
      v = st_->pop_front_locked(admitted);
    }
    for (auto& d : admitted) d(true);
    return v;
  }

  // Waits for the next value; nullopt once every sender is gone and nothing is queued.
  std::optional<T> receive_blocking() {
    std::optional<T> v;
    std::deque<std::function<void(bool)>> admitted;
    {
      std::unique_lock lk(st_->mu);
      st_->can_receive.wait(lk, [&] { return !st_->queue.empty() || st_->senders == 0; });
      if (st_->queue.empty()) return std::nullopt;
      v = st_->pop_front_locked(admitted);
    }
    for (auto& d : admitted) d(true);
    return v;
  }

  // Calls `h` with the next value, or with nullopt when the channel has ended or the
  // wait is cancelled. Only one wait may be outstanding. `h` may run before this returns.
  void async_receive(std::function<void(std::optional<T>)> h) {
    if (auto v = try_receive()) {
      h(std::move(v));
      return;
    }
    {
      std::lock_guard lk(st_->mu);
      if (st_->queue.empty() && st_->senders == 0) {
        // fall through to call h unlocked
      } else if (st_->queue.empty()) {
        st_->receive_waiter = std::move(h);
        return;
      }
    }
    if (auto v = try_receive()) {
      h(std::move(v));
    } else {
      h(std::nullopt);
    }
  }

  // Ends an outstanding async_receive with nullopt.
  void cancel_receive() {
    std::function<void(std::optional<T>)> waiter;
    {
      std::lock_guard lk(st_->mu);
      waiter = std::move(st_->receive_waiter);
      st_->receive_waiter = nullptr;
    }
    if (waiter) waiter(std::nullopt);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}

  std::shared_ptr<detail::ChannelState<T>> st_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto st = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(st), Receiver<T>(st)};
}

}  // namespace tabferry
