/*
 * Runs the keyboard hook procedure. Each event of the six hook keys is matched to that key's latch
 * and decided by decide_key_event, using a probe that reads the live flags, the held modifiers and
 * the engine channel. The answer becomes a message posted to the engine. Until set_link has stored
 * the link, every key passes. The latch is copied out of its atomics, updated and stored back,
 * which relies on events arriving one at a time on the hook's thread.
 */
#include "keyhook/key_hook.hpp"

#include <chrono>

namespace tunedock::keyhook {

namespace {

// Answers a press's first key-down from the live flags, modifiers and engine channel.
struct LiveProbe {
  const HookLink& link;
  const platform::Keyboard& keyboard;
  HookKey key;

  // Volume keys read the app-volume flag, while track and play-pause keys read the enabled flag.
  bool flag() const {
    const auto& f =
        follows_app_volume_flag(key) ? link.flags->app_volume_keys : link.flags->enabled;
    return f.load(std::memory_order_relaxed);
  }
  bool modifier_down() const {
    for (std::uint32_t vk : {platform::kVkShift, platform::kVkControl, platform::kVkMenu,
                             platform::kVkLeftWin, platform::kVkRightWin})
      if (keyboard.is_key_down(vk)) return true;
    return false;
  }
  bool channel_closed() const { return link.sender.is_closed(); }
};

// Only Next and Prev reach this, and anything other than Prev maps to Next.
engine::TrackKey track_key(HookKey k) {
  return k == HookKey::Prev ? engine::TrackKey::Prev : engine::TrackKey::Next;
}

// Only volume keys reach this; Up is the fallback and covers VolumeUp.
engine::VolumeKeyKind volume_kind(HookKey k) {
  switch (k) {
    case HookKey::VolumeDown:
      return engine::VolumeKeyKind::Down;
    case HookKey::Mute:
      return engine::VolumeKeyKind::Mute;
    default:
      return engine::VolumeKeyKind::Up;
  }
}

}  // namespace

bool KeyHook::set_link(HookLink link) {
  // The flag is claimed before any storage is written, so a second call returns false and leaves
  // the first link in place.
  if (link_claimed_.test_and_set()) return false;
  link_storage_ = std::make_unique<HookLink>(std::move(link));
  // The release store pairs with the acquire loads in on_key_event and has_link: a thread that
  // sees the pointer also sees the fully built HookLink.
  link_.store(link_storage_.get(), std::memory_order_release);
  return true;
}

platform::HookVerdict KeyHook::on_key_event(const platform::KeyEvent& ev) noexcept {
  using platform::HookVerdict;
  const auto key = hook_key_of(ev.vk);
  if (!key) return HookVerdict::Pass;
  // Keys sent by pass_key_on carry this marker and go through untouched, so they never loop back
  // into the engine.
  if (ev.extra_info == platform::INJECTED_KEY_MARKER) return HookVerdict::Pass;
  const HookLink* link = link_.load(std::memory_order_acquire);
  if (!link) return HookVerdict::Pass;

  KeyLatch& cell = latches_[static_cast<std::size_t>(*key)];
  LatchState latch{cell.down.load(std::memory_order_relaxed),
                   cell.handled.load(std::memory_order_relaxed)};
  // The decision works on a local copy of the latch; both fields are written back so that this
  // key's next event continues from them.
  const HookStep step = decide_key_event(*key, ev.down, latch, LiveProbe{*link, keyboard_, *key});
  cell.down.store(latch.down, std::memory_order_relaxed);
  cell.handled.store(latch.handled, std::memory_order_relaxed);

  // A failed send means the engine has ended; the press was ours, so it stays swallowed.
  try {
    switch (step.send) {
      case Outgoing::Nothing:
        break;
      case Outgoing::Key:
        // The second field is true on key-up, so the press and the release of a track key each
        // reach the engine, stamped with the time they were handled.
        link->sender.post(
            engine::msg::Key{track_key(*key), !ev.down, std::chrono::steady_clock::now()});
        break;
      case Outgoing::VolumeKey:
        link->sender.post(engine::msg::VolumeKey{volume_kind(*key)});
        break;
      case Outgoing::PlayPauseKey:
        link->sender.post(engine::msg::PlayPauseKey{});
        break;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while queueing: the message is lost like one to a stopped engine.
  }
  // Whether the key is swallowed comes from the decision alone, whatever happened to the post.
  return step.swallow ? HookVerdict::Swallow : HookVerdict::Pass;
}

}  // namespace tunedock::keyhook
