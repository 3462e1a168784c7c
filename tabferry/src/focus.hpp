#pragma once
// Bringing a window to the front at the extension's request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_functions.hpp"
#include "velmora/expected.hpp"
#include "velmora/json_reader.hpp"

namespace tabferry {

struct FocusWindowPayload {
  std::optional<std::int64_t> hwnd;
  std::optional<std::string> browser;  // only logged
  std::optional<std::string> title;    // only logged
  bool operator==(const FocusWindowPayload&) const = default;
};

// An object (other members ignored, none given twice) or an array of exactly
// [hwnd, browser, title]; null members are absent. Errors end " at line L column C".
velmora::Expected<FocusWindowPayload> read_focus_payload(const velmora::json::Node& n);

// `FocusWindowPayload { hwnd: Some(1), browser: Some("Chrome"), title: None }`, texts
// quoted with their control characters escaped.
std::string debug_form(const FocusWindowPayload& p);

// "HWND(123)"
std::string hwnd_text(std::int64_t hwnd);

// Checks the handle names a window, then brings it to the front. The checks are the
// only failures: once they pass the system may still keep another window in front.
velmora::Status focus_window_windows(WindowFunctions& w, const FocusWindowPayload& p);

// One step of bringing a window to the front; the platform's window functions run it.
enum class FocusStep {
  AttachInput,             // join the foreground thread's input with the window's thread's
  ReadProcessId,           // learn the window's process (and log it)
  AllowAnyForeground,      // let any process take the foreground
  AllowProcessForeground,  // let the window's process take the foreground
  MakeTopmost,             // put the window above all others, without moving or sizing it
  MakeNotTopmost,          // and back among the ordinary windows, still in front of them
  BringToTop,
  Show,
  SetForeground,
  SwitchTo,     // as a switch by Alt+Tab would
  DetachInput,  // separate what AttachInput joined (nothing when that failed)
};

// The steps for a window, given the thread of the foreground window (0: none). Joining
// the two input queues gets past the system's foreground lock, so it is done only when
// some thread holds the foreground, and always undone at the end: left joined, the two
// threads would share one input state for as long as they live.
std::vector<FocusStep> focus_plan(std::uint32_t foreground_thread);

// What the steps act on: the window, its thread and the foreground window's thread.
struct FocusTarget {
  std::int64_t hwnd = 0;
  std::uint32_t thread = 0;
  std::uint32_t foreground_thread = 0;
};

// Runs the steps in order; every step is tried whatever the ones before returned.
void run_focus_plan(WindowFunctions& w, const FocusTarget& target,
                    const std::vector<FocusStep>& plan);

// Finds the threads involved, then runs the plan for them.
void bring_window_to_front(WindowFunctions& w, std::int64_t hwnd);

}  // namespace tabferry
