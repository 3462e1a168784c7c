// The keyboard in the program's windows, pressed with xdotool on the real display: Tab
// and Shift+Tab past either end of a page keep the focus in its window, and a window
// just shown takes its first key.

#include <algorithm>

#include "gui_support.hpp"

namespace {

using namespace gui;

// Kept by the page from now on: each element the focus moved to (numbered in the order
// first met), and how often the window itself lost the focus.
const char* kWatchFocus = R"JS(
  window.__blurs = 0;
  window.__seen = [];
  window.__order = new Map();
  if (window.__watching) return true;
  window.__watching = true;
  window.addEventListener('blur', (e) => { if (e.target === window) window.__blurs++; });
  document.addEventListener('focusin', (e) => {
    if (!window.__order.has(e.target)) window.__order.set(e.target, window.__order.size);
    const k = window.__order.get(e.target);
    if (window.__seen.at(-1) !== k) window.__seen.push(k);
  });
  return true)JS";

const char* kFocusSeen = R"JS(
  return {blurs: window.__blurs, seen: window.__seen, hasFocus: document.hasFocus(),
          idle: document.querySelector('main')?.hasAttribute('data-idle') ?? null})JS";

class GuiKeys : public GuiDemo {
 protected:
  void open_settings() {
    auto tray = tray_box();
    ASSERT_TRUE(tray);
    click(tray->cx(), tray->cy(), 3);
    sh("sleep 0.3; xdotool key --delay 80 Down Down Return");
    ASSERT_TRUE(becomes("main", "visible", true));
    ASSERT_TRUE(becomes("main", "focused", true));
  }
};

// Whether each press moved the focus to a control of the page, and past the last one the
// focus came back to the control it met first.
testing::AssertionResult goes_round(const json& seen, std::size_t presses) {
  if (!seen.is_array() || seen.size() != presses)
    return testing::AssertionFailure() << "one move per press: " << seen.dump();
  if (std::find(seen.begin() + 1, seen.end(), seen[0]) == seen.end())
    return testing::AssertionFailure() << "never came round: " << seen.dump();
  return testing::AssertionSuccess();
}

TEST_F(GuiKeys, TabPastEitherEndOfAPageComesBackToItsOtherEndAndTheWindowKeepsTheFocus) {
  struct Case {
    const char* window;
    const char* key;
    int presses;
  };
  // Enough presses to pass the end of each page (the demo's mixer has 17 controls, the
  // settings page 21).
  for (const Case& c : {Case{"mixer", "Tab", 25}, Case{"mixer", "shift+Tab", 25},
                        Case{"main", "Tab", 30}, Case{"main", "shift+Tab", 30}}) {
    SCOPED_TRACE(std::string(c.window) + " " + c.key);
    const bool mixer = std::string(c.window) == "mixer";
    if (mixer)
      open_mixer(/*focused=*/true);
    else
      open_settings();
    ASSERT_EQ(script(c.window, kWatchFocus), true);
    sh("xdotool key --delay 60 --repeat " + std::to_string(c.presses) + " " + c.key);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    json got = script(c.window, kFocusSeen);
    EXPECT_EQ(got["blurs"], 0) << "the page saw its window lose the focus: " << got.dump();
    EXPECT_EQ(got["hasFocus"], true) << got.dump();
    EXPECT_TRUE(goes_round(got["seen"], std::size_t(c.presses)));
    EXPECT_TRUE(state(c.window)["visible"]);
    if (mixer) {
      EXPECT_EQ(got["idle"], false) << "the mixer goes on polling: " << got.dump();
    }
    ASSERT_TRUE(ask({{"op", "window"}, {"window", c.window}, {"action", "hide"}}).contains("ok"));
    ASSERT_TRUE(becomes(c.window, "visible", false));
  }
}

TEST_F(GuiKeys, EscapeHidesTheMixerAtTheFirstPressEachTimeItIsShown) {
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("show " + std::to_string(round));
    open_mixer(/*focused=*/true);
    sh("xdotool key Escape");
    EXPECT_TRUE(becomes("mixer", "visible", false)) << "one Escape hides the mixer";
    if (state("mixer")["visible"] == true) {
      ASSERT_TRUE(ask({{"op", "window"}, {"window", "mixer"}, {"action", "hide"}}).contains("ok"));
      ASSERT_TRUE(becomes("mixer", "visible", false));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(350));  // past the reopen guard
  }
}

}  // namespace
