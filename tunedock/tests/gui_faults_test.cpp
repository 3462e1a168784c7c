// The GTK shell when things go wrong or are done from outside: a right click, a web
// process that ends, a window destroyed by the window system, a hidden and shown mixer, a
// page that navigates under a script, an over-long page text, a desktop without a tray and
// a display that goes away. Clicked with xdotool as a user would.

#include <algorithm>
#include <csignal>
#include <set>
#include <sstream>

#include "gui_support.hpp"

// After the project's headers: Xlib defines names such as Status and None as macros.
#include <X11/Xlib.h>

namespace {

using namespace gui;

const char* kMixerText = "return document.body.innerText";

bool shows_sessions(const std::string& text) {
  return text.find("Northern Lights") != std::string::npos &&
         text.find("Episode 42: Tides and Timekeeping") != std::string::npos;
}

class GuiFaults : public GuiDemo {
 protected:
  bool mixer_shows_sessions() {
    std::string text;
    bool ok = wait_until(
        [&] {
          json got = ask({{"op", "script"}, {"window", "mixer"}, {"script", kMixerText}})
                         .value("ok", json());
          text = got.is_string() ? got.get<std::string>() : "";
          return shows_sessions(text);
        },
        kWait);
    if (!ok) ADD_FAILURE() << "the mixer shows: " << text;
    return ok;
  }
  // Ends the pages' web process as a crash would, and waits until the shell has heard.
  void crash_web_process(int times_logged_before) {
    const int web = web_process(td_->child().pid());
    ASSERT_GT(web, 0) << "the program runs a web process";
    ::kill(web, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return crashes_logged() > times_logged_before; }, kWait));
  }
  int crashes_logged() {
    const std::string text = log(), what = "window mixer: the page's web process crashed";
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(GuiFaults, ARightClickInTheMixerOpensNoMenuAndAPopupOfItsOwnIsNoFocusLoss) {
  open_mixer();
  ASSERT_TRUE(becomes("mixer", "focused", true));
  // Its cards in place, so that the window has its size before the pointer goes in.
  ASSERT_TRUE(mixer_shows_sessions());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string mixer;
  ASSERT_TRUE(wait_until([&] { return !(mixer = window_id("mixer")).empty(); }, kWait));
  // The pointer off the tray icon, so that its tooltip is gone before the windows are
  // counted.
  sh("xdotool mousemove --window " + mixer + " 120 20 sleep 1");
  // The program's shown windows, its page host's among them (a tooltip may go away; none
  // may come).
  const int host = page_host(td_->child().pid());
  ASSERT_GT(host, 0);
  auto windows = [&] {
    std::set<std::string> ids;
    for (int pid : {td_->child().pid(), host}) {
      std::istringstream out(sh("xdotool search --onlyvisible --all --pid " + std::to_string(pid) +
                                " '' 2>/dev/null"));
      for (std::string id; out >> id;) ids.insert(id);
    }
    return ids;
  };
  const auto before = windows();
  sh("xdotool click 3 sleep 0.5");
  EXPECT_TRUE(state("mixer")["visible"]) << "a right click does not take the mixer away";
  const auto after = windows();
  EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
      << "and opens no menu of the web view's";

  // A list of choices in the page opens a popup window of the mixer's own.
  script("mixer", R"JS(
    const s = document.createElement('select');
    s.id = 'probe';
    for (const t of ['one', 'two', 'three']) s.add(new Option(t));
    Object.assign(s.style, {position: 'fixed', left: '10px', top: '10px', zIndex: 99});
    document.body.appendChild(s);)JS");
  sh("xdotool mousemove --window " + mixer + " 30 20 sleep 0.2 click 1 sleep 0.8");
  EXPECT_TRUE(state("mixer")["visible"]) << "its own popup took the focus for a while only";
  sh("xdotool key Down Return");
  EXPECT_TRUE(wait_until([&] { return state("mixer")["focused"] == true; }, kWait));
  EXPECT_TRUE(state("mixer")["visible"]);
}

TEST_F(GuiFaults, AfterItsWebProcessEndsTheMixerComesBackAndAPageThatKeepsEndingIsToldAndTried) {
  open_mixer();
  ASSERT_TRUE(mixer_shows_sessions());

  // Once, with the mixer open: the page loaded again polls as if just shown.
  crash_web_process(0);
  ASSERT_TRUE(wait_until([&] { return state("mixer").value("loaded", false); }, kWait));
  EXPECT_TRUE(mixer_shows_sessions()) << "the reloaded mixer polls";

  // A page that stayed loaded a while ended by chance: the count starts again, so three
  // more in a row are still loaded again.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  for (int i = 1; i <= 3; ++i) {
    crash_web_process(i);
    ASSERT_TRUE(wait_until([&] { return state("mixer").value("loaded", false); }, kWait))
        << "loaded again after " << i + 1 << " ends, the first long ago";
  }
  // A fourth in a row is one too many: the window says so, and so does the log.
  crash_web_process(4);
  EXPECT_TRUE(wait_until(
      [&] {
        return log().find("window mixer: the page's web process ended 4 times in a row") !=
               std::string::npos;
      },
      kWait))
      << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(state("mixer").value("loaded", true)) << "not loaded a fifth time";
  EXPECT_TRUE(state("mixer")["visible"]);

  // Shown again, the window tries again.
  ASSERT_TRUE(ask({{"op", "window"}, {"window", "mixer"}, {"action", "hide"}}).contains("ok"));
  open_mixer();
  EXPECT_TRUE(wait_until([&] { return state("mixer").value("loaded", false); }, kWait));
  EXPECT_TRUE(mixer_shows_sessions());
}

