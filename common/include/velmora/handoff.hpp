#pragma once
// Handing values from one thread to another: the program's one set of primitives.
//
// - `channel<T>(capacity)`: a first-in-first-out queue with counted sending handles and
//   one receiving handle, unbounded unless a capacity is given. The receiver learns that
//   the channel is finished when every sender is gone and nothing is queued; senders learn
//   that nobody listens any more when the receiver is gone. Both sides can wait blocking
//   (plain threads), with a deadline, or by callback (async tasks); callbacks run on the
//   thread that completes them, so async users post them on to their own executor.
//   Values can also go both ways in batches: one lock and one wake-up for many values.
// - `oneshot<T>()`: one answer from one sender to one receiver (the reply of a request).
//   Dropping the sending end without an answer closes it, so the asker stops waiting.
// - `shared_result<T>()`: one result that any number of setters (`ResultSetter`) may give
//   (the first one counts) and any number of readers (`SharedResult`) may wait for;
//   dropping a setter changes nothing. Unlike the standard library's pair, setting twice
//   is no error and every reader gets a copy, as often as it asks.
//
// A call's name says whether it waits: `post` and `try_…` never wait (`post` drops the
// value when a bounded channel is full or nobody listens, and says so); `…_blocking` and
// `receive_all` wait as long as it takes; `…_until` and `wait_for` wait up to a limit;
// `async_…` call back instead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

