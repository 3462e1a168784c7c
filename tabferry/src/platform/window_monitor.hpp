#pragma once
// The system-wide monitor of window creation and destruction (every process but ours),
// running its own message loop on its own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "velmora/expected.hpp"

namespace tabferry {

inline constexpr std::uint32_t kEventObjectCreate = 0x8000;
inline constexpr std::uint32_t kEventObjectDestroy = 0x8001;

struct WinEvent {
  bool named = true;       // the system classified the event
  std::uint32_t code = 0;  // its event code
  std::int64_t hwnd = 0;
  std::int32_t object_id = 0;
  std::int32_t child_id = 0;
  std::uint32_t thread_id = 0;
  std::uint32_t time_ms = 0;
  std::string description;  // how the system describes an unclassified event
};

using WinEventHandler = std::function<void(const WinEvent&)>;

// Installed until destroyed.
class WindowMonitor {
 public:
  virtual ~WindowMonitor() = default;
};

// Installs the monitor for events from `first` to `last`; `handler` runs on the
// monitor's thread. An error text when the system refuses.
velmora::Expected<std::unique_ptr<WindowMonitor>> install_window_monitor(std::uint32_t first,
                                                                         std::uint32_t last,
                                                                         WinEventHandler handler);

}  // namespace tabferry
