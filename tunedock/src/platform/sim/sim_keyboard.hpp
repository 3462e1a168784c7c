#pragma once
// The simulated keyboard: key events from the control channel and from the program's
// own injection queue up for the hook's thread, which sees them one at a time as it
// pumps; what the hook lets through reaches the "system", which tracks held keys and
// records every event with whether it carried the program's marker.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/keyboard.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tunedock::platform::sim {

class SimKeyboard final : public Keyboard {
 public:
  // Registers the section "keyboard" and the calls "install_hook" and "send_input".
  explicit SimKeyboard(SimDesktop& desk);
  ~SimKeyboard() override;

  velmora::Status install_hook(KeyEventHandler& handler) override;
  void pump_messages() override;
  bool is_key_down(std::uint32_t vk) const noexcept override;
  void send_input(std::span<const KeyInput> inputs) override;

  // One event from the physical keyboard. `done` (may be empty) is called once the event
  // has been decided, with whether it reached the system, on the thread that decided it.
  void press(KeyEvent ev, std::function<void(bool passed)> done);

  // Ends the pump; events still queued then go straight to the system.
  void stop();

 private:
  struct Queued {
    KeyEvent ev;
    std::function<void(bool)> done;
  };
  void reach_system(const KeyEvent& ev);
  velmora::Status check_section(const Json& v) const;
  void apply_section(const Json& v);
  Json get_section() const;

  SimDesktop& desk_;
  std::array<std::atomic<bool>, 256> held_{};

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  KeyEventHandler* handler_ = nullptr;
  std::thread::id hook_thread_;
  bool pumping_ = false;
  bool stopped_ = false;
};

}  // namespace tunedock::platform::sim