enum class SendResult { Sent, Full, Closed };
enum class RecvStatus { Message, Timeout, Closed };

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
  // Set with receiver_alive going false: a sender can ask whether anyone listens without
  // taking the lock, which a sender on another core would otherwise pull over to its own.
  std::atomic<bool> receiver_gone{false};

  bool has_room_locked() const { return queue.size() < capacity && pending.empty(); }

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

  // Hands the value to a waiting async receiver, or queues it. Lock held; the waiter to
  // call unlocked comes back when there is one, and `wake` is set when a blocked receiver
  // is to be woken once the lock is released: woken under the lock, it would only wait
  // again for the lock the sender still holds.
  std::function<void(std::optional<T>)> deliver_locked(T& v, bool& wake) {
    if (receive_waiter) {
      auto waiter = std::move(receive_waiter);
      receive_waiter = nullptr;
      return waiter;
    }
    queue.push_back(std::move(v));
    wake = true;
    return nullptr;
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
  explicit operator bool() const { return valid(); }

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
  SendResult try_send(T v) const {
    if (!st_) return SendResult::Closed;
    std::function<void(std::optional<T>)> waiter;
    bool wake = false;
    {
      std::lock_guard lk(st_->mu);
      if (!st_->receiver_alive) return SendResult::Closed;
      if (!st_->has_room_locked()) return SendResult::Full;
      waiter = st_->deliver_locked(v, wake);
    }
    if (wake) st_->can_receive.notify_one();
    if (waiter) waiter(std::move(v));
    return SendResult::Sent;
  }

  // Queues the values in order, as many as there is room for, in one lock with one
  // wake-up of the receiver; the rest are dropped. Returns how many were queued; `vs` is
  // left empty.
  std::size_t try_send_all(std::vector<T>& vs) const {
    std::size_t sent = 0;
    if (st_ && !vs.empty()) {
      std::function<void(std::optional<T>)> waiter;
      std::optional<T> first;
      {
        std::lock_guard lk(st_->mu);
        if (st_->receiver_alive) sent = put_locked(vs, 0, waiter, first);
      }
      if (waiter) waiter(std::move(first));
    }
    vs.clear();
    return sent;
  }

  // Queues the values in order while there is room, in one lock with one wake-up of the
  // receiver, and removes them from the front of `vs`; what found no room stays in `vs`.
  // False when the receiver is gone (`vs` is then left empty).
  bool try_send_some(std::vector<T>& vs) const {
    if (!st_) {
      vs.clear();
      return false;
    }
    if (vs.empty()) return true;
    std::function<void(std::optional<T>)> waiter;
    std::optional<T> first;
    std::size_t sent = 0;
    bool alive = false;
    {
      std::lock_guard lk(st_->mu);
      alive = st_->receiver_alive;
      if (alive) sent = put_locked(vs, 0, waiter, first);
    }
    if (waiter) waiter(std::move(first));
    if (!alive) {
      vs.clear();
      return false;
    }
    vs.erase(vs.begin(), vs.begin() + static_cast<std::ptrdiff_t>(sent));
    return true;
  }

  // Queues the values in order, waiting for room as needed, taking the lock once per
  // stretch of room rather than once per value; false when the receiver is gone (the
  // values not yet queued are dropped). `vs` is left empty.
  bool send_all_blocking(std::vector<T>& vs) const {
    bool ok = st_ != nullptr;
    for (std::size_t i = 0; ok && i < vs.size();) {
      std::function<void(std::optional<T>)> waiter;
      std::optional<T> first;
      {
        std::unique_lock lk(st_->mu);
        st_->can_send.wait(lk, [&] { return !st_->receiver_alive || st_->has_room_locked(); });
        if (st_->receiver_alive) {
          i += put_locked(vs, i, waiter, first);
        } else {
          ok = false;
        }
      }
      if (waiter) waiter(std::move(first));
    }
    vs.clear();
    return ok;
  }

  // Queues the value without waiting; false (the value dropped) when the receiver is gone
  // or a bounded channel is full.
  bool post(T v) const { return try_send(std::move(v)) == SendResult::Sent; }

  // Waits for room; false (the value dropped) when the receiver is gone.
  bool send_blocking(T v) const {
    if (!st_) return false;
    std::function<void(std::optional<T>)> waiter;
    bool wake = false;
    {
      std::unique_lock lk(st_->mu);
      st_->can_send.wait(lk, [&] { return !st_->receiver_alive || st_->has_room_locked(); });
      if (!st_->receiver_alive) return false;
      waiter = st_->deliver_locked(v, wake);
    }
    if (wake) st_->can_receive.notify_one();
    if (waiter) waiter(std::move(v));
    return true;
  }

  // Queues the value once there is room, then calls done(true); done(false) when the
  // receiver is gone or the wait is cancelled. `done` may run before this returns.
  void async_send(T v, std::function<void(bool)> done) {
    if (!st_) {
      done(false);
      return;
    }
    std::function<void(std::optional<T>)> waiter;
    bool wake = false;
    {
      std::lock_guard lk(st_->mu);
      if (!st_->receiver_alive) {
        done(false);
        return;
      }
      if (!st_->has_room_locked()) {
        st_->pending.push_back({id_, std::move(v), std::move(done)});
        return;
      }
      waiter = st_->deliver_locked(v, wake);
    }
    if (wake) st_->can_receive.notify_one();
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

  // True when the receiver is gone: nothing sent from now on will be read.
  bool is_closed() const {
    if (!st_) return true;
    return st_->receiver_gone.load(std::memory_order_acquire);
  }

 private:
  friend class Receiver<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t);

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) { attach(); }
  // Moves vs[from..] in while there is room; a waiting async receiver gets the first one
  // (through `waiter` and `first`, to be called unlocked). Lock held; returns the count.
  std::size_t put_locked(std::vector<T>& vs, std::size_t from,
                         std::function<void(std::optional<T>)>& waiter,
                         std::optional<T>& first) const {
    std::size_t n = 0;
    for (std::size_t i = from; i < vs.size() && st_->has_room_locked(); ++i, ++n) {
      if (n == 0 && st_->receive_waiter) {
        waiter = std::move(st_->receive_waiter);
        st_->receive_waiter = nullptr;
        first = std::move(vs[i]);
      } else {
        st_->queue.push_back(std::move(vs[i]));
      }
    }
    if (n != 0) st_->can_receive.notify_one();
    return n;
  }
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
      close();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  bool valid() const { return st_ != nullptr; }

  // Releases the receiving end: queued values are dropped and senders see the end.
  void close() {
    if (!st_) return;
    std::deque<std::function<void(bool)>> failed;
    {
      std::lock_guard lk(st_->mu);
      st_->receiver_alive = false;
      st_->receiver_gone.store(true, std::memory_order_release);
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
    if (!st_) return std::nullopt;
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

  // Appends up to `max` queued values to `out` in one lock, without waiting; returns how
  // many.
  std::size_t try_receive_all(std::vector<T>& out, std::size_t max = kUnbounded) {
    if (!st_) return 0;
    std::deque<std::function<void(bool)>> admitted;
    std::size_t n = 0;
    {
      std::lock_guard lk(st_->mu);
      n = take_locked(out, max, admitted);
    }
    for (auto& d : admitted) d(true);
    return n;
  }

  // Waits until something is queued, then appends up to `max` values to `out` in one
  // lock; false once every sender is gone and nothing is queued.
  bool receive_all(std::vector<T>& out, std::size_t max = kUnbounded) {
    if (!st_) return false;
    std::deque<std::function<void(bool)>> admitted;
    {
      std::unique_lock lk(st_->mu);
      st_->can_receive.wait(lk, [&] { return !st_->queue.empty() || st_->senders == 0; });
      if (st_->queue.empty()) return false;
      take_locked(out, max, admitted);
    }
    for (auto& d : admitted) d(true);
    return true;
  }

  // Waits for the next value; nullopt once every sender is gone and nothing is queued.
  std::optional<T> receive_blocking() {
    if (!st_) return std::nullopt;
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

  // Waits until a value arrives (into `out`), `deadline` passes, or the channel is finished.
  template <class Clock, class Dur>
  RecvStatus receive_until(std::chrono::time_point<Clock, Dur> deadline, T& out) {
    if (!st_) return RecvStatus::Closed;
    std::deque<std::function<void(bool)>> admitted;
    {
      std::unique_lock lk(st_->mu);
      const bool ready = st_->can_receive.wait_until(
          lk, deadline, [&] { return !st_->queue.empty() || st_->senders == 0; });
      if (st_->queue.empty())
        return !ready && st_->senders != 0 ? RecvStatus::Timeout : RecvStatus::Closed;
      out = st_->pop_front_locked(admitted);
    }
    for (auto& d : admitted) d(true);
    return RecvStatus::Message;
  }

  // Calls `h` with the next value, or with nullopt when the channel has ended or the
  // wait is cancelled. Only one wait may be outstanding. `h` may run before this returns.
  void async_receive(std::function<void(std::optional<T>)> h) {
    if (auto v = try_receive()) {
      h(std::move(v));
      return;
    }
    if (!st_) {
      h(std::nullopt);
      return;
    }
    {
      std::lock_guard lk(st_->mu);
      if (st_->queue.empty() && st_->senders != 0) {
        st_->receive_waiter = std::move(h);
        return;
      }
    }
    // A value arrived meanwhile, or the channel ended: answer unlocked.
    if (auto v = try_receive()) {
      h(std::move(v));
    } else {
      h(std::nullopt);
    }
  }

  // Ends an outstanding async_receive with nullopt.
  void cancel_receive() {
    if (!st_) return;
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
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}
  std::size_t take_locked(std::vector<T>& out, std::size_t max,
                          std::deque<std::function<void(bool)>>& admitted) {
    std::size_t n = 0;
    for (; n < max && !st_->queue.empty(); ++n) {
      out.push_back(std::move(st_->queue.front()));
      st_->queue.pop_front();
    }
    if (n != 0) {
      admitted = st_->admit_pending_locked();
      st_->can_send.notify_all();
    }
    return n;
  }

  std::shared_ptr<detail::ChannelState<T>> st_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity = kUnbounded) {
  auto st = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(st), Receiver<T>(st)};
}

namespace detail {

// One value, or the news that none will come.
template <class T>
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool closed = false;  // no value will come (any more): the sender gave up or has sent
  bool receiver_alive = true;

  // Keeps the first value only; false when the slot was already given one or closed.
  bool give(T v) {
    {
      std::lock_guard lk(mu);
      if (closed || !receiver_alive) return false;
      value = std::move(v);
      closed = true;
    }
    cv.notify_all();
    return true;
  }
  void close() {
    {
      std::lock_guard lk(mu);
      closed = true;
    }
    cv.notify_all();
  }
  template <class Clock, class Dur>
  bool wait_until(std::unique_lock<std::mutex>& lk, std::chrono::time_point<Clock, Dur> deadline) {
    return cv.wait_until(lk, deadline, [&] { return closed; });
  }
};

}  // namespace detail

