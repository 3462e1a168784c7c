/*
 * Builds the fake desktop from JSON text: its windows, foreground handle, queued window events and
 * a flag that makes installing the monitor fail. load_sim_desktop reads the file that
 * TABFERRY_SIM_DESKTOP names and hands its text to parse_sim_desktop. parse_sim_desktop turns any
 * std::exception, from parsing or from a missing or mistyped field, into an error starting "fake
 * desktop: ". log_sim_call appends one line to the file that TABFERRY_SIM_CALL_LOG names, and does
 * nothing when that variable is unset or the file cannot be opened.
 */
#include "platform/sim/sim_desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "velmora/files.hpp"

namespace tabferry::sim {

namespace {

using nlohmann::json;

// JSON strings are valid UTF-8 once parsed.
std::u16string to_utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    int len = 1;
    // The lead byte's high bits give the sequence length and its payload bits; each continuation
    // byte adds six more bits.
    if (b < 0x80) {
      cp = b;
    } else if ((b >> 5) == 0x6) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b >> 4) == 0xE) {
      cp = b & 0x0F;
      len = 3;
    } else {
      cp = b & 0x07;
      len = 4;
    }
    // The loop stops at the end of the text, so a cut-off sequence keeps the bits read so far; for
    // C3 A9, cp = (0x03 << 6) | 0x29 = 0xE9.
    for (int k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    // Above the BMP a surrogate pair is written: U+1F600 gives 0xD83D and then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

SimWindow read_window(const json& w) {
  SimWindow s;
  s.hwnd = w.at("hwnd").get<std::int64_t>();
  s.pid = w.at("pid").get<std::uint32_t>();
  s.thread = w.value("thread", s.pid);
  // titleUnits gives raw UTF-16 units, so a title may hold sequences that a UTF-8 string cannot
  // carry.
  if (w.contains("titleUnits")) {
    for (const auto& u : w.at("titleUnits")) s.title.push_back(u.get<std::uint16_t>());
  } else {
    s.title = to_utf16(w.value("title", std::string()));
  }
  s.visible = w.value("visible", true);
  return s;
}

WinEvent read_event(const json& e) {
  WinEvent ev;
  const auto& kind = e.at("event");
  if (kind.is_number()) {
    ev.code = kind.get<std::uint32_t>();
  } else if (kind == "create") {
    ev.code = kEventObjectCreate;
  } else if (kind == "destroy") {
    ev.code = kEventObjectDestroy;
  } else if (kind == "unregistered") {
    // An unregistered event keeps code 0 and is marked unclassified.
    ev.named = false;
    ev.description = e.value("description", std::string("unknown"));
  } else {
    // This is caught by parse_sim_desktop and returned as its error.
    throw std::invalid_argument("unknown event " + kind.dump());
  }
  ev.hwnd = e.value("hwnd", std::int64_t{0});
  ev.object_id = e.value("objectId", std::int32_t{0});
  ev.child_id = e.value("childId", std::int32_t{0});
  ev.thread_id = e.value("thread", std::uint32_t{0});
  ev.time_ms = e.value("time", std::uint32_t{0});
  return ev;
}

}  // namespace

velmora::Expected<SimDesktop> parse_sim_desktop(std::string_view text) {
  try {
    const json j = json::parse(text);
    SimDesktop d;
    for (const auto& w : j.value("windows", json::array())) d.windows.push_back(read_window(w));
    // An absent or null foreground leaves 0, meaning no window.
    if (j.contains("foreground") && !j.at("foreground").is_null())
      d.foreground = j.at("foreground").get<std::int64_t>();
    for (const auto& e : j.value("events", json::array())) d.events.push_back(read_event(e));
    d.monitor_fails = j.value("monitor", std::string()) == "fail";
    return d;
  } catch (const std::exception& e) {
    return velmora::Error{std::string("fake desktop: ") + e.what()};
  }
}

velmora::Expected<SimDesktop> load_sim_desktop() {
  const char* path = std::getenv("TABFERRY_SIM_DESKTOP");
  // An unset or empty variable, or a missing file, gives an empty desktop rather than an error.
  if (!path || !*path) return SimDesktop{};
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return SimDesktop{};
  auto text = velmora::read_file(path);
  if (!text) return velmora::Error{"fake desktop: " + text.error()};
  return parse_sim_desktop(*text);
}

void log_sim_call(std::string_view line) {
  const char* path = std::getenv("TABFERRY_SIM_CALL_LOG");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l(line);
  l += '\n';
  // One write per line, so the lines of concurrent callers never interleave.
  (void)!::write(fd, l.data(), l.size());
  ::close(fd);
}

}  // namespace tabferry::sim
