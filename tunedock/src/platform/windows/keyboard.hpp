#pragma once
// The low-level keyboard hook, the key state and SendInput.

#include <windows.h>

#include <atomic>

#include "platform/keyboard.hpp"

namespace tunedock::platform::win {

class WinKeyboard final : public Keyboard {
 public:
  velmora::Status install_hook(KeyEventHandler& handler) override;
  void pump_messages() override;
  bool is_key_down(std::uint32_t vk) const noexcept override;
  void send_input(std::span<const KeyInput> inputs) override;

  // Ends the pump of the hook's thread (at exit only); the hook goes with its thread.
  void stop();

 private:
  std::atomic<DWORD> hook_thread_{0};
  std::atomic<bool> stopped_{false};
};

}  // namespace tunedock::platform::win
