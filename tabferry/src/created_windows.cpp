/*
 * Keeps a map from handle to creation time under a mutex, written from monitor events and read
 * back as an ordered copy.
 */
#include "created_windows.hpp"

#include "log_targets.hpp"
#include "velmora/text.hpp"

namespace tabferry {

void CreatedWindows::on_win_event(const WinEvent& e, std::uint64_t now_ms) {
  // Events without a name are only logged, with control characters escaped.
  if (!e.named) {
    bridge_log()->debug("unregistered event: {}", velmora::escape_control(e.description));
    return;
  }
  if (e.code == kEventObjectCreate) {
    // Only the window itself counts, not the objects inside it.
    if (e.object_id != kObjidWindow) return;
    std::lock_guard lk(mu_);
    // A handle that is created again keeps only the newest time.
    created_[e.hwnd] = now_ms;
    bridge_log()->info("Object create {} {} {} {} {}", e.hwnd, e.object_id, e.child_id, e.thread_id,
                       e.time_ms);
    return;
  }
  if (e.code == kEventObjectDestroy) {
    bridge_log()->info("Object destroy {} {} {} {} {}", e.hwnd, e.object_id, e.child_id,
                       e.thread_id, e.time_ms);
    std::lock_guard lk(mu_);
    // A destroy event removes the handle whatever its object id.
    created_.erase(e.hwnd);
  }
}

std::map<std::int64_t, std::uint64_t> CreatedWindows::copy() const {
  std::lock_guard lk(mu_);
  // The copy is built under the lock, so no event lands halfway through it.
  return {created_.begin(), created_.end()};
}

}  // namespace tabferry
