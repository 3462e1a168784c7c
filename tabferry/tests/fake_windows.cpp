/*
 * Implements each WindowFunctions override over the public `windows` list. Every call first
 * appends a line to `calls`, naming the Win32 function and its arguments in decimal. It then
 * answers from the FakeWindow that `find` returns for the handle. The query calls answer from that
 * window's fields. The focusing calls SetWindowPos, BringWindowToTop, ShowWindow and
 * SetForegroundWindow always report failure, and SwitchToThisWindow returns nothing. Code under
 * test therefore has to keep going past refusals, and a test checks the order it took through
 * `calls`.
 */
#include "fake_windows.hpp"

#include <algorithm>

namespace tabferry::testing {

namespace {
std::string n(std::int64_t v) {
  return std::to_string(v);
}
}  // namespace

// Handle 0 never matches, even if a window was given hwnd 0. When handles repeat, the first window
// listed wins. The pointer points into `windows`, so it is valid only until that vector changes.
const FakeWindow* FakeWindows::find(std::int64_t hwnd) const {
  for (const auto& w : windows)
    if (w.hwnd == hwnd && hwnd != 0) return &w;
  return nullptr;
}

bool FakeWindows::enum_windows(const std::function<bool(std::int64_t)>& each) {
  calls.push_back("EnumWindows");
  // `seen` counts windows already handed out. With enum_fails_after = 2, the callback sees two
  // windows and the third step returns false. If the list has exactly two windows, the loop ends
  // first and reports success. The default -1 never matches.
  int seen = 0;
  for (const auto& w : windows) {
    if (seen++ == enum_fails_after) return false;
    // A callback that stops the walk ends it, but the call still reports success.
    if (!each(w.hwnd)) break;
  }
  return true;
}
bool FakeWindows::is_window(std::int64_t hwnd) {
  calls.push_back("IsWindow " + n(hwnd));
  return find(hwnd) != nullptr;
}
bool FakeWindows::is_window_visible(std::int64_t hwnd) {
  calls.push_back("IsWindowVisible " + n(hwnd));
  auto* w = find(hwnd);
  return w && w->visible;
}
std::uint32_t FakeWindows::get_window_thread_process_id(std::int64_t hwnd, std::uint32_t* pid) {
  calls.push_back("GetWindowThreadProcessId " + n(hwnd) + (pid ? " pid" : ""));
  auto* w = find(hwnd);
  // For an unknown handle, pid is set to 0 and thread 0 is returned.
  if (pid) *pid = w ? w->pid : 0;
  return w ? w->thread : 0;
}
int FakeWindows::get_window_text_length(std::int64_t hwnd) {
  calls.push_back("GetWindowTextLengthW " + n(hwnd));
  auto* w = find(hwnd);
  return w ? static_cast<int>(w->title.size()) : 0;
}
int FakeWindows::get_window_text(std::int64_t hwnd, char16_t* buf, int max) {
  calls.push_back("GetWindowTextW " + n(hwnd) + " " + n(max));
  auto* w = find(hwnd);
  if (!w || w->text_fails || max <= 0) return 0;
  // At most max - 1 units are copied, leaving room for the terminator. For example, title "abc"
  // with max 3 copies "ab" and returns 2. An unknown window, text_fails or max <= 0 returns 0 and
  // leaves buf untouched.
  const int k = std::min(static_cast<int>(w->title.size()), max - 1);
  std::copy_n(w->title.begin(), k, buf);
  buf[k] = 0;
  return k;
}
std::int64_t FakeWindows::get_foreground_window() {
  calls.push_back("GetForegroundWindow");
  return foreground;
}
bool FakeWindows::attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) {
  calls.push_back("AttachThreadInput " + n(from) + " " + n(to) + (attach ? " TRUE" : " FALSE"));
  // Fails only when both thread ids are equal.
  return from != to;
}
bool FakeWindows::allow_set_foreground_window(std::uint32_t pid) {
  calls.push_back("AllowSetForegroundWindow " + n(pid));
  return true;
}
bool FakeWindows::set_window_pos(std::int64_t hwnd, std::int64_t after, int x, int y, int cx,
                                 int cy, std::uint32_t flags) {
  calls.push_back("SetWindowPos " + n(hwnd) + " " + n(after) + " " + n(x) + " " + n(y) + " " +
                  n(cx) + " " + n(cy) + " " + n(flags));
  return false;  // a refused call must not stop the sequence
}
bool FakeWindows::bring_window_to_top(std::int64_t hwnd) {
  calls.push_back("BringWindowToTop " + n(hwnd));
  return false;
}
bool FakeWindows::show_window(std::int64_t hwnd, int cmd) {
  calls.push_back("ShowWindow " + n(hwnd) + " " + n(cmd));
  return false;
}
bool FakeWindows::set_foreground_window(std::int64_t hwnd) {
  calls.push_back("SetForegroundWindow " + n(hwnd));
  return false;
}
void FakeWindows::switch_to_this_window(std::int64_t hwnd, bool alt_tab) {
  calls.push_back("SwitchToThisWindow " + n(hwnd) + (alt_tab ? " TRUE" : " FALSE"));
}

}  // namespace tabferry::testing
