/*
 * Reads a focus-window payload from a JSON node, either as a three-element array or as an object
 * with `hwnd`, `browser` and `title` fields, each of which may be null. It logs the payload in a
 * debug form and then brings the given window to the front through the `WindowFunctions`
 * interface. `bring_window_to_front` looks up the thread of the target window and of the current
 * foreground window. `focus_plan` turns those into an ordered list of steps, and `run_focus_plan`
 * carries the steps out in that order.
 */
#include "focus.hpp"

#include <limits>

#include "log_targets.hpp"
#include "velmora/text.hpp"

namespace tabferry {

namespace json = velmora::json;

namespace {

constexpr std::string_view kStruct = "struct FocusWindowPayload";

// Null gives an empty optional. A negative integer is read from `n.i`, a positive one from `n.u`,
// which must fit in int64: 2^63 is refused with "invalid value ... expected i64".
velmora::Expected<std::optional<std::int64_t>> read_hwnd(const json::Node& n) {
  if (n.kind == json::Kind::Null) return std::optional<std::int64_t>{};
  if (n.kind != json::Kind::Integer) return json::invalid_type(n, "i64");
  if (n.negative) return std::optional<std::int64_t>{n.i};
  if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return velmora::Error{"invalid value: " + json::describe(n) + ", expected i64" +
                          json::at(n.end)};
  return std::optional<std::int64_t>{static_cast<std::int64_t>(n.u)};
}

// Null gives an empty optional; any kind other than a string is a type error.
velmora::Expected<std::optional<std::string>> read_text(const json::Node& n) {
  if (n.kind == json::Kind::Null) return std::optional<std::string>{};
  if (n.kind != json::Kind::String) return json::invalid_type(n, "a string");
  return std::optional<std::string>{n.str};
}

// Debug quoting: the title is the page's own text, so nothing in it may break the log
// line.
std::string quoted(const std::string& s) {
  return "\"" + velmora::escape_control(s, velmora::EscapeForm::Debug) + "\"";
}

// Renders an optional as "Some(...)" or "None", e.g. Some(42) for an hwnd of 42.
template <class T, class F>
std::string opt(const std::optional<T>& v, F show) {
  return v ? "Some(" + show(*v) + ")" : "None";
}

}  // namespace

velmora::Expected<FocusWindowPayload> read_focus_payload(const json::Node& n) {
  FocusWindowPayload p;
  // The array form is positional: exactly three items, in the order hwnd, browser, title. Two
  // items give "invalid length 2", four give "trailing characters".
  if (n.is_array()) {
    if (n.items.size() < 3)
      return velmora::Error{"invalid length " + std::to_string(n.items.size()) + ", expected " +
                            std::string(kStruct) + " with 3 elements" + json::at(n.end)};
    if (n.items.size() > 3) return velmora::Error{"trailing characters" + json::at(n.end)};
    auto h = read_hwnd(n.items[0]);
    if (!h) return velmora::Error{h.error()};
    auto b = read_text(n.items[1]);
    if (!b) return velmora::Error{b.error()};
    auto t = read_text(n.items[2]);
    if (!t) return velmora::Error{t.error()};
    return FocusWindowPayload{*h, *b, *t};
  }
  // In the object form, unknown keys are skipped, and a missing key leaves that field as the
  // payload's default.
  if (!n.is_object()) return json::invalid_type(n, kStruct);
  bool seen_hwnd = false, seen_browser = false, seen_title = false;
  for (std::size_t i = 0; i < n.members.size(); ++i) {
    const auto& [key, value] = n.members[i];
    // `seen` points at the flag for a known key and is null for any other key, so one check both
    // skips unknown keys and finds duplicates.
    bool* seen = key == "hwnd"      ? &seen_hwnd
                 : key == "browser" ? &seen_browser
                 : key == "title"   ? &seen_title
                                    : nullptr;
    if (!seen) continue;
    if (*seen) {
      // The duplicate error points at the end of its key when `key_ends` has that entry, and
      // otherwise at the end of its value.
      const auto where = i < n.key_ends.size() ? n.key_ends[i] : value.end;
      return velmora::Error{"duplicate field `" + key + "`" + json::at(where)};
    }
    *seen = true;
    if (key == "hwnd") {
      auto h = read_hwnd(value);
      if (!h) return velmora::Error{h.error()};
      p.hwnd = *h;
    } else {
      auto t = read_text(value);
      if (!t) return velmora::Error{t.error()};
      (key == "browser" ? p.browser : p.title) = *t;
    }
  }
  return p;
}

std::string debug_form(const FocusWindowPayload& p) {
  return "FocusWindowPayload { hwnd: " +
         opt(p.hwnd, [](std::int64_t h) { return std::to_string(h); }) +
         ", browser: " + opt(p.browser, quoted) + ", title: " + opt(p.title, quoted) + " }";
}

std::string hwnd_text(std::int64_t hwnd) {
  return "HWND(" + std::to_string(hwnd) + ")";
}

velmora::Status focus_window_windows(WindowFunctions& w, const FocusWindowPayload& p) {
  focus_log()->info("[sidecar] focus_window_windows payload: {}", debug_form(p));
  // An hwnd that is null or absent fails before any window call is made. A value that `is_window`
  // rejects fails next.
  if (!p.hwnd) return velmora::Error{"No HWND provided in payload"};
  if (!w.is_window(*p.hwnd))
    return velmora::Error{"Invalid HWND received: " + std::to_string(*p.hwnd)};
  bring_window_to_front(w, *p.hwnd);
  return velmora::Status::success();
}

std::vector<FocusStep> focus_plan(std::uint32_t foreground_thread) {
  std::vector<FocusStep> plan;
  // A zero foreground thread gives nine steps. A nonzero one gives eleven, with `AttachInput`
  // first and `DetachInput` last around the same nine.
  const bool join = foreground_thread != 0;
  if (join) plan.push_back(FocusStep::AttachInput);
  for (auto step :
       {FocusStep::ReadProcessId, FocusStep::AllowAnyForeground, FocusStep::AllowProcessForeground,
        FocusStep::MakeTopmost, FocusStep::MakeNotTopmost, FocusStep::BringToTop, FocusStep::Show,
        FocusStep::SetForeground, FocusStep::SwitchTo})
    plan.push_back(step);
  if (join) plan.push_back(FocusStep::DetachInput);
  return plan;
}

void run_focus_plan(WindowFunctions& w, const FocusTarget& t, const std::vector<FocusStep>& plan) {
  bool attached = false;
  std::uint32_t pid = 0;
  for (const auto step : plan) {
    switch (step) {
      case FocusStep::AttachInput:
        // Records whether the attach succeeded, so that `DetachInput` undoes only an attach that
        // took place.
        attached = w.attach_thread_input(t.foreground_thread, t.thread, true);
        break;
      case FocusStep::ReadProcessId:
        // The pid read here feeds `AllowProcessForeground`, so this step must come before it in
        // the plan; otherwise the pid passed stays 0.
        w.get_window_thread_process_id(t.hwnd, &pid);
        focus_log()->info("window pid: {}", pid);
        break;
      case FocusStep::AllowAnyForeground:
        w.allow_set_foreground_window(kAsfwAny);
        break;
      case FocusStep::AllowProcessForeground:
        w.allow_set_foreground_window(pid);
        break;
      // Sets the window topmost and then clears the flag again, with `kSwpNoSizeNoMove` keeping
      // its size and position.
      case FocusStep::MakeTopmost:
        w.set_window_pos(t.hwnd, kHwndTopmost, 0, 0, 0, 0, kSwpNoSizeNoMove);
        break;
      case FocusStep::MakeNotTopmost:
        w.set_window_pos(t.hwnd, kHwndNoTopmost, 0, 0, 0, 0, kSwpNoSizeNoMove);
        break;
      case FocusStep::BringToTop:
        w.bring_window_to_top(t.hwnd);
        break;
      case FocusStep::Show:
        w.show_window(t.hwnd, kSwShow);
        break;
      case FocusStep::SetForeground:
        w.set_foreground_window(t.hwnd);
        break;
      case FocusStep::SwitchTo:
        w.switch_to_this_window(t.hwnd, true);
        break;
      case FocusStep::DetachInput:
        if (attached) w.attach_thread_input(t.foreground_thread, t.thread, false);
        attached = false;
        break;
    }
  }
}

void bring_window_to_front(WindowFunctions& w, std::int64_t hwnd) {
  focus_log()->info("[sidecar] bring_window_to_front hwnd={}", hwnd_text(hwnd));
  const std::int64_t fg = w.get_foreground_window();
  // Passing null asks only for the thread id. The foreground thread is filled in from the current
  // foreground window just after.
  FocusTarget target{hwnd, w.get_window_thread_process_id(hwnd, nullptr), 0};
  target.foreground_thread = w.get_window_thread_process_id(fg, nullptr);
  run_focus_plan(w, target, focus_plan(target.foreground_thread));
  focus_log()->info("[sidecar] bring_window_to_front completed for hwnd={}", hwnd_text(hwnd));
}

}  // namespace tabferry
