/*
 * Declares the fake desktop as plain public state that a test fills in before running the code
 * under test. `windows` holds the desktop, `foreground` is what GetForegroundWindow answers, and
 * `enum_fails_after` makes enumeration fail part-way. The test then reads `calls` to check which
 * functions ran and in what order.
 */
#pragma once
// Window functions over an in-memory desktop that record every call, in order.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_functions.hpp"

namespace tabferry::testing {

// One desktop window; a window with hwnd 0 is never found.
struct FakeWindow {
  std::int64_t hwnd = 0;
  std::uint32_t pid = 0;
  std::uint32_t thread = 0;
  std::u16string title;
  bool visible = true;
  bool text_fails = false;  // GetWindowTextW copies nothing
};

class FakeWindows final : public WindowFunctions {
 public:
  std::vector<FakeWindow> windows;
  // Handle returned by get_foreground_window; 0 when no window is in front.
  std::int64_t foreground = 0;
  // 0 fails before the first window is handed out; the default -1 never fails.
  int enum_fails_after = -1;  // the enumeration stops and fails after this many windows
  // One line per call, such as "GetWindowTextW 5 6".
  std::vector<std::string> calls;

  bool enum_windows(const std::function<bool(std::int64_t)>& each) override;
  bool is_window(std::int64_t hwnd) override;
  bool is_window_visible(std::int64_t hwnd) override;
  std::uint32_t get_window_thread_process_id(std::int64_t hwnd, std::uint32_t* pid) override;
  int get_window_text_length(std::int64_t hwnd) override;
  int get_window_text(std::int64_t hwnd, char16_t* buf, int max) override;
  std::int64_t get_foreground_window() override;
  bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) override;
  bool allow_set_foreground_window(std::uint32_t pid) override;
  bool set_window_pos(std::int64_t hwnd, std::int64_t after, int x, int y, int cx, int cy,
                      std::uint32_t flags) override;
  bool bring_window_to_top(std::int64_t hwnd) override;
  bool show_window(std::int64_t hwnd, int cmd) override;
  bool set_foreground_window(std::int64_t hwnd) override;
  void switch_to_this_window(std::int64_t hwnd, bool alt_tab) override;

 private:
  const FakeWindow* find(std::int64_t hwnd) const;
};

}  // namespace tabferry::testing
