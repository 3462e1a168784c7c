// The mixer's first show after start, as a user meets it on the demo desktop: the page loaded
// in the hidden window, a real click on the tray icon, and what the window and its page hold
// at the moment it goes on screen.

#include <regex>
#include <set>

#include "gui_support.hpp"

namespace {

using namespace gui;

bool lists_demo_sessions(const std::string& text) {
  return text.find("Northern Lights") != std::string::npos &&
         text.find("Episode 42: Tides and Timekeeping") != std::string::npos;
}

// Kept by the page at the moment it turns visible, before the window's first frame: what it
// shows, the height it needs and the height the window gives it.
const char* kWatchFirstShow = R"JS(
  window.__firstShow = null;
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible' || window.__firstShow) return;
    window.__firstShow = {
      text: document.body.innerText,
      needs: Math.ceil(document.querySelector('main').getBoundingClientRect().height),
      has: window.innerHeight,
    };
  });
  return true)JS";

// Each "popup at (x, y) wxh" the program logged from `from` on.
std::vector<std::string> placements(const std::string& log, std::size_t from) {
  std::vector<std::string> out;
  const std::regex at(R"(place_mixer: .*popup at (\(-?\d+, -?\d+\) \d+x\d+))");
  std::string rest = log.substr(std::min(from, log.size()));
  for (std::sregex_iterator i(rest.begin(), rest.end(), at), end; i != end; ++i)
    out.push_back((*i)[1]);
  return out;
}

class GuiMixer : public GuiDemo {};

TEST_F(GuiMixer, TheFirstTrayClickShowsTheSessionsAtTheirFinalSizeAndPlaceAtOnce) {
  // Hidden since start, the mixer's page already holds what the first show is to show.
  std::string text;
  EXPECT_TRUE(wait_until(
      [&] {
        json got = script("mixer", "return document.body.innerText");
        text = got.is_string() ? got.get<std::string>() : "";
        return lists_demo_sessions(text);
      },
      kWait))
      << "the hidden mixer shows: " << text;
  ASSERT_EQ(script("mixer", kWatchFirstShow), true);

  const std::size_t before_click = log().size();
  auto tray = tray_box();
  ASSERT_TRUE(tray);
  click(tray->cx(), tray->cy());
  ASSERT_TRUE(becomes("mixer", "visible", true));
  json first;
  ASSERT_TRUE(wait_until(
      [&] { return (first = script("mixer", "return window.__firstShow")).is_object(); }, kWait));
  EXPECT_TRUE(lists_demo_sessions(first.value("text", "")))
      << "the first frame shows: " << first.dump();
  EXPECT_EQ(first["has"], first["needs"]) << "the window has the content's height at once";

  // Whatever the page reports once shown, the window keeps the place and size it was shown at:
  // the click's placement is the only one.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto placed = placements(log(), before_click);
  ASSERT_FALSE(placed.empty()) << log();
  EXPECT_EQ(std::set<std::string>(placed.begin(), placed.end()).size(), 1u)
      << "placed more than once: " << log().substr(before_click);
  EXPECT_TRUE(state("mixer")["visible"]);

  // GTK's failed check while the tray docks the icon is no error of the program's.
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);)
    if (line.find("gdk_window_thaw_toplevel_updates") != std::string::npos)
      EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

}  // namespace
