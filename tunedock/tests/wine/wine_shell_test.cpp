// tunedock.exe's Windows shell under Wine, played as a user plays it: a real click on its
// icon in Wine's system tray, its menu, a second start, and its control pipe reached
// through control_relay.exe. The program draws no pages here; the test plays the mixer's
// page where the placement needs its height (the page's own `fit_mixer` call).
//
// Where Wine differs from Windows: its system tray is a window of its own at the top left
// (not the taskbar's notification area), it cannot tell the icon's rectangle
// (Shell_NotifyIconGetRect answers E_NOTIMPL, so the mixer is placed beside the click
// point), and Xvfb has one monitor, so the choice among monitors is not seen here.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "app/tray_windows/mixer_placement.hpp"
#include "settings/settings.hpp"
#include "tunedock_wine.hpp"

namespace tunedock::testing::wine {
namespace {

using velmora::testing::read_text;
using velmora::testing::wait_until;

class WineShellTest : public WineTunedockTest {
 protected:
  // A run that is not the first (no settings window at start) with the stand-in manager
  // (the hook starts, so no error brings the settings window up either).
  velmora::testing::Child& start_quiet() {
    std::filesystem::create_directories(roaming());
    velmora::testing::write_text(roaming() / "settings.json", settings::settings_file_text({}));
    register_standin_manager();
    auto& app = start({}, {{"TUNEDOCK_CONTROL", pipe}});
    wait_started(app);
    return app;
  }

  bool wait_shown(const char* title) {
    return wait_until([&] { return shown(title); }, kStart);
  }

  std::string pipe = control_pipe_name();
};

TEST_F(WineShellTest, AClickOnTheTrayIconShowsTheMixerBesideItAndAnotherHidesIt) {
  auto& app = start_quiet();
  ControlRelay relay(setup, pipe);
  ASSERT_TRUE(relay.connected()) << relay.child().err();
  EXPECT_FALSE(shown(kMainTitle));
  EXPECT_FALSE(shown(kMixerTitle));
  // The mixer's page tells its content's height.
  EXPECT_EQ(
      relay.request(R"("op":"invoke","window":"mixer","cmd":"fit_mixer","args":{"height":300})"),
      R"({"id":1,"ok":null})");
  const auto t = tray();
  ASSERT_TRUE(t);

  const int cx = t->x + 8, cy = t->y + 8;
  ASSERT_EQ(xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}), 0);
  ASSERT_TRUE(wait_shown(kMixerTitle)) << log_text();
  // Beside the one-pixel rectangle at the click (Wine cannot tell the icon's own), on the
  // only monitor, 1280 x 800 with no taskbar: its work area is the whole screen.
  const shell::Monitor monitor{{0, 0, 1280, 800}, {0, 0, 1280, 800}, 1.0};
  const auto p = app::place_mixer_on({double(cx), double(cy), 1, 1, false}, 300, monitor);
  const auto mixer = x_windows(kMixerTitle, true);
  ASSERT_EQ(mixer.size(), 1u);
  EXPECT_EQ(mixer[0].x, p.px);
  EXPECT_EQ(mixer[0].y, p.py);
  EXPECT_EQ(mixer[0].width, int(p.pwidth));
  EXPECT_EQ(mixer[0].height, int(p.pheight));
  EXPECT_NE(log_text().find(app::describe_placement({double(cx), double(cy), 1, 1, false}, p)),
            std::string::npos)
      << log_text();
  // A tool window: no button of its own; the settings window stays hidden.
  EXPECT_FALSE(shown(kMainTitle));

  // The next click hides it (the press takes the focus from it first on Windows; Wine's
  // tray does not, and the click hides the visible mixer all the same).
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}), 0);
  EXPECT_TRUE(wait_until([&] { return !shown(kMixerTitle); }, kStart));

  // Shown again, it hides when another window takes the focus: here the settings window,
  // brought up by a second start.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}), 0);
  ASSERT_TRUE(wait_shown(kMixerTitle));
  auto& second = start();
  EXPECT_EQ(second.wait(kStart), 0);
  EXPECT_TRUE(wait_shown(kMainTitle));
  EXPECT_TRUE(wait_until([&] { return !shown(kMixerTitle); }, kStart));

  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
}

