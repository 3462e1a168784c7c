// The GTK shell on a real X display with a real system tray (scripts/gui_tests.sh starts
// Xvfb, openbox and trayer): the program is clicked as a user would click it, with
// xdotool, and watched through its control channel.
//
// These tests need DISPLAY. They are skipped only when TUNEDOCK_NO_DISPLAY=1 says on
// purpose that there is none; without a display and without that, they fail.

#include <algorithm>

#include "gui_support.hpp"

namespace {

using namespace gui;

// What the settings window shows of the page: its number fields by label, the switch, and
// the lines under "Recent".
const char* kSettingsView = R"JS(
  const field = (text) => {
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
    return label ? document.getElementById(label.htmlFor).value : null;
  };
  const enabled = document.querySelector('button[role=switch][aria-label="Enabled"]');
  const recent = [...document.querySelectorAll('section')]
      .find((s) => s.querySelector('h2')?.textContent === 'Recent');
  return {
    back: field('Back (⏮)'), forward: field('Forward (⏭)'), hold: field('Hold counts after'),
    enabled: enabled ? enabled.getAttribute('aria-checked') : null,
    recent: recent ? [...recent.querySelectorAll('li')].map((li) => li.textContent) : null,
  };
)JS";

TEST_F(GuiDemo, TheSettingsWindowShowsTheFileTakesAClickAndListsATap) {
  ASSERT_TRUE(ask({{"op", "tray"}, {"action", "menu"}, {"item", "settings"}}).contains("ok"));
  ASSERT_TRUE(becomes("main", "visible", true));
  json view;
  ASSERT_TRUE(wait_until(
      [&] {
        view = script("main", kSettingsView);
        return view.value("back", json()) == "17";
      },
      kWait))
      << view.dump();
  EXPECT_EQ(view["forward"], "42");
  EXPECT_EQ(view["hold"], "650");
  EXPECT_EQ(view["enabled"], "true");
  EXPECT_EQ(view["recent"], json::array());

  // A Next tap (VK_MEDIA_NEXT_TRACK) on the keyboard: the program jumps forward by the
  // file's 42 s in the playing app and tells the window, which lists it.
  ASSERT_TRUE(ask({{"op", "key"}, {"vk", 176}, {"down", true}}).contains("ok"));
  ASSERT_TRUE(ask({{"op", "key"}, {"vk", 176}, {"down", false}}).contains("ok"));
  ASSERT_TRUE(wait_until(
      [&] {
        view = script("main", kSettingsView);
        return view["recent"].is_array() && view["recent"].size() == 1;
      },
      kWait))
      << view.dump();
  EXPECT_NE(view["recent"][0].get<std::string>().find("+42 s"), std::string::npos) << view.dump();

  // "Enabled" switched off with the pointer: the file says so once the page has saved.
  click_in_main(R"(button[role=switch][aria-label="Enabled"])");
  EXPECT_TRUE(wait_until([&] { return settings_file().value("enabled", true) == false; }, kWait))
      << velmora::testing::read_text(td_->config_dir() / "settings.json");
  EXPECT_EQ(settings_file()["backSeconds"], 17) << "the rest of the file is kept";
  EXPECT_EQ(script("main", kSettingsView)["enabled"], "false");
}

TEST_F(GuiShell, StartsWithBothWindowsHiddenAndTheirPagesLoaded) {
  for (auto w : {"main", "mixer"}) {
    auto st = state(w);
    EXPECT_FALSE(st["visible"]) << w;
    EXPECT_EQ(st["uri"], "tunedock://localhost/index.html") << w;
    EXPECT_EQ(script(w, "return [document.visibilityState, window.__tunedock.label]"),
              json::array({"hidden", w}));
  }
  EXPECT_TRUE(wait_until(
      [&] { return log().find("the tray icon is in the system tray") != std::string::npos; },
      kWait));
  // Docking the icon makes GTK trip over a check of its own on most starts; that is no
  // error of the program's.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(log().find("[ERROR]"), std::string::npos) << log();
  // The style sheet, loaded in CORS mode from the program's own scheme, applies.
  EXPECT_EQ(script("main", "return getComputedStyle(document.body).marginTop"), "0px");
}

