// The mixer as a user meets it on the demo desktop: its first show after start (the page
// loaded in the hidden window, a real click on the tray icon, and what the window and its page
// hold at the moment it goes on screen), and a seek bar dragged with the real pointer.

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
  for (std::string line; std::getline(lines, line);) {
    if (line.find("gdk_window_thaw_toplevel_updates") != std::string::npos) {
      EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
  }
}

// The playing song's seek bar in the shown mixer: its box in the window, where it stands and
// what the position text beside it shows.
const char* kSongSeekBar = R"JS(
  const card = [...document.querySelectorAll('li')].find((li) =>
    li.textContent.includes('Northern Lights'));
  const bar = card && card.querySelector('input[aria-label="Position"]');
  if (!bar) return null;
  const r = bar.getBoundingClientRect();
  return {x: r.x, y: r.y, width: r.width, height: r.height, value: Number(bar.value),
          max: Number(bar.max), shown: bar.previousElementSibling.textContent};
)JS";

TEST_F(GuiMixer, AHeldDragOfTheSeekBarFollowsThePointerAndItsReleaseSeeksOnceThere) {
  auto tray = tray_box();
  ASSERT_TRUE(tray);
  click(tray->cx(), tray->cy());
  ASSERT_TRUE(becomes("mixer", "visible", true));
  json bar;
  ASSERT_TRUE(wait_until([&] { return (bar = script("mixer", kSongSeekBar)).is_object(); }, kWait))
      << "the song's card shows its seek bar";
  // Its cards in place and the window at its size before the pointer goes in.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bar = script("mixer", kSongSeekBar);
  const std::string mixer = window_id("mixer");
  ASSERT_FALSE(mixer.empty());

  const double x = bar["x"], y = bar["y"], width = bar["width"], height = bar["height"];
  const double max = bar["max"];
  // The thumb (12 px wide) travels the bar's width less its own.
  auto at = [&](double share) { return static_cast<int>(x + 6 + (width - 12) * share); };
  const int row = static_cast<int>(y + height / 2);
  auto move = [&](int to_x) {
    sh("xdotool mousemove --window " + mixer + " " + std::to_string(to_x) + " " +
       std::to_string(row));
  };
  auto seeks = [&] {
    std::vector<json> out;
    const json desk = ask({{"op", "desk"}, {"get", true}});
    for (const auto& call : desk["ok"]["record"]["calls"])
      if (call.value("call", "") == "media_change_position") out.push_back(call);
    return out;
  };
  ASSERT_TRUE(seeks().empty());

  const double from = bar["value"].get<double>() / max, to = 0.75;
  move(at(from));
  sh("xdotool sleep 0.2 mousedown 1");
  // Some 30 moves over some 3 seconds, as a hand drags.
  constexpr int kMoves = 30;
  for (int i = 1; i <= kMoves; ++i) {
    move(at(from + (to - from) * i / kMoves));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (i == kMoves / 2) {
      // Half-way, the thumb is under the pointer and the time beside it says where.
      json now = script("mixer", kSongSeekBar);
      const double share = now["value"].get<double>() / max;
      EXPECT_NEAR(share, from + (to - from) / 2, 0.03) << now.dump();
      const int s = static_cast<int>(now["value"].get<double>() / 1000);
      char text[16];
      std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
      EXPECT_EQ(now["shown"], text);
    }
  }
  json held = script("mixer", kSongSeekBar);
  EXPECT_NEAR(held["value"].get<double>() / max, to, 0.02) << held.dump();
  EXPECT_TRUE(seeks().empty()) << "no seek while the drag is held";
  // What the user sees while holding it (kept where TUNEDOCK_GUI_SHOTS points, when set).
  if (const char* dir = std::getenv("TUNEDOCK_GUI_SHOTS")) {
    auto shot = ask({{"op", "snapshot"}, {"window", "mixer"}});
    if (FILE* out =
            popen(("base64 -d > '" + std::string(dir) + "/mixer-seek-drag.png'").c_str(), "w")) {
      std::fputs(shot["ok"].value("png", "").c_str(), out);
      pclose(out);
    }
  }

  sh("xdotool mouseup 1");
  std::vector<json> sought;
  ASSERT_TRUE(wait_until([&] { return !(sought = seeks()).empty(); }, kWait))
      << "the release seeks";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  sought = seeks();
  ASSERT_EQ(sought.size(), 1u) << "one seek for one release";
  EXPECT_EQ(sought[0]["appId"], "Cadence.exe");
  EXPECT_NEAR(sought[0]["positionMs"].get<double>(), held["value"].get<double>(), 1000.0)
      << "where the thumb was let go";
}

}  // namespace