// A web process killed the moment it appears, before the web engine has heard from it: the
// engine's side of the windows cannot survive that, so it lives in the page host, which the
// program starts again. The program, its keys and its control channel live on.
class GuiWebProcessKilledAtLaunch : public GuiFaults {
 protected:
  void SetUp() override {
    if (const char* no = std::getenv("TUNEDOCK_NO_DISPLAY"); no && std::string(no) == "1")
      GTEST_SKIP() << "TUNEDOCK_NO_DISPLAY=1: no display for the GTK shell";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "no DISPLAY: run the GUI tier through scripts/gui_tests.sh";
    launch();
  }
  // Kills the first web process of the program's tree that is not `before` as soon as it
  // is there; its pid.
  int kill_next_web_process(int before) {
    const int pid = td_->child().pid();
    int web = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      web = web_process(pid);
      if (web > 0 && web != before) break;
      web = 0;
      if (!running(pid)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (web > 0) ::kill(web, SIGKILL);
    return web;
  }
  // Whether the process `pid` runs (has not ended, whether or not it is reaped).
  static bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' &&
           line[end + 2] != 'X';
  }
  json desk_calls(const std::string& name) {
    json out = json::array();
    const json desk = ask({{"op", "desk"}, {"get", true}});
    for (const auto& call : desk["ok"]["record"]["calls"])
      if (call.value("call", "") == name) out.push_back(call);
    return out;
  }
};

TEST_F(GuiWebProcessKilledAtLaunch, TheProgramLivesOnAndItsWindowsComeBack) {
  for (int i = 0, web = 0; i < 3; ++i) {
    web = kill_next_web_process(web);
    ASSERT_GT(web, 0) << "web process " << i + 1 << " appeared; log:\n" << log();
  }
  ASSERT_TRUE(running(td_->child().pid())) << "the program runs; log:\n" << log();
  ASSERT_TRUE(td_->connect(ctl_)) << log();
  ASSERT_TRUE(wait_until(
      [&] { return state("main").value("loaded", false) && state("mixer").value("loaded", false); },
      std::chrono::seconds(60)))
      << "both pages load in the end; log:\n"
      << log();
  const std::string text = log();
  EXPECT_NE(text.find("the page host ended"), std::string::npos) << text;

  sh("xdotool mousemove 200 200 sleep 0.1");
  open_mixer();
  EXPECT_TRUE(mixer_shows_sessions());

  // The engine never stopped: a Next tap seeks in the playing app.
  ASSERT_TRUE(ask({{"op", "key"}, {"vk", 176}, {"down", true}}).contains("ok"));
  ASSERT_TRUE(ask({{"op", "key"}, {"vk", 176}, {"down", false}}).contains("ok"));
  EXPECT_TRUE(wait_until([&] { return !desk_calls("media_change_position").empty(); }, kWait))
      << "a Next tap seeks";
}

