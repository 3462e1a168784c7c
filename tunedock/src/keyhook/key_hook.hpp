#pragma once
// The keyboard hook's procedure and its state: one latch per key and the link to the
// engine, set once by setup before the hook thread starts.

#include <array>
#include <atomic>
#include <memory>

#include "engine/engine_message.hpp"
#include "keyhook/hook_decision.hpp"
#include "platform/keyboard.hpp"
#include "settings/settings.hpp"

namespace tunedock::keyhook {

// What the hook needs of the rest of the program: where taken-over keys go and the flags
// that say which keys to take over.
struct HookLink {
  engine::EngineSender sender;
  std::shared_ptr<const settings::HookFlags> flags;
};

struct KeyLatch {
  std::atomic<bool> down{false};
  std::atomic<bool> handled{false};
};

class KeyHook final : public platform::KeyEventHandler {
 public:
  // `keyboard` answers which modifiers are held; it must outlive the hook.
  explicit KeyHook(const platform::Keyboard& keyboard) : keyboard_(keyboard) {}
  KeyHook(const KeyHook&) = delete;
  KeyHook& operator=(const KeyHook&) = delete;

  // Sets the link once; false (and nothing changes) when it was already set.
  bool set_link(HookLink link);
  bool has_link() const noexcept { return link_.load(std::memory_order_acquire) != nullptr; }

  platform::HookVerdict on_key_event(const platform::KeyEvent& ev) noexcept override;

 private:
  const platform::Keyboard& keyboard_;
  std::array<KeyLatch, kHookKeyCount> latches_;
  std::unique_ptr<HookLink> link_storage_;
  std::atomic<const HookLink*> link_{nullptr};
  std::atomic_flag link_claimed_ = ATOMIC_FLAG_INIT;
};

}  // namespace tunedock::keyhook
