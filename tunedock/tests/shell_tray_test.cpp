#include <gtest/gtest.h>

#include "app/tray_windows/mixer_placement.hpp"
#include "shell_test_support.hpp"

namespace tunedock::app {
namespace {

using namespace std::chrono_literals;
using shell::WindowAction;
using testing::kIcon;
using testing::ShellHarness;
using testing::to_both;

TEST(TrayClick, ShowsPlacesAndFocusesTheMixerThenASecondClickHidesIt) {
  ShellHarness h;
  h.mixer.content_height.set(300);
  ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));

  auto m = h.win("mixer");
  EXPECT_TRUE(m.visible);
  EXPECT_TRUE(m.focused);
  EXPECT_EQ(std::tie(m.x, m.y, m.width, m.height), std::make_tuple(1568, 720, 340u, 300u));
  EXPECT_EQ(h.events(), to_both("mixer-shown", "null"));
  EXPECT_EQ(h.mixer.tray_rect.get(), kIcon);

  h.clear_events();
  ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
  EXPECT_FALSE(h.win("mixer").visible);
  EXPECT_TRUE(h.events().empty());
  // A click that hides records no focus-loss time.
  EXPECT_FALSE(h.mixer.hidden_at.get().has_value());
}

TEST(TrayClick, WithoutAContentHeightShowsTheMixerWhereItWas) {
  ShellHarness h;
  ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
  auto m = h.win("mixer");
  EXPECT_TRUE(m.visible);
  EXPECT_EQ(std::tie(m.x, m.y, m.width, m.height), std::make_tuple(0, 0, 340u, 240u));
}

TEST(TrayClick, OnlyAReleasedLeftClickActs) {
  using K = shell::TrayEvent::Kind;
  struct {
    K kind;
    shell::MouseButton button;
    shell::ButtonState state;
  } ignored[] = {
      {K::Click, shell::MouseButton::Right, shell::ButtonState::Up},
      {K::Click, shell::MouseButton::Middle, shell::ButtonState::Up},
      {K::Click, shell::MouseButton::Left, shell::ButtonState::Down},
      {K::DoubleClick, shell::MouseButton::Left, shell::ButtonState::Up},
      {K::Move, shell::MouseButton::Left, shell::ButtonState::Up},
      {K::Enter, shell::MouseButton::Left, shell::ButtonState::Up},
  };
  ShellHarness h;
  for (const auto& c : ignored) {
    ASSERT_TRUE(h.shell.deliver_tray_event({c.kind, c.button, c.state, kIcon}));
    EXPECT_FALSE(h.win("mixer").visible);
  }
  EXPECT_TRUE(h.events().empty());
  EXPECT_FALSE(h.mixer.tray_rect.get().has_value());
}

// The press on the tray takes the focus from the mixer (it hides, time recorded) and the
// click that follows must not bring it straight back.
TEST(TrayClick, TooSoonAfterAFocusLossHideDoesNotReopen) {
  struct {
    std::chrono::milliseconds after;
    bool opens;
  } cases[] = {{0ms, false}, {299ms, false}, {300ms, true}, {1s, true}, {-50ms, false}};
  for (const auto& c : cases) {
    ShellHarness h;
    ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
    ASSERT_TRUE(h.shell.deliver_window_action("mixer", WindowAction::FocusLost));
    EXPECT_FALSE(h.win("mixer").visible);
    ASSERT_EQ(h.mixer.hidden_at.get(), h.now);
    h.clear_events();
    h.advance(c.after);
    ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
    EXPECT_EQ(h.win("mixer").visible, c.opens) << c.after.count();
    EXPECT_EQ(h.events().size(), c.opens ? 2u : 0u) << c.after.count();
  }
}

TEST(TrayClick, FailingWindowCallsAreIgnored) {
  ShellHarness h;
  h.shell.fail_visibility_query("mixer", true);
  ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
  EXPECT_TRUE(h.win("mixer").visible) << "an unanswered visibility question counts as hidden";

  ShellHarness g;
  g.mixer.content_height.set(300);
  g.shell.fail_window_calls("mixer", true);
  ASSERT_TRUE(g.shell.deliver_tray_click(kIcon));
  EXPECT_FALSE(g.win("mixer").visible);
  // The mixer's page refuses events too; main still gets its copy.
  EXPECT_EQ(g.events(), (std::vector<testing::SeenEvent>{{"main", "mixer-shown", "null"}}));
}

TEST(TrayClick, NoMonitorAtAllLeavesTheMixerUnplacedButShowsIt) {
  ShellHarness h;
  h.mixer.content_height.set(300);
  h.shell.set_monitors({}, std::nullopt);
  ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
  auto m = h.win("mixer");
  EXPECT_TRUE(m.visible);
  EXPECT_EQ(std::tie(m.x, m.y, m.height), std::make_tuple(0, 0, 240u));
}

TEST(TrayClick, FallsBackToThePrimaryMonitorWhenTheListFails) {
  ShellHarness h;
  h.mixer.content_height.set(300);
  h.shell.fail_monitor_list(true);
  ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
  auto m = h.win("mixer");
  EXPECT_EQ(std::tie(m.x, m.y), std::make_tuple(1568, 720));
}