TEST_F(GuiFaults, APageHostKilledWhileTheSettingsWindowIsShownShowsItAgain) {
  ASSERT_TRUE(ask({{"op", "window"}, {"window", "main"}, {"action", "show"}}).contains("ok"));
  ASSERT_TRUE(becomes("main", "visible", true));
  const json before = state("main");
  const int host = page_host(td_->child().pid());
  ASSERT_GT(host, 0) << "the program runs its page host";
  ::kill(host, SIGKILL);

  ASSERT_TRUE(wait_until(
      [&] {
        const int now = page_host(td_->child().pid());
        return now > 0 && now != host && state("main").value("loaded", false);
      },
      kWait))
      << log();
  EXPECT_TRUE(state("main")["visible"]) << "shown again";
  const json after = state("main");
  EXPECT_EQ(after["width"], before["width"]) << after.dump() << before.dump();
  EXPECT_EQ(after["height"], before["height"]) << after.dump() << before.dump();
  EXPECT_EQ(script("main", "return window.__tunedock.label"), "main");
  EXPECT_NE(log().find("the page host ended (killed by signal 9"), std::string::npos) << log();

  ASSERT_TRUE(ask({{"op", "window"}, {"window", "main"}, {"action", "hide"}}).contains("ok"));
  open_mixer();
  EXPECT_TRUE(mixer_shows_sessions());
}

TEST_F(GuiFaults, AMixerShownWhileItsPageIsStillStartingPollsOnceThePageListens) {
  // The page starts again (as after an update of the page), and the user clicks the tray
  // icon before the new page listens for anything: the show's event finds no listener.
  auto a = ask({{"op", "script"},
                {"window", "mixer"},
                {"script", "setTimeout(() => location.reload(), 0); return 1"}});
  ASSERT_TRUE(a.contains("ok")) << a.dump();
  ASSERT_TRUE(ask({{"op", "tray"}, {"action", "click"}}).contains("ok"));
  ASSERT_TRUE(becomes("mixer", "visible", true));
  EXPECT_TRUE(mixer_shows_sessions());
}

TEST_F(GuiFaults, TheMixerIsOnEveryDesktopEachTimeItIsShown) {
  auto on_every_desktop = [] {
    auto id = window_id("mixer");
    return !id.empty() &&
           sh("xprop -id " + id + " _NET_WM_DESKTOP").find("= 4294967295") != std::string::npos;
  };
  open_mixer();
  EXPECT_TRUE(wait_until(on_every_desktop, kWait));
  click(300, 300);  // the desktop: the mixer loses the focus and hides
  ASSERT_TRUE(becomes("mixer", "visible", false));
  std::this_thread::sleep_for(std::chrono::milliseconds(350));  // past the reopen guard
  open_mixer();
  EXPECT_TRUE(wait_until(on_every_desktop, kWait)) << "after a hide as well";
}

TEST_F(GuiFaults, ASettingsWindowDestroyedFromOutsideIsMadeAgainWhenShown) {
  ASSERT_TRUE(ask({{"op", "tray"}, {"action", "menu"}, {"item", "settings"}}).contains("ok"));
  ASSERT_TRUE(becomes("main", "visible", true));
  std::string id;
  ASSERT_TRUE(wait_until([&] { return !(id = window_id("main")).empty(); }, kWait));
  const auto errors_before = log().find("[ERROR]");
  sh("xdotool windowclose " + id);
  EXPECT_TRUE(becomes("main", "visible", false));
  EXPECT_FALSE(state("main").value("loaded", true));
  EXPECT_NE(ask({{"op", "script"}, {"window", "main"}, {"script", "return 1"}}).value("err", ""),
            "")
      << "no script runs in a window that is not there";

  // The tray menu's "Settings…" (a real right click and a pick) shows it again, whole.
  auto tray = tray_box();
  ASSERT_TRUE(tray);
  click(tray->cx(), tray->cy(), 3);
  sh("sleep 0.3; xdotool key --delay 80 Down Down Return");
  ASSERT_TRUE(becomes("main", "visible", true));
  EXPECT_TRUE(wait_until([&] { return state("main").value("loaded", false); }, kWait));
  EXPECT_EQ(page_call("main", "get_status")["ok"]["platform"], "windows");
  EXPECT_EQ(window_ids("main").size(), 1u) << "one settings window, no empty frame";
  EXPECT_EQ(log().find("[ERROR]"), errors_before) << log();
  // GTK's own complaints while it takes the destroyed window down are not the program's.
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);)
    if (line.find("GLib-GObject") != std::string::npos) {
      EXPECT_EQ(line.find("[WARN]"), std::string::npos) << line;
      EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
    }
}

