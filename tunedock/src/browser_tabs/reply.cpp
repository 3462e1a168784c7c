/*
 * Carries one velmora::Status from a ReplySender to a ReplyReceiver through a shared slot guarded
 * by its mutex. The first of a send, a sender close or the receiver's destruction marks the slot
 * closed, and the waiting receiver wakes on that flag.
 */
#include "browser_tabs/reply.hpp"

namespace tunedock::browser_tabs {

bool ReplySender::send(velmora::Status result) {
  if (!slot_) return false;
  bool delivered = false;
  {
    std::lock_guard lk(slot_->mu);
    if (!slot_->closed) {
      slot_->value = std::move(result);
      slot_->closed = true;
      delivered = true;
    }
  }
  slot_->cv.notify_all();
  slot_.reset();
  return delivered;
}

void ReplySender::close() {
  if (!slot_) return;
  {
    std::lock_guard lk(slot_->mu);
    slot_->closed = true;
  }
  slot_->cv.notify_all();
  slot_.reset();
}

ReplyReceiver::~ReplyReceiver() {
  if (!slot_) return;
  std::lock_guard lk(slot_->mu);
  slot_->closed = true;
}

std::optional<velmora::Status> ReplyReceiver::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lk(slot_->mu);
  slot_->cv.wait_until(lk, deadline, [&] { return slot_->closed; });
  // A close without a send, or a deadline reached first, leaves value empty, so this gives
  // nullopt.
  return slot_->value;
}

std::pair<ReplySender, ReplyReceiver> make_reply_channel() {
  auto slot = std::make_shared<detail::ReplySlot>();
  return {ReplySender(slot), ReplyReceiver(slot)};
}

}  // namespace tunedock::browser_tabs
