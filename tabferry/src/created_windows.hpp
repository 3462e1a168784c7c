#pragma once
// When each window still open was created, as far as the window monitor has seen: the
// window list reports it for the browser's windows.

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/window_monitor.hpp"

namespace tabferry {

inline constexpr std::int32_t kObjidWindow = 0;

class CreatedWindows {
 public:
  // Handles one event from the monitor's thread; `now_ms` is the wall clock (Unix ms)
  // at which it is handled.
  void on_win_event(const WinEvent& e, std::uint64_t now_ms);
  // Handle to creation time, ordered by handle.
  std::map<std::int64_t, std::uint64_t> copy() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::int64_t, std::uint64_t> created_;
};

}  // namespace tabferry
