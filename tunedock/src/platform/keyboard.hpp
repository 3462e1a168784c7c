#pragma once
// The keyboard facility: the low-level keyboard hook, the live state of keys, and key
// injection. On Windows this is SetWindowsHookExW(WH_KEYBOARD_LL), GetAsyncKeyState and
// SendInput; on Linux the simulated desktop serves it.

#include <cstdint>
#include <span>

#include "velmora/expected.hpp"

namespace tunedock::platform {

// The program's own marker in the extra information of every key it sends, so that its
// own hook recognises and lets through what it injected. Fits in 32 bits (upper half of
// the pointer-wide field zero).
inline constexpr std::uintptr_t INJECTED_KEY_MARKER = 0x564D4B31;

// Modifier keys whose being held keeps a media key press away from the program.
inline constexpr std::uint32_t kVkShift = 0x10;
inline constexpr std::uint32_t kVkControl = 0x11;
inline constexpr std::uint32_t kVkMenu = 0x12;
inline constexpr std::uint32_t kVkLeftWin = 0x5B;
inline constexpr std::uint32_t kVkRightWin = 0x5C;

// One keyboard event as the hook sees it (non-action codes never reach the handler).
struct KeyEvent {
  std::uint32_t vk = 0;
  bool down = false;              // key-down or system key-down; otherwise a key-up
  std::uintptr_t extra_info = 0;  // whatever the sender put there (our marker, or 0)
};

enum class HookVerdict { Pass, Swallow };

// Receives every keyboard event of the desktop, one at a time, on the hook's thread.
class KeyEventHandler {
 public:
  virtual ~KeyEventHandler() = default;
  // Must return quickly and never throw: every key press of the desktop waits for it.
  virtual HookVerdict on_key_event(const KeyEvent& ev) noexcept = 0;
};

// One synthetic key event handed to the system.
struct KeyInput {
  std::uint32_t vk = 0;
  bool up = false;
  std::uintptr_t extra_info = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Installs the low-level hook for the calling thread; the error is a platform error text.
  virtual velmora::Status install_hook(KeyEventHandler& handler) = 0;
  // Pumps the calling thread's messages (and so its hook events) until the pump ends.
  virtual void pump_messages() = 0;
  // Whether the key is down right now, as the system sees it.
  virtual bool is_key_down(std::uint32_t vk) const noexcept = 0;
  // Queues the inputs to the system (extended key, scan code 0, time 0); they reach
  // installed hooks later, asynchronously. Failures are not reported.
  virtual void send_input(std::span<const KeyInput> inputs) = 0;
};

// Sends one whole press of `vk` (down, then up) carrying INJECTED_KEY_MARKER: how the
// program passes on a key it took over but could not use.
void pass_key_on(Keyboard& kb, std::uint32_t vk);

}  // namespace tunedock::platform