TEST_F(GuiShell, ATrayClickShowsTheMixerBesideTheIconAndClickingElsewhereHidesIt) {
  auto tray = tray_box();
  auto work = work_area();
  ASSERT_TRUE(tray && work) << "trayer and a window manager run on the display";
  click(tray->cx(), tray->cy());
  ASSERT_TRUE(becomes("mixer", "visible", true)) << "a left click shows the mixer";
  ASSERT_TRUE(becomes("mixer", "focused", true));
  ASSERT_TRUE(wait_line(ctl_, [](const json& j) {
    return j.value("event", "") == "mixer-shown" && j.value("window", "") == "mixer";
  }));
  EXPECT_EQ(script("mixer", "return document.visibilityState"), "visible");

  // Placed by the rules: 340 wide, above the tray (its centre lies below the work area),
  // its right edge a margin inside the work area, its bottom a margin above it.
  const int right = work->x + work->width, bottom = work->y + work->height;
  const int want_x = std::max(std::min(tray->cx() - 170, right - 340 - 12), work->x + 12);
  json st;
  // The window system applies size and position a moment after the program asks.
  EXPECT_TRUE(wait_until(
      [&] {
        st = state("mixer");
        // The height is the one the mixer's page reports for its content.
        const int h = st.value("height", 0);
        return st["width"] == 340 && h > 0 && st["x"] == want_x && st["y"] == bottom - h - 12;
      },
      kWait))
      << st.dump() << " tray " << tray->x << "," << tray->y << " work bottom " << bottom;
  EXPECT_NE(log().find("place_mixer: icon"), std::string::npos);

  click(300, 300);  // the desktop: the mixer loses the focus
  ASSERT_TRUE(becomes("mixer", "visible", false)) << "focus loss hides the mixer";
  EXPECT_EQ(script("mixer", "return document.visibilityState"), "hidden");

  // A click on the icon while the mixer is shown hides it again.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));  // past the reopen guard
  click(tray->cx(), tray->cy());
  ASSERT_TRUE(becomes("mixer", "visible", true));
  click(tray->cx(), tray->cy());
  EXPECT_TRUE(becomes("mixer", "visible", false));
}