TEST(TrayMenu, EnabledFlipsTheSwitchSavesItAndTellsBothWindows) {
  ShellHarness h;
  ASSERT_TRUE(h.checked());
  ASSERT_TRUE(h.shell.deliver_menu_pick("enabled"));
  EXPECT_FALSE(h.state->settings->get().enabled);
  EXPECT_FALSE(h.state->hook_flags->enabled.load());
  EXPECT_FALSE(h.checked());
  auto saved = settings::read_settings_text(
      velmora::testing::read_text(h.state->config_dir / "settings.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved->enabled);
  EXPECT_EQ(h.events(), to_both("settings-changed", "null"));

  ASSERT_TRUE(h.shell.deliver_menu_pick("enabled"));
  EXPECT_TRUE(h.state->settings->get().enabled);
  EXPECT_TRUE(h.checked());
}

TEST(TrayMenu, EnabledWhoseSaveFailsChangesNothingAndPutsTheCheckMarkBack) {
  settings::Settings s;
  s.volume_keys = settings::VolumeKeyTarget::PlayingApp;
  ShellHarness h(s);
  // A file where the configuration folder should be: the save cannot succeed.
  h.state->config_dir = h.dir.path() / "blocker" / "config";
  velmora::testing::write_text(h.dir.path() / "blocker", "not a folder");

  ASSERT_TRUE(h.shell.deliver_menu_pick("enabled"));
  EXPECT_TRUE(h.state->settings->get().enabled);
  EXPECT_TRUE(h.state->hook_flags->enabled.load());
  EXPECT_TRUE(h.state->hook_flags->app_volume_keys.load());
  EXPECT_TRUE(h.checked()) << "the mark must show the switch that is in effect";
  EXPECT_EQ(h.events(), to_both("settings-changed", "null"));
}

TEST(TrayMenu, SettingsBringsUpMainAndQuitEndsTheLoopWithZero) {
  ShellHarness h;
  ASSERT_TRUE(h.shell.deliver_window_action("main", WindowAction::Minimize));
  ASSERT_TRUE(h.shell.deliver_menu_pick("settings"));
  auto m = h.win("main");
  EXPECT_TRUE(m.visible);
  EXPECT_FALSE(m.minimized);
  EXPECT_TRUE(m.focused);
  EXPECT_FALSE(h.shell.exit_code());

  EXPECT_FALSE(h.shell.deliver_menu_pick("nonsense"));
  ASSERT_TRUE(h.shell.deliver_menu_pick("quit"));
  EXPECT_EQ(h.shell.exit_code(), 0);
  EXPECT_EQ(h.shell.run(), 0);
}

TEST(TrayMenu, IsBuiltWithItsItemsAndTooltip) {
  settings::Settings off;
  off.enabled = false;
  ShellHarness h(off);
  auto t = h.shell.tray_state();
  EXPECT_EQ(t.id, "tray");
  EXPECT_EQ(t.tooltip, "Velmora Media Controller");
  ASSERT_EQ(t.menu.size(), 4u);
  EXPECT_EQ(t.menu[0].text, "Enabled");
  EXPECT_FALSE(t.menu[0].checked) << "the mark follows the loaded settings";
  EXPECT_EQ(t.menu[1].text, "Settings\u2026");
  EXPECT_EQ(t.menu[2].kind, shell::MenuItem::Kind::Separator);
  EXPECT_EQ(t.menu[3].id, "quit");
}

TEST(Windows, CloseOnlyHidesAndTheSameWindowComesBack) {
  ShellHarness h;
  show_main_window(h.app);
  ASSERT_TRUE(h.win("main").visible);
  ASSERT_TRUE(h.shell.deliver_window_action("main", WindowAction::Close));
  EXPECT_FALSE(h.win("main").visible);
  ASSERT_NE(h.shell.window("main"), nullptr);

  on_second_instance(h.app);
  EXPECT_TRUE(h.win("main").visible);
  EXPECT_TRUE(h.win("main").focused);

  ASSERT_TRUE(h.shell.deliver_tray_click(kIcon));
  ASSERT_TRUE(h.shell.deliver_window_action("mixer", WindowAction::Close));
  EXPECT_FALSE(h.win("mixer").visible);
  EXPECT_FALSE(h.mixer.hidden_at.get().has_value()) << "closing is not losing the focus";
}

TEST(Windows, MainLosingTheFocusStaysUp) {
  ShellHarness h;
  show_main_window(h.app);
  ASSERT_TRUE(h.shell.deliver_window_action("main", WindowAction::FocusLost));
  EXPECT_TRUE(h.win("main").visible);
  EXPECT_FALSE(h.mixer.hidden_at.get().has_value());
}

TEST(Windows, PlacementUsesTheScaleOfTheMonitorUnderTheIcon) {
  ShellHarness h;
  shell::Monitor left{{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, 1.0};
  shell::Monitor right{{1920, 0, 2880, 1620}, {1920, 0, 2880, 1548}, 1.5};
  h.shell.set_monitors({left, right}, left);
  h.mixer.content_height.set(400);
  ASSERT_TRUE(h.shell.deliver_tray_click(shell::TrayRect{4620, 1560, 36, 36}));
  auto m = h.win("mixer");
  EXPECT_EQ(std::tie(m.x, m.y, m.width, m.height), std::make_tuple(4272, 930, 510u, 600u));
}

}  // namespace
}  // namespace tunedock::app
