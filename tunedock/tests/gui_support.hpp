#pragma once
// What the GUI tier's tests share: the display's tools (xdotool, xprop), the tray and work
// area as the window manager has them, and tunedock on the GTK shell with its control
// channel.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "blackbox_support.hpp"

namespace gui {

using namespace blackbox;
using velmora::testing::wait_until;

// A shell command's standard output.
inline std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int cx() const { return x + width / 2; }
  int cy() const { return y + height / 2; }
};

// The tray: trayer's panel window, which holds only our icon.
inline std::optional<Box> tray_box_now() {
  auto out =
      sh("xdotool search --onlyvisible --name '^panel$' getwindowgeometry --shell 2>/dev/null");
  std::smatch m;
  Box b;
  for (auto [key, dst] :
       {std::pair{"X", &b.x}, {"Y", &b.y}, {"WIDTH", &b.width}, {"HEIGHT", &b.height}}) {
    if (!std::regex_search(out, m, std::regex(std::string("\\b") + key + "=(-?\\d+)")))
      return std::nullopt;
    *dst = std::stoi(m[1]);
  }
  return b;
}

// (A busy machine can keep the panel from answering at once.)
inline std::optional<Box> tray_box() {
  std::optional<Box> b;
  wait_until([&] { return (b = tray_box_now()).has_value(); }, kWait);
  return b;
}

// The work area the window manager computes (the tray's strut left out).
inline std::optional<Box> work_area() {
  auto out = sh("xprop -root _NET_WORKAREA 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))")))
    return std::nullopt;
  return Box{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// (xdotool's `mousemove --sync` waits long when the pointer is already there.)
inline void click(int x, int y, int button = 1) {
  sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click " +
     std::to_string(button));
}

// Sends one request through the page's own bridge object and gives its answer. (It takes
// the page's receiver over; the page's own answers are passed by.)
// The shown X windows of the program's window `label` (GTK gives it as the window's role).
inline std::vector<std::string> window_ids(const std::string& label) {
  std::vector<std::string> out;
  std::istringstream ids(sh("xdotool search --onlyvisible --classname '^tunedock$' 2>/dev/null"));
  for (std::string id; ids >> id;)
    if (sh("xprop -id " + id + " WM_WINDOW_ROLE 2>/dev/null").find("= \"" + label + "\"") !=
        std::string::npos)
      out.push_back(id);
  return out;
}

inline std::string window_id(const std::string& label) {
  auto ids = window_ids(label);
  return ids.empty() ? "" : ids.front();
}

// The direct children of the process `pid`.
inline std::vector<int> child_processes(int pid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (int child = 0; children >> child;) out.push_back(child);
  }
  return out;
}

// The first process named `name` (as /proc's comm has it, at most 15 characters) in the
// process tree of `pid`, nearest first, or 0.
inline int process_named(int pid, const std::string& name) {
  std::vector<int> level{pid};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<int> next;
    for (int p : level)
      for (int child : child_processes(p)) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string got;
        std::getline(comm, got);
        if (got.starts_with(name)) return child;
        next.push_back(child);
      }
    level = std::move(next);
  }
  return 0;
}

// The pages' web process (WebKitWebProcess) of the program `pid`, a child of its page
// host, or 0.
inline int web_process(int pid) {
  return process_named(pid, "WebKitWebProces");
}

// The program's page host (tunedock-pages), which holds its windows, or 0.
inline int page_host(int pid) {
  return process_named(pid, "tunedock-pages");
}

// The most memory the process `pid` has held at once (its VmHWM), in kB.
inline long peak_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

inline constexpr const char* kRoundTrip = R"JS(
  const host = window.__tunedock;
  const answer = new Promise((resolve) => host.setReceiver((text) => {
    const m = JSON.parse(text);
    if (m.id === 41) resolve(m);
  }));
  host.post(JSON.stringify({id: 41, cmd: CMD, args: ARGS}));
  return await answer;
)JS";

inline std::string round_trip(const std::string& cmd, const json& args = json::object()) {
  std::string s = kRoundTrip;
  s.replace(s.find("CMD"), 3, json(cmd).dump());
  return s.replace(s.find("ARGS"), 4, args.dump());
}