// The sizes of the icons a shown window of the program carries (_NET_WM_ICON), largest last.
std::vector<int> icon_sizes(const std::string& label) {
  std::vector<int> out;
  const auto id = window_id(label);
  if (id.empty()) return out;
  const std::string text = sh("xprop -id " + id + " _NET_WM_ICON 2>/dev/null");
  const std::regex size(R"(Icon \((\d+) x (\d+)\))");
  for (std::sregex_iterator i(text.begin(), text.end(), size), end; i != end; ++i)
    out.push_back(std::stoi((*i)[1]));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(GuiShell, TheMixerCarriesOnlyTheSmallIconsTheSettingsWindowAllOfThem) {
  // The window manager reads a window's icons again at each show: the mixer, shown with each
  // click on the tray icon and on no taskbar, carries no large one.
  ASSERT_TRUE(ask({{"op", "window"}, {"window", "mixer"}, {"action", "show"}}).contains("ok"));
  ASSERT_TRUE(becomes("mixer", "visible", true));
  std::vector<int> mixer;
  ASSERT_TRUE(wait_until([&] { return !(mixer = icon_sizes("mixer")).empty(); }, kWait));
  EXPECT_LE(mixer.back(), 32) << "the mixer's largest icon";
  EXPECT_EQ(mixer.front(), 16);

  ASSERT_TRUE(ask({{"op", "window"}, {"window", "main"}, {"action", "show"}}).contains("ok"));
  ASSERT_TRUE(becomes("main", "visible", true));
  std::vector<int> main;
  ASSERT_TRUE(wait_until([&] { return !(main = icon_sizes("main")).empty(); }, kWait));
  EXPECT_GT(main.back(), 32) << "the settings window's largest icon";
  EXPECT_GT(main.size(), mixer.size());
}

TEST_F(GuiShell, TheTrayMenuOpensSettingsClosingHidesThemAndASecondStartShowsThem) {
  auto tray = tray_box();
  ASSERT_TRUE(tray);
  click(tray->cx(), tray->cy(), 3);
  // "Enabled", "Settings…": the second item.
  sh("sleep 0.3; xdotool key --delay 80 Down Down Return");
  ASSERT_TRUE(becomes("main", "visible", true)) << "Settings… shows the settings window";
  ASSERT_TRUE(becomes("main", "focused", true));
  EXPECT_EQ(script("main", "return document.visibilityState"), "visible");
  EXPECT_EQ(state("main")["width"], 560);
  EXPECT_EQ(state("main")["height"], 760);

  // The window manager's close (Alt+F4 in openbox) only hides it; the page lives on.
  sh("xdotool key --clearmodifiers alt+F4");
  ASSERT_TRUE(becomes("main", "visible", false));
  EXPECT_TRUE(state("main")["loaded"]);

  // A second start hands over and ends; the first shows its settings window.
  Child second(TUNEDOCK_BIN, {},
               {{"XDG_CONFIG_HOME", (td_->dir() / "config").string()},
                {"XDG_STATE_HOME", (td_->dir() / "state").string()},
                {"XDG_RUNTIME_DIR", td_->dir().string()},
                {"TUNEDOCK_SHELL", "gtk"}});
  EXPECT_EQ(second.wait(kWait), 0);
  EXPECT_TRUE(becomes("main", "visible", true));
}

TEST_F(GuiShell, APagesCommandsRoundTripFromBothWindows) {
  for (auto w : {"main", "mixer"}) {
    auto a = page_call(w, "get_status");
    EXPECT_EQ(a["id"], 41) << w;
    EXPECT_EQ(a["ok"]["platform"], "windows") << w;
    EXPECT_TRUE(a["ok"]["hookError"].is_null()) << w;
    EXPECT_EQ(page_call(w, "autostart_is_enabled")["ok"], false) << w;
    // A waiting command answers later, from the blocking pool.
    EXPECT_TRUE(page_call(w, "get_now_playing")["ok"].is_array()) << w;
  }
  // The window a command acts for is the web view's, whatever the page says.
  auto shown = page_call("mixer", "open_settings");
  EXPECT_TRUE(shown["ok"].is_null());
  EXPECT_TRUE(becomes("main", "visible", true));
}

TEST_F(GuiShell, RefusedCallsNavigationAndNewWindows) {
  auto a = page_call("main", "plugin:window|set_always_on_top");
  EXPECT_EQ(a["err"], "Command plugin:window|set_always_on_top not allowed");

  // Leaving the program's page, in the window or in a frame, or opening another window.
  auto opened = script("mixer", R"JS(
    const other = window.open('https://example.com/', '_blank');
    const f = document.createElement('iframe');
    f.src = 'data:text/html,<script>window.webkit.messageHandlers.tunedock.postMessage(JSON.stringify({id:1,cmd:"open_settings"}))</script>';
    document.body.appendChild(f);
    location.href = 'data:text/html,<p>elsewhere</p>';
    await new Promise((r) => setTimeout(r, 500));
    return other === null)JS");
  EXPECT_EQ(opened, true) << "no other window opens";
  EXPECT_TRUE(wait_until(
      [&] {
        return log().find("window mixer: refused to leave the program's page for data:text/html") !=
               std::string::npos;
      },
      kWait))
      << log();
  EXPECT_EQ(state("mixer")["uri"], "tunedock://localhost/index.html");
  EXPECT_EQ(script("mixer", "return document.URL"), "tunedock://localhost/index.html");
  EXPECT_FALSE(state("main")["visible"]) << "the frame's message ran nothing";
}

TEST_F(GuiDemo, ATrayClickShowsTheMixerWithTheDesktopsSessionsAsCards) {
  auto tray = tray_box();
  ASSERT_TRUE(tray);
  click(tray->cx(), tray->cy());
  ASSERT_TRUE(becomes("mixer", "visible", true));
  // A card per media session of the demo desktop, each with its title.
  std::string text;
  EXPECT_TRUE(wait_until(
      [&] {
        text = script("mixer", "return document.body.innerText").get<std::string>();
        return text.find("Northern Lights") != std::string::npos &&
               text.find("Episode 42: Tides and Timekeeping") != std::string::npos;
      },
      kWait))
      << text;
}

}  // namespace