TEST_F(WineShellTest, TheTrayMenuOpensOnARightClickAndEnabledTogglesTheSettings) {
  auto& app = start_quiet();
  const auto t = tray();
  ASSERT_TRUE(t);
  const int cx = t->x + 8, cy = t->y + 8;
  for (bool expected : {false, true}) {
    ASSERT_EQ(xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "3"}), 0);
    // The menu opens at the click, "Enabled" its first item.
    std::optional<XWindow> menu;
    ASSERT_TRUE(wait_until(
        [&] {
          for (const auto& w : x_windows("", true))
            if (w.x >= cx - 2 && w.x <= cx + 2 && w.y >= cy - 2 && w.y <= cy + 2 && w.height > 40)
              menu = w;
          return menu.has_value();
        },
        kStart));
    ASSERT_EQ(xdotool({"mousemove", std::to_string(menu->x + 30), std::to_string(menu->y + 10),
                       "click", "1"}),
              0);
    settings::Settings s;
    s.enabled = expected;
    EXPECT_TRUE(wait_until(
        [&] { return read_text(roaming() / "settings.json") == settings::settings_file_text(s); },
        kStart))
        << read_text(roaming() / "settings.json");
  }
  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
}

TEST_F(WineShellTest, ASecondStartShowsTheSettingsWindowAndEndsWithZero) {
  auto& first = start_quiet();
  ASSERT_TRUE(wait_log("bridge host so.velmora.bridge: "));
  EXPECT_FALSE(shown(kMainTitle));
  auto& second = start();
  EXPECT_EQ(second.wait(kStart), 0) << second.out() << second.err();
  EXPECT_TRUE(wait_shown(kMainTitle));
  // Closing it hides it; the program runs on.
  const auto main = x_windows(kMainTitle, true);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(xdotool({"windowclose", main[0].id}), 0);
  EXPECT_TRUE(wait_until([&] { return !shown(kMainTitle); }, kStart));
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(0)));
  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(first.wait(kStart), 0);
}

TEST_F(WineShellTest, WithoutAMediaSessionManagerTheSettingsWindowComesUp) {
  // Not a first run, so only the hook's failure brings it up.
  std::filesystem::create_directories(roaming());
  velmora::testing::write_text(roaming() / "settings.json", settings::settings_file_text({}));
  auto& app = start();
  wait_started(app);
  EXPECT_TRUE(
      wait_log("[ERROR][tunedock_lib] media keys not intercepted: media session manager "
               "unavailable: 0x80040154"))
      << log_text();
  EXPECT_TRUE(wait_shown(kMainTitle));
  EXPECT_FALSE(shown(kMixerTitle));
  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
}

TEST_F(WineShellTest, ThePipeAnswersWhatItCannotReadAndGoesOn) {
  auto& app = start_quiet();
  ControlRelay relay(setup, pipe);
  ASSERT_TRUE(relay.connected()) << relay.child().err();
  struct Case {
    std::string bytes;
    std::string answer;
  };
  const Case cases[] = {
      {"not json\n", R"({"id":null,"err":"malformed line: )"},
      {"[1,2]\r\n", R"({"id":null,"err":"malformed line: a request is a JSON object"})"},
      // A NUL and a byte that is no UTF-8.
      {std::string("{\"id\":\0\xff}\n", 10), R"({"id":null,"err":"malformed line: )"},
      {"{\"id\":7,\"op\":\"nope\"}\n", R"({"id":7,"err":"unknown op `nope`"})"},
  };
  for (const auto& c : cases) {
    const auto before = relay.child().out().size();
    relay.child().write_stdin(c.bytes);
    EXPECT_TRUE(relay.child().wait_out(
        [&](const std::string& out) { return out.find(c.answer, before) != std::string::npos; },
        kStart))
        << c.bytes << "\n"
        << relay.child().out();
  }
  // Still understood after all of it.
  EXPECT_EQ(relay.request(R"("op":"invoke","window":"mixer","cmd":"hide_mixer")"),
            R"({"id":1,"ok":null})");
  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
}

TEST_F(WineShellTest, AClientThatNeverReadsIsDroppedAndOthersAreServed) {
  auto& app = start_quiet();
  ControlRelay stuck(setup, pipe);
  ASSERT_TRUE(stuck.connected()) << stuck.child().err();
  // Requests whose answers fill the pipe, the relay and its output, which no one reads,
  // and then the channel's own queue.
  std::string burst;
  for (int i = 0; i < 30000; ++i) burst += "{\"id\":" + std::to_string(i) + ",\"op\":\"nope\"}\n";
  // The relay ends once the channel drops it: what is left of the burst has no reader.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    stuck.child().write_stdin(burst);
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(wait_log("control client not reading: ")) << log_text();

  ControlRelay other(setup, pipe);
  ASSERT_TRUE(other.connected()) << other.child().err();
  EXPECT_EQ(other.request(R"("op":"invoke","window":"mixer","cmd":"hide_mixer")"),
            R"({"id":1,"ok":null})");
  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
}

}  // namespace
}  // namespace tunedock::testing::wine
