// tunedock.exe's engine and keyboard hook under Wine, with a stand-in media session
// manager registered in the prefix (Wine has none): the engine waits for the manager as
// the system hands it out, and the hook takes a media key another process sends, but not
// one that carries the program's marker or one pressed with Shift; it also takes a key
// that the X server sends into a focused window of the program. Wine's RequestAsync
// completion and SendInput across processes behave as on Windows here; the stand-in shares
// the program's declarations, so this cannot show they match Windows' own.
#include <gtest/gtest.h>

#include <regex>

#include "platform/keyboard.hpp"
#include "tunedock_wine.hpp"

namespace tunedock::testing::wine {
namespace {

using velmora::testing::Child;

constexpr const char* kNotIntercepted = "media keys not intercepted: ";

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class WineHookTest : public WineTunedockTest {};

TEST_F(WineHookTest, TheManagerIsWaitedForAndItsErrorReportedAsThePlatformsText) {
  register_standin_manager();
  struct Case {
    std::string mode;
    std::string error;  // empty: the engine and the hook start
  } cases[] = {
      {"ready", ""},
      {"later", ""},  // completed from the stand-in's own thread 300 ms later
      {"error", "media session manager unavailable: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto file = scratch / "scenario.json";
    velmora::testing::write_text(file, "{\"media\": {\"manager\": \"" + c.mode + "\"}}");
    auto& app = start({}, {{"VELMORA_STANDIN_SCENARIO", windows_path(file)}});
    wait_started(app);
    const auto out = app.out();
    if (c.error.empty()) {
      EXPECT_EQ(out.find(kNotIntercepted), std::string::npos) << out;
    } else {
      // The operation's own error code, in the platform error's form.
      EXPECT_TRUE(std::regex_search(out, std::regex(std::string(kNotIntercepted) + c.error +
                                                    "(.+ )?\\(0x80070005\\)\\r?\\n")))
          << out;
    }
    EXPECT_EQ(taskkill(), 0);
    EXPECT_EQ(app.wait(kStart), 0);
  }
}

TEST_F(WineHookTest, TakesAnUnmarkedNextAndPassesAMarkedOneAndOneWithShift) {
  register_standin_manager();
  // The keyboard's own hook first, so that tunedock's is asked before it.
  Child keyboard(setup.wine, {(setup.programs / "key_sender.exe").string()});
  ASSERT_TRUE(keyboard.wait_out(
      [](const std::string& o) { return o.find("ready\n") != std::string::npos; }, kStart))
      << keyboard.err();
  auto& app = start();
  wait_started(app);
  ASSERT_EQ(app.out().find(kNotIntercepted), std::string::npos) << app.out();

  char marker[32];
  std::snprintf(marker, sizeof marker, "%llx",
                static_cast<unsigned long long>(platform::INJECTED_KEY_MARKER));
  const std::string unmarked_down = "seen 176 down 0\n";
  const std::string marked_down = std::string("seen 176 down ") + marker + "\n";
  const std::string marked_up = std::string("seen 176 up ") + marker + "\n";
  const std::string passed_through =
      "[INFO][tunedock_lib::engine] -: No media session, passed Next through";
  auto seen = [&](const std::string& line, std::size_t n) {
    return keyboard.wait_out([&](const std::string& o) { return count(o, line) >= n; }, kStart);
  };

  // Unmarked: taken. The engine has no session for it, so it sends the key on itself, marked.
  keyboard.write_stdin("press 176\n");
  ASSERT_TRUE(seen(marked_up, 1)) << keyboard.out() << log_text();
  EXPECT_EQ(count(keyboard.out(), marked_down), 1u);
  EXPECT_TRUE(wait_log(passed_through));

  // Marked: let through as it is; the engine hears nothing of it.
  keyboard.write_stdin("marked 176\n");
  ASSERT_TRUE(seen(marked_up, 2)) << keyboard.out();
  EXPECT_EQ(count(keyboard.out(), marked_down), 2u);

  // With Shift held: let through untouched.
  keyboard.write_stdin("press-shift 176\n");
  ASSERT_TRUE(seen("seen 176 up 0\n", 1)) << keyboard.out();
  EXPECT_EQ(count(keyboard.out(), unmarked_down), 1u);
  EXPECT_EQ(count(keyboard.out(), "seen 16 down 0\n"), 1u);

  // The only press the engine acted on was the first.
  EXPECT_EQ(count(log_text(), passed_through), 1u) << log_text();

  // A key of the keyboard itself (from the X server), into the settings window that this
  // first run shows and focuses: taken as the first one was.
  std::vector<XWindow> main;
  ASSERT_TRUE(velmora::testing::wait_until(
      [&] { return !(main = x_windows("^Velmora Media Controller$", true)).empty(); }, kStart));
  // Wine takes the X focus from a click (there is no window manager to give it).
  ASSERT_EQ(xdotool({"mousemove", std::to_string(main[0].x + main[0].width / 2),
                     std::to_string(main[0].y + main[0].height / 2), "click", "1"}),
            0);
  ASSERT_EQ(xdotool({"key", "XF86AudioNext"}), 0);
  ASSERT_TRUE(seen(marked_up, 3)) << keyboard.out() << log_text();
  EXPECT_EQ(count(keyboard.out(), unmarked_down), 1u) << keyboard.out();
  EXPECT_TRUE(
      velmora::testing::wait_until([&] { return count(log_text(), passed_through) == 2; }, kStart))
      << log_text();
  EXPECT_EQ(taskkill(), 0);
  EXPECT_EQ(app.wait(kStart), 0);
  keyboard.close_stdin();
  EXPECT_EQ(keyboard.wait(kStart), 0);
}

}  // namespace
}  // namespace tunedock::testing::wine
