/*
 * Simulates a low-level keyboard hook. While a handler is installed and the keyboard is not
 * stopped, press and send_input queue events, and pump_messages on the installing thread hands
 * them one by one to the handler. Events it passes, or that arrive with no handler, go through
 * reach_system, which updates held_ and records them on the desktop. mu_ and cv_ guard the queue,
 * the handler and the stop flag; held_ is atomic, so is_key_down reads it without the lock.
 * Desktop shutdown calls stop, which ends every pump.
 */
#include "platform/sim/sim_keyboard.hpp"

namespace tunedock::platform::sim {

namespace {

// The left and right variants are also seen as the generic modifier being down.
std::uint32_t generic_modifier(std::uint32_t vk) {
  // Each of the six side codes maps to the generic code it also sets; any other key gives 0, which
  // reach_system and apply_section treat as none.
  switch (vk) {
    case 0xA0:
    case 0xA1:
      return kVkShift;
    case 0xA2:
    case 0xA3:
      return kVkControl;
    case 0xA4:
    case 0xA5:
      return kVkMenu;
    default:
      return 0;
  }
}

// The 1 to 254 range keeps every checked code inside held_'s 256 slots.
bool is_key_code(const Json& v) {
  return v.is_number_unsigned() && v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= 254;
}

}  // namespace

SimKeyboard::SimKeyboard(SimDesktop& desk) : desk_(desk) {
  desk_.declare_call("install_hook");
  desk_.declare_call("send_input");
  desk_.add_section(Section{"keyboard", [this](const Json& v) { return check_section(v); },
                            [this](const Json& v) { apply_section(v); },
                            [this] { return get_section(); }, Json{{"held", Json::array()}}});
  desk_.on_shutdown([this] { stop(); });
}

SimKeyboard::~SimKeyboard() {
  stop();
}

// enter_call comes first, so a switched failure refuses even a first install, and its text reaches
// the caller. The installing thread is kept because only it may pump hook events.
velmora::Status SimKeyboard::install_hook(KeyEventHandler& handler) {
  if (auto err = desk_.enter_call("install_hook")) return velmora::Error{err->text()};
  std::lock_guard lk(mu_);
  if (handler_) return velmora::Error{"a keyboard hook is already installed"};
  handler_ = &handler;
  hook_thread_ = std::this_thread::get_id();
  return {};
}

// On any thread but the hook's, the wait ignores the queue, so the call just blocks until stop. On
// the hook thread the handler runs with mu_ released, so another thread can queue meanwhile, and a
// handler that calls press or send_input queues its event instead of deadlocking.
void SimKeyboard::pump_messages() {
  std::unique_lock lk(mu_);
  // Hook events are delivered only to the thread that installed the hook.
  const bool hooks_here = handler_ && hook_thread_ == std::this_thread::get_id();
  if (hooks_here) pumping_ = true;
  for (;;) {
    cv_.wait(lk, [&] { return stopped_ || (hooks_here && !queue_.empty()); });
    if (stopped_) break;
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    const bool passed = handler_->on_key_event(q.ev) == HookVerdict::Pass;
    if (passed) reach_system(q.ev);
    // done runs on the pump thread once the event has been passed or blocked.
    if (q.done) q.done(passed);
    lk.lock();
  }
  if (!hooks_here) return;
  // The hook goes with its thread's pump; what is still queued reaches the system as is.
  pumping_ = false;
  handler_ = nullptr;
  // The queued events are taken under the lock but replayed without it, each reported as passed.
  std::deque<Queued> rest;
  rest.swap(queue_);
  lk.unlock();
  for (auto& q : rest) {
    reach_system(q.ev);
    if (q.done) q.done(true);
  }
}

bool SimKeyboard::is_key_down(std::uint32_t vk) const noexcept {
  // A code of 256 or above reads as not down rather than out of range.
  return vk < held_.size() && held_[vk].load(std::memory_order_relaxed);
}

// When send_input is switched to fail, the whole batch is dropped and nothing is recorded;
// otherwise each input is pressed in order, with `up` inverted to down and no done callback.
void SimKeyboard::send_input(std::span<const KeyInput> inputs) {
  if (desk_.enter_call("send_input")) return;
  for (const auto& in : inputs) press(KeyEvent{in.vk, !in.up, in.extra_info}, {});
}

// With no handler, or after stop, the event skips the queue and reaches the system on the caller's
// thread, where done(true) also runs.
void SimKeyboard::press(KeyEvent ev, std::function<void(bool)> done) {
  {
    std::lock_guard lk(mu_);
    // Installed but not yet pumping: the event waits, as it would for a busy hook thread.
    if (handler_ && !stopped_) {
      queue_.push_back(Queued{ev, std::move(done)});
      cv_.notify_all();
      return;
    }
  }
  reach_system(ev);
  if (done) done(true);
}

void SimKeyboard::stop() {
  {
    std::lock_guard lk(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

// Either side variant writes its own state into the generic slot, so the generic slot follows the
// latest side event. The marker flag is true only when extra_info equals INJECTED_KEY_MARKER.
void SimKeyboard::reach_system(const KeyEvent& ev) {
  if (ev.vk < held_.size()) held_[ev.vk].store(ev.down, std::memory_order_relaxed);
  if (auto g = generic_modifier(ev.vk)) held_[g].store(ev.down, std::memory_order_relaxed);
  desk_.record_passed(ev.vk, ev.down, ev.extra_info == INJECTED_KEY_MARKER);
}

velmora::Status SimKeyboard::check_section(const Json& v) const {
  if (!v.is_object()) return velmora::Error{"expected an object"};
  for (const auto& [k, x] : v.items()) {
    if (k != "held") return velmora::Error{"unknown field `" + k + "`"};
    if (!x.is_array()) return velmora::Error{"`held` must be an array of key codes"};
    for (const auto& vk : x)
      if (!is_key_code(vk))
        return velmora::Error{"`held`: " + vk.dump() + " is not a key code (1 to 254)"};
  }
  return {};
}

// A value without `held` changes nothing. With it, every key is cleared first, so {"held": []}
// releases all keys; listed side keys also set their generic code, so get_section then reports
// both.
void SimKeyboard::apply_section(const Json& v) {
  if (!v.contains("held")) return;
  for (auto& h : held_) h.store(false, std::memory_order_relaxed);
  for (const auto& vk : v["held"]) {
    const auto code = vk.get<std::uint32_t>();
    held_[code].store(true, std::memory_order_relaxed);
    if (auto g = generic_modifier(code)) held_[g].store(true, std::memory_order_relaxed);
  }
}

Json SimKeyboard::get_section() const {
  Json held = Json::array();
  for (std::uint32_t vk = 0; vk < held_.size(); ++vk)
    if (held_[vk].load(std::memory_order_relaxed)) held.push_back(vk);
  return Json{{"held", held}};
}

}  // namespace tunedock::platform::sim
