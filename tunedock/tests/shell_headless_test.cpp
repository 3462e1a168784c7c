/*
 * Tests HeadlessShell, which acts as the program's shell without a window system. Tasks posted
 * from any thread run one by one on the thread that calls run(), until exit() gives run() its
 * return value. Windows are addressed by name and change through delivered actions. The tray is
 * built once and tracks its check item.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "shell/headless/headless_shell.hpp"

namespace tunedock::shell {
namespace {

// Posting from another thread shows that tasks run on run()'s thread. A throwing task does not end
// the loop, and a task posted after exit(3) does not run.
TEST(HeadlessLoop, RunsPostedTasksOnItsThreadUntilExit) {
  HeadlessShell sh;
  std::thread::id ran_on;
  int after_failure = 0;
  std::thread other([&] {
    sh.post([] { throw std::runtime_error("a handler failed"); });
    sh.post([&] { ran_on = std::this_thread::get_id(); });
    sh.post([&] { ++after_failure; });
    sh.post([&] { sh.exit(3); });
    sh.post([&] { ADD_FAILURE() << "ran after exit"; });
  });
  EXPECT_EQ(sh.run(), 3);
  other.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(after_failure, 1) << "a failing task does not end the loop";
}

// At scale 1.5, the pixel sizes 840 by 1140 and 510 by 360 correspond to 560 by 760 and 340 by 240
// before scaling. Only main and mixer exist.
TEST(HeadlessWindows, StartHiddenAtTheirConfiguredSizeTimesTheScale) {
  HeadlessShell sh(1.5);
  auto main = *sh.window_state("main");
  auto mixer = *sh.window_state("mixer");
  EXPECT_FALSE(main.visible || mixer.visible);
  EXPECT_EQ(std::tie(main.width, main.height), std::make_tuple(840u, 1140u));
  EXPECT_EQ(std::tie(mixer.width, mixer.height), std::make_tuple(510u, 360u));
  EXPECT_EQ(*sh.window("mixer")->scale_factor(), 1.5);
  EXPECT_EQ(sh.window("settings"), nullptr);
}

// Unknown window names and action words are refused with the texts shown. Showing mixer after main
// moves focus to it, so only one window is focused at a time.
TEST(HeadlessWindows, WindowSystemActionsAreCheckedAndFocusIsSingle) {
  HeadlessShell sh;
  EXPECT_EQ(sh.deliver_window_action("other", WindowAction::Show).error(),
            "there is no window other");
  EXPECT_EQ(parse_window_action("resize").error(),
            "unknown window action resize (show, hide, minimize, focus-lost or close)");
  EXPECT_EQ(*parse_window_action("focus-lost"), WindowAction::FocusLost);
  EXPECT_FALSE(sh.deliver_tray_click(TrayRect{1, 1, 1, 1}).ok()) << "no tray before it is built";

  ASSERT_TRUE(sh.deliver_window_action("main", WindowAction::Show));
  ASSERT_TRUE(sh.deliver_window_action("mixer", WindowAction::Show));
  EXPECT_FALSE(sh.window_state("main")->focused);
  EXPECT_TRUE(sh.window_state("mixer")->focused);
  // Without a handler a close still only hides: windows are never destroyed.
  ASSERT_TRUE(sh.deliver_window_action("mixer", WindowAction::Close));
  EXPECT_FALSE(sh.window_state("mixer")->visible);
  EXPECT_NE(sh.window("mixer"), nullptr);
}

// build_tray fails unless the menu holds a check item with the given id, and fails when called a
// second time. A pick flips the item, and an empty id is refused.
TEST(HeadlessTray, IsBuiltOnceAndNeedsItsCheckItem) {
  HeadlessShell sh;
  TrayConfig no_check{"tray", "tip", {{MenuItem::Kind::Item, "quit", "Quit", false}}, false};
  EXPECT_FALSE(sh.build_tray(no_check, "enabled", {}).ok());
  TrayConfig good{"tray", "tip", {{MenuItem::Kind::Check, "enabled", "Enabled", true}}, false};
  auto item = sh.build_tray(good, "enabled", {});
  ASSERT_TRUE(item.ok());
  EXPECT_FALSE(sh.build_tray(good, "enabled", {}).ok());
  ASSERT_TRUE((*item)->set_checked(false));
  EXPECT_FALSE(*(*item)->is_checked());
  ASSERT_TRUE(sh.deliver_menu_pick("enabled"));
  EXPECT_TRUE(*(*item)->is_checked()) << "the menu flips a check item on a pick";
  EXPECT_FALSE(sh.deliver_menu_pick("").ok());
}

}  // namespace
}  // namespace tunedock::shell
