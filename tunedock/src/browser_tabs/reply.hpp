#pragma once
// A one-shot reply channel: one sender, one receiver, one value (success or an error
// text). Dropping the sender without sending closes the channel.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "velmora/expected.hpp"

namespace tunedock::browser_tabs {

namespace detail {
struct ReplySlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<velmora::Status> value;
  bool closed = false;
};
}  // namespace detail

class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<detail::ReplySlot> s) : slot_(std::move(s)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& o) noexcept {
    if (this != &o) {
      close();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  ~ReplySender() { close(); }

  // False when there is no receiver any more (the value is dropped).
  bool send(velmora::Status result);

 private:
  void close();
  std::shared_ptr<detail::ReplySlot> slot_;
};

class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot> s) : slot_(std::move(s)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver();

  // The value once it is sent; nullopt at the deadline or when the sender went away
  // without sending.
  std::optional<velmora::Status> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

std::pair<ReplySender, ReplyReceiver> make_reply_channel();

}  // namespace tunedock::browser_tabs