// Asks the window manager to close the window `id`, as a taskbar or pager does.
void request_close(const std::string& id) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = std::stoul(id);
  ev.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // from a pager
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XCloseDisplay(d);
}

TEST_F(GuiFaults, TheWindowManagersCloseHidesTheSettingsWindowWhichTheTrayMenuShowsAgain) {
  struct Case {
    const char* how;
    std::function<void(const std::string& id)> close;
  };
  const Case cases[] = {
      {"Alt+F4", [](const std::string&) { sh("xdotool key --clearmodifiers alt+F4"); }},
      {"a pager's close", request_close},
  };
  auto tray = tray_box();
  ASSERT_TRUE(tray);
  int mark = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // "Settings…" in the tray menu, with a real right click and a pick.
    click(tray->cx(), tray->cy(), 3);
    sh("sleep 0.3; xdotool key --delay 80 Down Down Return");
    ASSERT_TRUE(becomes("main", "visible", true));
    ASSERT_TRUE(becomes("main", "focused", true));
    std::string id;
    ASSERT_TRUE(wait_until([&] { return !(id = window_id("main")).empty(); }, kWait));
    if (mark > 0) {
      EXPECT_EQ(script("main", "return window.__mark"), mark) << "the same page";
    }
    script("main", "window.__mark = " + std::to_string(++mark));

    c.close(id);
    EXPECT_TRUE(becomes("main", "visible", false));
    EXPECT_TRUE(state("main")["loaded"]) << "hidden, not destroyed: its page lives on";
    EXPECT_EQ(script("main", "return window.__mark"), mark);
    EXPECT_NE(sh("xprop -id " + id + " WM_WINDOW_ROLE 2>&1").find("\"main\""), std::string::npos)
        << "the same X window, unmapped";
  }
  click(tray->cx(), tray->cy(), 3);
  sh("sleep 0.3; xdotool key --delay 80 Down Down Return");
  ASSERT_TRUE(becomes("main", "visible", true));
  EXPECT_EQ(script("main", "return window.__mark"), mark) << "the page it had";
  EXPECT_EQ(log().find("destroyed by the window system"), std::string::npos) << log();
}

TEST_F(GuiFaults, AScriptWhosePageNavigatesAwayIsAnsweredWithAnError) {
  auto a = ask({{"op", "script"},
                {"window", "main"},
                {"script", "location.reload(); await new Promise(() => {})"}});
  EXPECT_NE(a.value("err", "").find("the page went away before the script answered"),
            std::string::npos)
      << a.dump();
  EXPECT_TRUE(wait_until([&] { return state("main").value("loaded", false); }, kWait));
  EXPECT_EQ(script("main", "return 6 * 7"), 42) << "the new page runs scripts";
}