class GuiShell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* no = std::getenv("TUNEDOCK_NO_DISPLAY"); no && std::string(no) == "1")
      GTEST_SKIP() << "TUNEDOCK_NO_DISPLAY=1: no display for the GTK shell";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display)
        << "no DISPLAY: run the GUI tier through scripts/gui_tests.sh (its own Xvfb), or set "
           "TUNEDOCK_NO_DISPLAY=1 to skip it";
    launch();
    ASSERT_TRUE(td_->connect(ctl_));
    ASSERT_TRUE(wait_until(
        [&] {
          return state("main").value("loaded", false) && state("mixer").value("loaded", false);
        },
        kWait))
        << "both pages load at start";
    // Away from every window, so a click's focus changes are ours alone.
    sh("xdotool mousemove 200 200 sleep 0.1");
  }
  void TearDown() override {
    if (td_) {
      EXPECT_EQ(td_->stop(), 0) << log() << td_->child().err();
    }
  }
  // Not a first run (a settings file exists), so both windows stay hidden at start; an
  // empty desktop.
  virtual void launch() {
    td_.emplace(std::string("{}"), std::string("{}"),
                std::map<std::string, std::string>{{"TUNEDOCK_SHELL", "gtk"}});
  }

  json ask(json req) {
    req["id"] = ++id_;
    return request_json(ctl_, req).answer;
  }
  json state(const std::string& window) {
    return ask({{"op", "window"}, {"window", window}, {"action", "state"}}).value("ok", json());
  }
  json script(const std::string& window, const std::string& body) {
    auto a = ask({{"op", "script"}, {"window", window}, {"script", body}});
    EXPECT_TRUE(a.contains("ok")) << a.dump();
    return a.value("ok", json());
  }
  // A call through the page's bridge object (round_trip below). The page hands the object
  // its own receiver once, when it first calls; a call that raced that is made again.
  json page_call(const std::string& window, const std::string& cmd,
                 const json& args = json::object()) {
    json a;
    for (int attempt = 0; attempt < 3; ++attempt) {
      a = ask({{"op", "script"}, {"window", window}, {"script", round_trip(cmd, args)}});
      if (a.contains("ok")) return a["ok"];
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ADD_FAILURE() << window << " " << cmd << ": " << a.dump();
    return json();
  }
  bool becomes(const std::string& window, const char* key, bool value) {
    return wait_until([&] { return state(window).value(key, !value) == value; }, kWait);
  }
  std::string log() { return velmora::testing::read_text(td_->log_file()); }

  std::optional<Tunedock> td_;
  tunedock::ctl::ControlClient ctl_;
  int id_ = 0;
};

// The program as a user meets it: the built-in demo desktop and a settings file of theirs.
class GuiDemo : public GuiShell {
 protected:
  static constexpr const char* kSettings =
      R"({"enabled": true, "backSeconds": 17, "forwardSeconds": 42, "holdMs": 650})";
  void launch() override {
    td_.emplace(std::string(kSettings), std::nullopt,
                std::map<std::string, std::string>{{"TUNEDOCK_SHELL", "gtk"}});
  }
  json settings_file() {
    return json::parse(velmora::testing::read_text(td_->config_dir() / "settings.json"), nullptr,
                       false);
  }
  // Opens the mixer as a user does, with a click on the tray icon; with `focused`, also
  // waits for the keyboard's focus to reach it.
  void open_mixer(bool focused = false) {
    auto tray = tray_box();
    ASSERT_TRUE(tray);
    click(tray->cx(), tray->cy());
    ASSERT_TRUE(becomes("mixer", "visible", true));
    if (focused) {
      ASSERT_TRUE(becomes("mixer", "focused", true));
    }
  }
  // Clicks the centre of the element `selector` names in the shown settings window.
  void click_in_main(const std::string& selector) {
    auto at = script("main",
                     "const e = document.querySelector(" + json(selector).dump() +
                         "); e.scrollIntoView({block: 'center'});"
                         "const r = e.getBoundingClientRect();"
                         "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]");
    ASSERT_TRUE(at.is_array()) << at.dump();
    auto id = sh("xdotool search --onlyvisible --name '^Velmora Media Controller$' | head -1");
    ASSERT_FALSE(id.empty()) << "the settings window is on the display";
    id.pop_back();
    sh("xdotool mousemove --window " + id + " " + std::to_string(at[0].get<int>()) + " " +
       std::to_string(at[1].get<int>()) + " sleep 0.1 click 1");
  }
};

}  // namespace gui
