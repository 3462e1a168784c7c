#pragma once
// Bringing a window to the front at the extension's request.

#include <cstdint>
#include <optional>
#include <string>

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

// Every step is tried whatever the ones before returned; the input queues joined to get
// past the foreground lock are separated again at the end.
void bring_window_to_front(WindowFunctions& w, std::int64_t hwnd);

}  // namespace tabferry
