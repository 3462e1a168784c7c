/*
 * Implements the simulated desktop behind the Desktop interface. The "desktop" section is checked,
 * applied and read back through callbacks registered with SimDesktop, and every query answers from
 * the state the last apply left under `mu_`. check_section validates a whole section without
 * touching state, then apply_section builds the new windows, processes, programs and apps in
 * locals and swaps them in under the lock, so readers see either the old state or the new one. The
 * calls first ask the desk through enter_call whether to fail, then change state under the lock,
 * and record themselves only after the lock is released.
 */
#include "platform/sim/sim_windows.hpp"

#include <unistd.h>

#include <charconv>

#include "platform/sim/demo_desktop.hpp"
#include "platform/sim/sim_fields.hpp"
#include "platform/sim/sim_icons.hpp"
#include "velmora/os_error.hpp"
#include "velmora/text.hpp"

namespace tunedock::platform::sim {

namespace {

// The error activate_application returns when the app id is not in the "apps" list.
const velmora::PlatformError kAppNotFound{0x80070002, "The system cannot find the file specified."};

// Reads a "processes" key as a decimal pid: the whole string must be digits that fit 32 bits, so
// "12a", "", "-1" and "4294967296" all give nothing, while "0" gives 0.
std::optional<std::uint32_t> read_pid_key(const std::string& s) {
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return pid;
}

// A whole number from 1 to `max`, however the JSON value holds it.
bool is_whole(const Json& v, std::uint64_t max) {
  // An unsigned value is compared directly; a signed one is cast only after it is known to be at
  // least 1, so -3 fails instead of wrapping to a huge number. A fractional 2.5 is neither kind
  // and fails.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= max;
  return v.is_number_integer() && v.get<std::int64_t>() >= 1 &&
         static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max;
}

// Any id from 1 up; zero is refused.
bool is_window_id(const Json& v) {
  return is_whole(v, UINT64_MAX);
}

// Checks "programs" or "apps": an object with non-empty keys whose entries hold only an optional
// string `name` and an optional `icon` that check_icon accepts. The first fault is returned,
// prefixed with the section and key.
velmora::Status check_named(const Json& v, const char* section) {
  if (!v.is_object()) return velmora::Error{std::string("`") + section + "` must be an object"};
  for (const auto& [key, entry] : v.items()) {
    const std::string where = std::string("`") + section + "` `" + key + "`: ";
    if (key.empty()) return velmora::Error{std::string("`") + section + "`: empty key"};
    if (!entry.is_object()) return velmora::Error{where + "expected an object"};
    if (auto st = only_fields(entry, {"name", "icon"}); !st)
      return velmora::Error{where + st.error()};
    if (entry.contains("name") && !entry["name"].is_string())
      return velmora::Error{where + "`name` must be a string"};
    if (entry.contains("icon"))
      if (auto st = check_icon(entry["icon"]); !st) return velmora::Error{where + st.error()};
  }
  return {};
}

}  // namespace

// Registers the "desktop" section with its check, apply and get callbacks, starting from
// demo::desktop().
SimWindows::SimWindows(SimDesktop& desk) : desk_(desk) {
  for (const char* c : {"activate_application", "set_foreground_window", "restore_window"})
    desk_.declare_call(c);
  desk_.declare_call("window_app_id", true);
  desk_.add_section(Section{"desktop", [this](const Json& v) { return check_section(v); },
                            [this](const Json& v) { apply_section(v); },
                            [this] { return get_section(); }, demo::desktop()});
}

// Linear search by id; the caller holds `mu_`. Ids are unique because check_section refuses a
// repeated id.
SimWindows::Window* SimWindows::find(WindowId w) {
  for (auto& win : windows_)
    if (win.top.id == w) return &win;
  return nullptr;
}

// Both sides are lowered in ASCII only, so a key "C:\\App.EXE" matches a lookup for "c:\\app.exe".
// The first match in section order wins. The caller holds `mu_` for the list.
const SimWindows::Named* SimWindows::lookup(const std::vector<Named>& list, std::string_view key) {
  const std::string k = ascii_lower(key);
  for (const auto& n : list)
    if (ascii_lower(n.key) == k) return &n;
  return nullptr;
}

std::optional<WindowId> SimWindows::foreground_window() {
  std::lock_guard lk(mu_);
  return foreground_;
}

std::vector<TopWindow> SimWindows::top_level_windows() {
  std::lock_guard lk(mu_);
  std::vector<TopWindow> out;
  for (const auto& w : windows_) {
    out.push_back(w.top);
    // Windows given as "pid": "self" take the running program's id at each listing, not a stored
    // one.
    if (w.own_process) out.back().process_id = current_process_id();
  }
  return out;
}

std::optional<std::string> SimWindows::window_app_id(WindowId w) {
  // A failed lookup is no id, as the shell's is.
  if (desk_.enter_call("window_app_id")) return std::nullopt;
  std::lock_guard lk(mu_);
  const Window* win = find(w);
  // An empty app id counts as none.
  if (!win || win->app_id.empty()) return std::nullopt;
  return win->app_id;
}

std::optional<std::uint32_t> SimWindows::window_process_id(WindowId w) {
  std::lock_guard lk(mu_);
  const Window* win = find(w);
  if (!win) return std::nullopt;
  return win->own_process ? current_process_id() : win->top.process_id;
}

std::uint32_t SimWindows::current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::string> SimWindows::process_image_path(std::uint32_t pid) {
  // The running program is answered with its real executable path first. Only when that read
  // fails, or the pid is another, does the "processes" map decide.
  if (pid == current_process_id()) {
    auto exe = current_executable();
    if (exe) return exe->string();
  }
  std::lock_guard lk(mu_);
  auto it = processes_.find(pid);
  if (it == processes_.end()) return std::nullopt;
  return it->second;
}

bool SimWindows::is_minimized(WindowId w) {
  std::lock_guard lk(mu_);
  const Window* win = find(w);
  return win && win->minimized;
}

void SimWindows::restore_window(WindowId w) {
  // A failed call and an unknown window both return without changing or recording anything.
  if (desk_.enter_call("restore_window")) return;
  {
    std::lock_guard lk(mu_);
    Window* win = find(w);
    if (!win) return;
    win->minimized = false;
  }
  desk_.record_call("restore_window", Json{{"window", w}});
}

bool SimWindows::set_foreground_window(WindowId w) {
  // Returns false when the desk makes the call fail or the id is unknown; only a change that
  // happened is recorded.
  if (desk_.enter_call("set_foreground_window")) return false;
  {
    std::lock_guard lk(mu_);
    if (!find(w)) return false;
    foreground_ = w;
  }
  desk_.record_call("set_foreground_window", Json{{"window", w}});
  return true;
}

std::optional<velmora::PlatformError> SimWindows::activate_application(
    std::string_view app_user_model_id) {
  if (auto err = desk_.enter_call("activate_application")) return err;
  std::optional<WindowId> raised;
  {
    std::lock_guard lk(mu_);
    // The apps lookup ignores ASCII case, but the window match below compares appId exactly. So an
    // app listed as "Foo" raises no window whose appId is "foo", yet the call still succeeds.
    if (!lookup(apps_, app_user_model_id)) return kAppNotFound;
    // The application comes up in its first visible window, restored.
    for (auto& w : windows_)
      if (w.top.visible && w.app_id == app_user_model_id) {
        w.minimized = false;
        foreground_ = raised = w.top.id;
        break;
      }
  }
  // Recorded even when no window was raised, with "window": null.
  desk_.record_call(
      "activate_application",
      Json{{"appId", app_user_model_id}, {"window", raised ? Json(*raised) : Json(nullptr)}});
  return std::nullopt;
}

std::optional<std::string> SimWindows::file_display_name(const std::filesystem::path& exe) {
  std::lock_guard lk(mu_);
  // The program is found by the executable path's string. A missing entry, an absent name or a
  // name that is blank after trimming gives nothing.
  const Named* n = lookup(programs_, exe.string());
  if (!n || !n->name) return std::nullopt;
  std::string name(velmora::trim_ascii(*n->name));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<IconPixels> SimWindows::file_icon(const std::filesystem::path& exe) {
  std::lock_guard lk(mu_);
  const Named* n = lookup(programs_, exe.string());
  if (!n || !n->icon) return std::nullopt;
  // The icon is kept as the section gave it and expanded again on each call.
  return expand_icon(*n->icon);
}

std::optional<AppsFolderItem> SimWindows::apps_folder_item(std::string_view app_id) {
  std::lock_guard lk(mu_);
  const Named* n = lookup(apps_, app_id);
  if (!n) return std::nullopt;
  AppsFolderItem item;
  // An app without a name is still found, with an empty display name.
  item.display_name = n->name.value_or("");
  if (n->icon) item.icon = expand_icon(*n->icon);
  return item;
}

velmora::Expected<std::filesystem::path> SimWindows::current_executable() {
  std::error_code ec;
  // Reads the /proc/self/exe link. A failure comes back as the OS error text.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return velmora::Error{velmora::os_error_text(ec.value())};
  return p;
}

velmora::Status SimWindows::check_section(const Json& v) const {
  // Fields are checked in order, and windows come first because the foreground check needs their
  // ids. For example, two windows with id 7 fail at the second: "`windows`[1]: window 7 is listed
  // twice".
  if (!v.is_object()) return velmora::Error{"expected an object"};
  if (auto st = only_fields(v, {"windows", "foreground", "processes", "programs", "apps"}); !st)
    return st;
  std::vector<std::uint64_t> ids;
  if (v.contains("windows")) {
    if (!v["windows"].is_array()) return velmora::Error{"`windows` must be an array"};
    for (std::size_t i = 0; i < v["windows"].size(); ++i) {
      const Json& w = v["windows"][i];
      const std::string where = "`windows`[" + std::to_string(i) + "]: ";
      if (!w.is_object()) return velmora::Error{where + "expected an object"};
      if (auto st = only_fields(
              w, {"id", "visible", "owner", "toolWindow", "title", "pid", "appId", "minimized"});
          !st)
        return velmora::Error{where + st.error()};
      if (!w.contains("id") || !is_window_id(w["id"]))
        return velmora::Error{where + "`id` must be a positive integer"};
      for (auto id : ids)
        if (id == w["id"].get<std::uint64_t>())
          return velmora::Error{where + "window " + std::to_string(id) + " is listed twice"};
      ids.push_back(w["id"].get<std::uint64_t>());
      for (const char* f : {"visible", "owner", "toolWindow", "minimized"})
        if (w.contains(f) && !w[f].is_boolean())
          return velmora::Error{where + "`" + f + "` must be true or false"};
      for (const char* f : {"title", "appId"})
        if (w.contains(f) && !w[f].is_string())
          return velmora::Error{where + "`" + f + "` must be a string"};
      // "pid" is either the string "self" or a whole number from 1 to 0xFFFFFFFF; 0 is refused.
      if (w.contains("pid") && w["pid"] != "self" && !is_whole(w["pid"], 0xFFFFFFFFu))
        return velmora::Error{where + "`pid` must be a process id or \"self\""};
    }
  }
  // Absent or null means no foreground window. Otherwise the value must equal an id gathered
  // above: with windows 3 and 5, a foreground of 4 fails.
  if (v.contains("foreground") && !v["foreground"].is_null()) {
    bool listed = false;
    for (auto id : ids) listed = listed || v["foreground"] == id;
    if (!listed) return velmora::Error{"`foreground` must be the id of a listed window, or null"};
  }
  if (v.contains("processes")) {
    if (!v["processes"].is_object()) return velmora::Error{"`processes` must be an object"};
    // Each key must read as a pid and each path must be a non-empty string.
    for (const auto& [pid, path] : v["processes"].items()) {
      if (!read_pid_key(pid))
        return velmora::Error{"`processes`: `" + pid + "` is not a process id"};
      if (!path.is_string() || path.get<std::string>().empty())
        return velmora::Error{"`processes` `" + pid + "`: the image path must be a string"};
    }
  }
  for (const char* f : {"programs", "apps"})
    if (v.contains(f))
      if (auto st = check_named(v[f], f); !st) return st;
  return {};
}

void SimWindows::apply_section(const Json& v) {
  // Relies on check_section having passed, so fields are read without further checks. Missing
  // fields take defaults: visible true, owner, toolWindow and minimized false, title and appId
  // empty.
  std::vector<Window> windows;
  for (const auto& w : v.value("windows", Json::array())) {
    Window win;
    win.top.id = w["id"].get<std::uint64_t>();
    win.top.visible = w.value("visible", true);
    win.top.has_owner = w.value("owner", false);
    win.top.tool_window = w.value("toolWindow", false);
    win.top.title = w.value("title", "");
    win.own_process = w.contains("pid") && w["pid"] == "self";
    // Without a pid, process_id keeps whatever TopWindow starts with.
    if (w.contains("pid") && !win.own_process) win.top.process_id = w["pid"].get<std::uint32_t>();
    win.app_id = w.value("appId", "");
    win.minimized = w.value("minimized", false);
    windows.push_back(std::move(win));
  }
  std::map<std::uint32_t, std::string> processes;
  const Json listed = v.value("processes", Json::object());
  for (const auto& [pid, path] : listed.items())
    processes[*read_pid_key(pid)] = path.get<std::string>();
  // Keeps each entry's key exactly as given; case is only folded when lookup compares.
  auto named = [&](const char* f) {
    std::vector<Named> out;
    const Json entries = v.value(f, Json::object());
    for (const auto& [key, e] : entries.items()) {
      Named n{key, std::nullopt, std::nullopt};
      if (e.contains("name")) n.name = e["name"].get<std::string>();
      if (e.contains("icon")) n.icon = e["icon"];
      out.push_back(std::move(n));
    }
    return out;
  };
  std::lock_guard lk(mu_);
  windows_ = std::move(windows);
  // The foreground is cleared on every apply, so a section that names none leaves no foreground
  // window.
  foreground_.reset();
  if (v.contains("foreground") && !v["foreground"].is_null())
    foreground_ = v["foreground"].get<std::uint64_t>();
  processes_ = std::move(processes);
  programs_ = named("programs");
  apps_ = named("apps");
}

Json SimWindows::get_section() const {
  // Reports the current state in the section's shape, writing every window field, defaults
  // included. Own-process windows come back as "self", and an empty appId is left out.
  std::lock_guard lk(mu_);
  Json windows = Json::array();
  for (const auto& w : windows_) {
    Json j{{"id", w.top.id},
           {"visible", w.top.visible},
           {"owner", w.top.has_owner},
           {"toolWindow", w.top.tool_window},
           {"title", w.top.title}};
    j["pid"] = w.own_process ? Json("self") : Json(w.top.process_id);
    if (!w.app_id.empty()) j["appId"] = w.app_id;
    j["minimized"] = w.minimized;
    windows.push_back(std::move(j));
  }
  Json processes = Json::object();
  // Pids become decimal string keys, the form read_pid_key reads.
  for (const auto& [pid, path] : processes_) processes[std::to_string(pid)] = path;
  auto named = [](const std::vector<Named>& list) {
    Json out = Json::object();
    for (const auto& n : list) {
      Json e = Json::object();
      if (n.name) e["name"] = *n.name;
      if (n.icon) e["icon"] = *n.icon;
      out[n.key] = std::move(e);
    }
    return out;
  };
  return Json{{"windows", std::move(windows)},
              {"foreground", foreground_ ? Json(*foreground_) : Json(nullptr)},
              {"processes", std::move(processes)},
              {"programs", named(programs_)},
              {"apps", named(apps_)}};
}

}  // namespace tunedock::platform::sim
