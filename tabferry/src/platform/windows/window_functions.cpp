// The window functions through the real Win32 calls. Handles travel as signed 64-bit
// numbers: a window handle is a pointer-sized value, sign-extended from its 32 bits.

#include "platform/window_functions.hpp"

#include <windows.h>

#include <cstdint>

namespace tabferry {

namespace {

// On 32-bit builds the cast keeps only the low 32 bits, and the sign extension in from_hwnd makes
// the round trip exact.
HWND to_hwnd(std::int64_t h) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
}

std::int64_t from_hwnd(HWND h) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(h));
}

// Reaches the callback through the LPARAM and holds a reference to the caller's function, so it is
// valid only while EnumWindows runs.
struct EnumState {
  const std::function<bool(std::int64_t)>& each;
  bool stopped = false;
};

// Returning FALSE stops EnumWindows; stopped records that the caller, not the system, ended the
// enumeration.
BOOL CALLBACK enum_proc(HWND hwnd, LPARAM lp) {
  auto* st = reinterpret_cast<EnumState*>(lp);
  if (st->each(from_hwnd(hwnd))) return TRUE;
  st->stopped = true;
  return FALSE;
}

class Win32WindowFunctions final : public WindowFunctions {
 public:
  bool enum_windows(const std::function<bool(std::int64_t)>& each) override {
    EnumState st{each};
    // A callback that stops the enumeration makes EnumWindows report failure too; that
    // is not a failed enumeration.
    const BOOL ok = EnumWindows(enum_proc, reinterpret_cast<LPARAM>(&st));
    return ok || st.stopped;
  }

  bool is_window(std::int64_t hwnd) override { return IsWindow(to_hwnd(hwnd)) != FALSE; }

  bool is_window_visible(std::int64_t hwnd) override {
    return IsWindowVisible(to_hwnd(hwnd)) != FALSE;
  }

  // The id passes through a DWORD local because the caller's pointer is uint32_t; a null pid asks
  // for the thread id alone, which is 0 for an invalid window.
  std::uint32_t get_window_thread_process_id(std::int64_t hwnd, std::uint32_t* pid) override {
    DWORD p = 0;
    const DWORD thread = GetWindowThreadProcessId(to_hwnd(hwnd), pid ? &p : nullptr);
    if (pid) *pid = p;
    return thread;
  }

  // Counts UTF-16 units without the terminator, so get_window_text needs a max one larger to
  // return the whole text.
  int get_window_text_length(std::int64_t hwnd) override {
    return GetWindowTextLengthW(to_hwnd(hwnd));
  }

  int get_window_text(std::int64_t hwnd, char16_t* buf, int max) override {
    // The reinterpret_cast relies on wchar_t holding UTF-16 units, which the assert checks by
    // size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return GetWindowTextW(to_hwnd(hwnd), reinterpret_cast<wchar_t*>(buf), max);
  }

  std::int64_t get_foreground_window() override { return from_hwnd(GetForegroundWindow()); }

  bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) override {
    return AttachThreadInput(from, to, attach ? TRUE : FALSE) != FALSE;
  }

  bool allow_set_foreground_window(std::uint32_t pid) override {
    return AllowSetForegroundWindow(pid) != FALSE;
  }

  bool set_window_pos(std::int64_t hwnd, std::int64_t insert_after, int x, int y, int cx, int cy,
                      std::uint32_t flags) override {
    return SetWindowPos(to_hwnd(hwnd), to_hwnd(insert_after), x, y, cx, cy, flags) != FALSE;
  }

  bool bring_window_to_top(std::int64_t hwnd) override {
    return BringWindowToTop(to_hwnd(hwnd)) != FALSE;
  }

  bool show_window(std::int64_t hwnd, int cmd) override {
    return ShowWindow(to_hwnd(hwnd), cmd) != FALSE;
  }

  bool set_foreground_window(std::int64_t hwnd) override {
    return SetForegroundWindow(to_hwnd(hwnd)) != FALSE;
  }

  void switch_to_this_window(std::int64_t hwnd, bool alt_tab) override {
    SwitchToThisWindow(to_hwnd(hwnd), alt_tab ? TRUE : FALSE);
  }
};

}  // namespace

// A single shared instance, built on the first call.
WindowFunctions& system_window_functions() {
  static Win32WindowFunctions fns;
  return fns;
}

}  // namespace tabferry
