// Window functions over the fake desktop. Every call is written to the call log, in the
// order made, so tests can check a sequence; queries are answered from the desktop file
// as it is at the moment of the call. Actions change nothing on the fake desktop.

#include "platform/window_functions.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/sim/sim_desktop.hpp"

namespace tabferry {

namespace {

using sim::log_sim_call;
using sim::SimWindow;

// Spells a flag for the call log: b(true) is "TRUE".
std::string b(bool v) {
  return v ? "TRUE" : "FALSE";
}

// Methods that need a window reload the file once through find(). A file that fails to load is
// reported on standard error and answers as though it held no windows.
class SimWindowFunctions final : public WindowFunctions {
 public:
  bool enum_windows(const std::function<bool(std::int64_t)>& each) override {
    auto d = desktop();
    log_sim_call("EnumWindows()");
    // A desktop file that fails to load fails the enumeration, after the call is logged.
    if (!d) return false;
    // Windows are reported in the file's order; a false from each stops the loop early but still
    // counts as success.
    for (const auto& w : d->windows)
      if (!each(w.hwnd)) break;
    return true;
  }

  bool is_window(std::int64_t hwnd) override {
    const bool r = find(hwnd).has_value();
    log_sim_call("IsWindow(" + std::to_string(hwnd) + ") = " + b(r));
    return r;
  }

  bool is_window_visible(std::int64_t hwnd) override {
    auto w = find(hwnd);
    const bool r = w && w->visible;
    log_sim_call("IsWindowVisible(" + std::to_string(hwnd) + ") = " + b(r));
    return r;
  }

  std::uint32_t get_window_thread_process_id(std::int64_t hwnd, std::uint32_t* pid) override {
    auto w = find(hwnd);
    // An unknown handle gives thread 0 and, when a pid is asked for, pid 0.
    const std::uint32_t thread = w ? w->thread : 0;
    // For example, "GetWindowThreadProcessId(5, &pid) = 7 pid=9".
    std::string line = "GetWindowThreadProcessId(" + std::to_string(hwnd) + ", " +
                       (pid ? "&pid" : "null") + ") = " + std::to_string(thread);
    if (pid) {
      *pid = w ? w->pid : 0;
      line += " pid=" + std::to_string(*pid);
    }
    log_sim_call(line);
    return thread;
  }

  int get_window_text_length(std::int64_t hwnd) override {
    auto w = find(hwnd);
    const int n = w ? static_cast<int>(w->title.size()) : 0;
    log_sim_call("GetWindowTextLengthW(" + std::to_string(hwnd) + ") = " + std::to_string(n));
    return n;
  }

  int get_window_text(std::int64_t hwnd, char16_t* buf, int max) override {
    auto w = find(hwnd);
    int n = 0;
    // With max at or below 0, nothing is written to buf; a 5-unit title with max 3 copies 2 units
    // and a terminator and returns 2.
    if (w && max > 0) {
      n = std::min(static_cast<int>(w->title.size()), max - 1);
      std::copy_n(w->title.begin(), n, buf);
      buf[n] = 0;
    }
    log_sim_call("GetWindowTextW(" + std::to_string(hwnd) + ", " + std::to_string(max) +
                 ") = " + std::to_string(n));
    return n;
  }

  std::int64_t get_foreground_window() override {
    auto d = desktop();
    // A failed load answers 0, meaning no foreground window.
    const std::int64_t fg = d ? d->foreground : 0;
    log_sim_call("GetForegroundWindow() = " + std::to_string(fg));
    return fg;
  }

  // Logs the call and answers without touching the fake desktop; zero thread ids are refused as
  // well as equal ones.
  bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) override {
    log_sim_call("AttachThreadInput(" + std::to_string(from) + ", " + std::to_string(to) + ", " +
                 b(attach) + ")");
    // The system refuses to join a thread's input with its own.
    return from != to && from != 0 && to != 0;
  }

  bool allow_set_foreground_window(std::uint32_t pid) override {
    // kAsfwAny is logged by name, and the call always succeeds.
    log_sim_call("AllowSetForegroundWindow(" +
                 (pid == kAsfwAny ? std::string("ASFW_ANY") : std::to_string(pid)) + ")");
    return true;
  }

  // This and the other actions below log their arguments and succeed exactly when the handle is a
  // window in the file.
  bool set_window_pos(std::int64_t hwnd, std::int64_t after, int x, int y, int cx, int cy,
                      std::uint32_t flags) override {
    log_sim_call("SetWindowPos(" + std::to_string(hwnd) + ", " + std::to_string(after) + ", " +
                 std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(cx) + ", " +
                 std::to_string(cy) + ", " + std::to_string(flags) + ")");
    return find(hwnd).has_value();
  }

  bool bring_window_to_top(std::int64_t hwnd) override {
    log_sim_call("BringWindowToTop(" + std::to_string(hwnd) + ")");
    return find(hwnd).has_value();
  }

  bool show_window(std::int64_t hwnd, int cmd) override {
    log_sim_call("ShowWindow(" + std::to_string(hwnd) + ", " + std::to_string(cmd) + ")");
    return find(hwnd).has_value();
  }

  bool set_foreground_window(std::int64_t hwnd) override {
    log_sim_call("SetForegroundWindow(" + std::to_string(hwnd) + ")");
    return find(hwnd).has_value();
  }

  // Only logs; there is no result.
  void switch_to_this_window(std::int64_t hwnd, bool alt_tab) override {
    log_sim_call("SwitchToThisWindow(" + std::to_string(hwnd) + ", " + b(alt_tab) + ")");
  }

 private:
  static std::optional<sim::SimDesktop> desktop() {
    auto d = sim::load_sim_desktop();
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().c_str());
      return std::nullopt;
    }
    return std::move(*d);
  }
  static std::optional<SimWindow> find(std::int64_t hwnd) {
    auto d = desktop();
    // Handle 0 is never found, even if the file lists a window with it.
    if (!d || hwnd == 0) return std::nullopt;
    for (const auto& w : d->windows)
      if (w.hwnd == hwnd) return w;
    return std::nullopt;
  }
};

}  // namespace

// One instance, built on the first call.
WindowFunctions& system_window_functions() {
  static SimWindowFunctions fns;
  return fns;
}

}  // namespace tabferry