TEST_F(GuiFaults, APageTextOverTheLimitIsRefusedWithoutTheProgramTakingItIn) {
  const long before = peak_kb(td_->child().pid());
  // (As page_call: the page hands the bridge its own receiver once, when it first calls;
  // a call that raced that is made again.)
  json a;
  for (int attempt = 0; attempt < 3 && !a.contains("ok"); ++attempt)
    a = ask({{"op", "script"}, {"window", "main"}, {"script", R"JS(
      const host = window.__tunedock;
      const answer = new Promise((resolve) => host.setReceiver((text) => {
        const m = JSON.parse(text);
        if (m.id === 43) resolve(m);
      }));
      host.post('{"id":43,"cmd":"set_settings","args":{"s":"' + 'a'.repeat(32 * 1024 * 1024) + '"}}');
      return await answer;)JS"}});
  EXPECT_EQ(a.value("ok", json()),
            json::parse(R"({"id":43,"err":"request too long: more than 1048576 bytes"})"))
      << a.dump();
  const long grew = peak_kb(td_->child().pid()) - before;
  // Taken in whole, a 32 MiB text costs the program some 100 MB at its peak.
  EXPECT_LT(grew, 20 * 1024) << "a 32 MiB text raised the program's peak by " << grew << " kB";
}

// A display of the test's own, without a window manager or a tray, that it can take away.
class GuiBareDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* no = std::getenv("TUNEDOCK_NO_DISPLAY"); no && std::string(no) == "1")
      GTEST_SKIP() << "TUNEDOCK_NO_DISPLAY=1: no display for the GTK shell";
    // Xvfb picks a free display number and writes it to its standard output.
    xvfb_.emplace("/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                            "1280x800x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb_->wait_out([](const std::string& s) { return s.find('\n') != s.npos; }))
        << "Xvfb did not start: " << xvfb_->err();
    display_ = ":" + xvfb_->out().substr(0, xvfb_->out().find('\n'));
    td_.emplace(
        std::string(kSettings), std::string("{}"),
        std::map<std::string, std::string>{{"TUNEDOCK_SHELL", "gtk"}, {"DISPLAY", display_}});
    ASSERT_TRUE(td_->connect(ctl_));
    ASSERT_TRUE(wait_until([&] { return state("main").value("loaded", false); }, kWait));
  }
  void TearDown() override {
    if (td_ && !td_->child().wait(std::chrono::milliseconds(0))) td_->stop();
    if (xvfb_) {
      xvfb_->signal(SIGTERM);
      xvfb_->wait();
    }
  }
  json ask(json req) {
    req["id"] = ++id_;
    return request_json(ctl_, req).answer;
  }
  json state(const std::string& window) {
    return ask({{"op", "window"}, {"window", window}, {"action", "state"}}).value("ok", json());
  }
  std::string log() { return velmora::testing::read_text(td_->log_file()); }

  static constexpr const char* kSettings = R"({"enabled": true, "backSeconds": 17})";
  std::optional<Child> xvfb_;
  std::string display_;
  std::optional<Tunedock> td_;
  tunedock::ctl::ControlClient ctl_;
  int id_ = 0;
};

TEST_F(GuiBareDisplay, ATrayClickWithoutASystemTrayIsAnError) {
  auto a = ask({{"op", "tray"}, {"action", "click"}});
  EXPECT_EQ(a.value("err", ""),
            "there is no system tray to show the icon in, so it has no place; give `rect`")
      << a.dump();
  EXPECT_FALSE(state("mixer")["visible"]) << "the mixer is not placed in a corner";
  // With a place given, the click is played as asked.
  EXPECT_TRUE(ask({{"op", "tray"},
                   {"action", "click"},
                   {"rect", {{"x", 1200}, {"y", 770}, {"width", 24}, {"height", 24}}}})
                  .contains("ok"));
}

TEST_F(GuiBareDisplay, LosingTheDisplayStopsTheProgramInOrder) {
  const auto settings = velmora::testing::read_text(td_->config_dir() / "settings.json");
  xvfb_->signal(SIGKILL);
  xvfb_->wait();
  auto code = td_->child().wait(kWait);
  ASSERT_TRUE(code.has_value()) << "the program ends";
  EXPECT_EQ(*code, 1) << "an end for a reason other than the user's";
  EXPECT_FALSE(std::filesystem::exists(td_->socket())) << "the control socket is removed";
  EXPECT_NE(log().find("lost the connection to the display " + display_ + "; the program stops"),
            std::string::npos)
      << log();
  EXPECT_EQ(velmora::testing::read_text(td_->config_dir() / "settings.json"), settings);
}

}  // namespace
