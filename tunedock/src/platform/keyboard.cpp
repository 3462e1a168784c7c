/*
 * Passes a taken-over key back to the system as one marked press, down then up.
 */
#include "platform/keyboard.hpp"

#include <array>

namespace tunedock::platform {

void pass_key_on(Keyboard& kb, std::uint32_t vk) {
  const std::array<KeyInput, 2> press{KeyInput{vk, false, INJECTED_KEY_MARKER},
                                      KeyInput{vk, true, INJECTED_KEY_MARKER}};
  kb.send_input(press);
}

}  // namespace tunedock::platform
