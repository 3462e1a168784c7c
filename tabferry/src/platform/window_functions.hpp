#pragma once
// The system's window functions that listing and focusing windows need. Window handles
// are signed 64-bit numbers; 0 is no window. Every call may fail; callers decide whether
// a failure matters.

#include <cstdint>
#include <functional>

namespace tabferry {

inline constexpr std::uint32_t kAsfwAny = 0xFFFFFFFFu;
inline constexpr std::int64_t kHwndTopmost = -1;
inline constexpr std::int64_t kHwndNoTopmost = -2;
inline constexpr std::uint32_t kSwpNoSizeNoMove = 3;
inline constexpr int kSwShow = 5;

class WindowFunctions {
 public:
  virtual ~WindowFunctions() = default;
  // Calls `each` for every top-level window in the system's order while it returns true;
  // false when the enumeration itself failed.
  virtual bool enum_windows(const std::function<bool(std::int64_t)>& each) = 0;
  // The handle names an existing window.
  virtual bool is_window(std::int64_t hwnd) = 0;
  virtual bool is_window_visible(std::int64_t hwnd) = 0;
  // The id of the window's thread (0 when none); its process id into *pid when given.
  virtual std::uint32_t get_window_thread_process_id(std::int64_t hwnd, std::uint32_t* pid) = 0;
  // The title's length in UTF-16 units (0 when none or on failure).
  virtual int get_window_text_length(std::int64_t hwnd) = 0;
  // Copies at most max - 1 units of the title and a terminator; the units copied.
  virtual int get_window_text(std::int64_t hwnd, char16_t* buf, int max) = 0;
  // The foreground window, or 0.
  virtual std::int64_t get_foreground_window() = 0;
  virtual bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) = 0;
  virtual bool allow_set_foreground_window(std::uint32_t pid) = 0;
  virtual bool set_window_pos(std::int64_t hwnd, std::int64_t insert_after, int x, int y, int cx,
                              int cy, std::uint32_t flags) = 0;
  virtual bool bring_window_to_top(std::int64_t hwnd) = 0;
  virtual bool show_window(std::int64_t hwnd, int cmd) = 0;
  virtual bool set_foreground_window(std::int64_t hwnd) = 0;
  virtual void switch_to_this_window(std::int64_t hwnd, bool alt_tab) = 0;
};

// The running system's window functions.
WindowFunctions& system_window_functions();

}  // namespace tabferry
