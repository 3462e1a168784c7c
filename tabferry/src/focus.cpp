#include "focus.hpp"

#include <cstdio>
#include <limits>

#include "log_targets.hpp"

namespace tabferry {

namespace json = velmora::json;

namespace {

constexpr std::string_view kStruct = "struct FocusWindowPayload";

velmora::Expected<std::optional<std::int64_t>> read_hwnd(const json::Node& n) {
  if (n.kind == json::Kind::Null) return std::optional<std::int64_t>{};
  if (n.kind != json::Kind::Integer) return json::invalid_type(n, "i64");
  if (n.negative) return std::optional<std::int64_t>{n.i};
  if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return velmora::Error{"invalid value: " + json::describe(n) + ", expected i64" +
                          json::at(n.end)};
  return std::optional<std::int64_t>{static_cast<std::int64_t>(n.u)};
}

velmora::Expected<std::optional<std::string>> read_text(const json::Node& n) {
  if (n.kind == json::Kind::Null) return std::optional<std::string>{};
  if (n.kind != json::Kind::String) return json::invalid_type(n, "a string");
  return std::optional<std::string>{n.str};
}

// Rust-like debug quoting: the title is the page's own text, so nothing in it may break
// the log line.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

template <class T, class F>
std::string opt(const std::optional<T>& v, F show) {
  return v ? "Some(" + show(*v) + ")" : "None";
}

}  // namespace

velmora::Expected<FocusWindowPayload> read_focus_payload(const json::Node& n) {
  FocusWindowPayload p;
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
  if (!n.is_object()) return json::invalid_type(n, kStruct);
  bool seen_hwnd = false, seen_browser = false, seen_title = false;
  for (std::size_t i = 0; i < n.members.size(); ++i) {
    const auto& [key, value] = n.members[i];
    bool* seen = key == "hwnd"      ? &seen_hwnd
                 : key == "browser" ? &seen_browser
                 : key == "title"   ? &seen_title
                                    : nullptr;
    if (!seen) continue;
    if (*seen) {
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
  if (!p.hwnd) return velmora::Error{"No HWND provided in payload"};
  if (!w.is_window(*p.hwnd))
    return velmora::Error{"Invalid HWND received: " + std::to_string(*p.hwnd)};
  bring_window_to_front(w, *p.hwnd);
  return velmora::Status::success();
}

void bring_window_to_front(WindowFunctions& w, std::int64_t hwnd) {
  focus_log()->info("[sidecar] bring_window_to_front hwnd={}", hwnd_text(hwnd));
  const std::int64_t fg = w.get_foreground_window();
  const std::uint32_t target_thread = w.get_window_thread_process_id(hwnd, nullptr);
  const std::uint32_t fg_thread = w.get_window_thread_process_id(fg, nullptr);
  // Joining our input with the foreground thread's lets the window take the foreground.
  bool attached = false;
  if (fg_thread != 0) attached = w.attach_thread_input(fg_thread, target_thread, true);
  std::uint32_t pid = 0;
  w.get_window_thread_process_id(hwnd, &pid);
  focus_log()->info("window pid: {}", pid);
  w.allow_set_foreground_window(kAsfwAny);
  w.allow_set_foreground_window(pid);
  w.set_window_pos(hwnd, kHwndTopmost, 0, 0, 0, 0, kSwpNoSizeNoMove);
  w.set_window_pos(hwnd, kHwndNoTopmost, 0, 0, 0, 0, kSwpNoSizeNoMove);
  w.bring_window_to_top(hwnd);
  w.show_window(hwnd, kSwShow);
  w.set_foreground_window(hwnd);
  w.switch_to_this_window(hwnd, true);
  // Left joined, the two threads would share one input state for as long as they live:
  // keys and focus of the old foreground window would follow the browser's.
  if (attached) w.attach_thread_input(fg_thread, target_thread, false);
  focus_log()->info("[sidecar] bring_window_to_front completed for hwnd={}", hwnd_text(hwnd));
}

}  // namespace tabferry