template <class T>
class ReplyReceiver;

// The answering end of a oneshot: travels in a request, answers once.
template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& o) noexcept {
    if (this != &o) {
      close();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  explicit operator bool() const { return slot_ != nullptr; }

  // False when nobody waits any more (the value is dropped). Only the first send counts.
  bool post(T value) {
    if (!slot_) return false;
    const bool delivered = slot_->give(std::move(value));
    slot_.reset();
    return delivered;
  }

 private:
  template <class U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> oneshot();
  explicit ReplySender(std::shared_ptr<detail::Slot<T>> s) : slot_(std::move(s)) {}
  void close() {
    if (slot_) slot_->close();
    slot_.reset();
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

// The asking end of a oneshot.
template <class T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& o) noexcept {
    if (this != &o) {
      close();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;
  ~ReplyReceiver() { close(); }

  // Gives up waiting: a later send reports that nobody took the value.
  void close() {
    if (!slot_) return;
    {
      std::lock_guard lk(slot_->mu);
      slot_->receiver_alive = false;
    }
    slot_.reset();
  }

  // Waits until the answer arrives (into `out`), `deadline` passes, or the sender went
  // away without answering.
  template <class Clock, class Dur>
  RecvStatus receive_until(std::chrono::time_point<Clock, Dur> deadline, T& out) {
    if (!slot_) return RecvStatus::Closed;
    std::unique_lock lk(slot_->mu);
    if (!slot_->wait_until(lk, deadline)) return RecvStatus::Timeout;
    if (!slot_->value) return RecvStatus::Closed;
    out = std::move(*slot_->value);
    slot_->value.reset();
    return RecvStatus::Message;
  }

  // The answer once it is sent; nullopt at the deadline or when the sender went away.
  template <class Clock, class Dur>
  std::optional<T> wait_until(std::chrono::time_point<Clock, Dur> deadline) {
    if (!slot_) return std::nullopt;
    std::unique_lock lk(slot_->mu);
    slot_->wait_until(lk, deadline);
    auto v = std::move(slot_->value);
    slot_->value.reset();
    return v;
  }

  // Waits without a limit; nullopt when the sender went away without answering.
  std::optional<T> receive_blocking() {
    if (!slot_) return std::nullopt;
    std::unique_lock lk(slot_->mu);
    slot_->cv.wait(lk, [&] { return slot_->closed; });
    auto v = std::move(slot_->value);
    slot_->value.reset();
    return v;
  }

 private:
  template <class U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> oneshot();
  explicit ReplyReceiver(std::shared_ptr<detail::Slot<T>> s) : slot_(std::move(s)) {}
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::Slot<T>>();
  return {ReplySender<T>(s), ReplyReceiver<T>(s)};
}

template <class T>
class SharedResult;

// Gives a shared result; copies complete the same result, the first completion counts.
template <class T>
class ResultSetter {
 public:
  // False when the result was already given.
  bool set(T value) const { return slot_->give(std::move(value)); }

 private:
  template <class U>
  friend std::pair<ResultSetter<U>, SharedResult<U>> shared_result();
  explicit ResultSetter(std::shared_ptr<detail::Slot<T>> s) : slot_(std::move(s)) {}
  std::shared_ptr<detail::Slot<T>> slot_;
};

// Reads a shared result; every copy sees the same one.
template <class T>
class SharedResult {
 public:
  // A result that is there from the start.
  static SharedResult ready(T value) {
    auto s = std::make_shared<detail::Slot<T>>();
    s->give(std::move(value));
    return SharedResult(std::move(s));
  }

  // A copy of the result once it is given, or nullopt when `limit` passed first.
  template <class Rep, class Period>
  std::optional<T> wait_for(std::chrono::duration<Rep, Period> limit) const {
    std::unique_lock lk(slot_->mu);
    if (!slot_->wait_until(lk, std::chrono::steady_clock::now() + limit)) return std::nullopt;
    return slot_->value;
  }

 private:
  template <class U>
  friend std::pair<ResultSetter<U>, SharedResult<U>> shared_result();
  explicit SharedResult(std::shared_ptr<detail::Slot<T>> s) : slot_(std::move(s)) {}
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<ResultSetter<T>, SharedResult<T>> shared_result() {
  auto s = std::make_shared<detail::Slot<T>>();
  return {ResultSetter<T>(s), SharedResult<T>(s)};
}

}  // namespace velmora
