// The nine controls, sent to a running engine as messages.

#include <cmath>
#include <functional>

#include "engine_fakes.hpp"

namespace tunedock::engine::testing {
namespace {

using T = Control::Type;

// One row of the table below: the target id, the control sent, the reply the request must get, the
// summary of the one MediaAction it must emit, and every fake call it must cause. A row without a
// summary demands that no action is emitted at all. For a target that can't seek, the engine
// answers without calling anything.
struct ControlCase {
  const char* what;
  std::string id;
  Control control;
  std::optional<std::string> reply;    // nullopt: success
  std::optional<std::string> summary;  // nullopt: no media action
  std::vector<std::string> calls;      // session, tab and desktop calls, in that order
  // Runs after the default sessions and tab are installed and before the control is sent, so it
  // can replace answers, windows or rules for its own row only.
  std::function<void(EngineHarness&)> setup = {};
};

// The fakes fail with these errors. The expected texts show such a reply as the message followed
// by the code in parentheses, e.g. "Element not found. (0x80070490)".
const velmora::PlatformError kNotFound{0x80070490, "Element not found."};
const velmora::PlatformError kNoClass{0x80040154, "Class not registered"};

// A visible window with a non-empty title, owned by the given executable path. `minimized` decides
// whether focusing it needs a restore call before the raise.
WindowInfo window(std::uint64_t h, const char* image, bool minimized = false) {
  WindowInfo w;
  w.handle = h;
  w.visible = true;
  w.title_length = 3;
  w.minimized = minimized;
  w.process_image_path = image;
  return w;
}

// Jumps here are 15 s back and 30 s forward. Positions sent to sessions are in 100 ns ticks, so
// back from 60 s lands on 45 s and sends "change_position Player.exe 450000000", while tabs get
// milliseconds. A seek to 600 s is held one second short of the 300 s end, 299 s or 4:59. Speeds
// are clamped into 0.5 to 3, and a speed that is not finite is refused without any call.
std::vector<ControlCase> cases() {
  return {
      {"play/pause pauses a playing session",
       "Player.exe",
       {T::PlayPause},
       {},
       "Paused",
       {"pause Player.exe"}},
      {"play/pause plays a paused session",
       "Radio.exe",
       {T::PlayPause},
       {},
       "Playing",
       {"play Radio.exe"}},
      {"play/pause refused",
       "Player.exe",
       {T::PlayPause},
       "Player.exe refused play/pause",
       "Play/pause failed: Player.exe refused play/pause",
       {"pause Player.exe"},
       [](EngineHarness& h) { h.sessions->answer("pause", CallAnswer::Refused); }},
      {"play/pause on a playing tab pauses it",
       "chrome!tab7",
       {T::PlayPause},
       {},
       "Paused",
       {R"(chrome!tab7 {"action":"pause"})"}},
      {"next", "Player.exe", {T::Next}, {}, "Next track", {"skip_next Player.exe"}},
      {"previous fails with the platform's text",
       "Player.exe",
       {T::Previous},
       "Element not found. (0x80070490)",
       "Skip failed: Element not found. (0x80070490)",
       {"skip_previous Player.exe"},
       [](EngineHarness& h) { h.sessions->fail("skip_previous", kNotFound); }},
      {"skip refused",
       "Player.exe",
       {T::Next},
       "Player.exe refused the skip",
       "Skip failed: Player.exe refused the skip",
       {"skip_next Player.exe"},
       [](EngineHarness& h) { h.sessions->answer("skip_next", CallAnswer::Refused); }},
      {"back by the global seconds",
       "Player.exe",
       {T::Back},
       {},
       "\u221215 s \u2192 0:45",
       {"change_position Player.exe 450000000"}},
      {"forward on a tab",
       "chrome!tab7",
       {T::Forward},
       {},
       "+30 s \u2192 0:40",
       {R"(chrome!tab7 {"action":"seekTo","positionMs":40000})"}},
      {"forward by a rule's own seconds",
       "Player.exe",
       {T::Forward},
       {},
       "+5 s \u2192 1:05",
       {"change_position Player.exe 650000000"},
       [](EngineHarness& h) {
         // Replaces the rules with one whose pattern matches Player.exe and sets only the forward
         // jump, so forward moves from 60 s to 65 s, shown as 1:05 and sent as 650000000 ticks.
         auto s = h.settings->get();
         s.rules = {{"player", settings::RuleMode::Track, std::nullopt, 5}};
         h.settings->set(std::move(s));
       }},
      {"back on a target that cannot seek", "Radio.exe", {T::Back}, "Radio.exe can't seek", {}, {}},
      {"seek to past the end",
       "Player.exe",
       {T::SeekTo, 600'000},
       {},
       "\u2192 4:59",
       {"change_position Player.exe 2990000000"}},
      {"seek to on a target that cannot seek",
       "Radio.exe",
       {T::SeekTo, 1000},
       "Radio.exe can't seek",
       {},
       {}},
      {"seek refused",
       "Player.exe",
       {T::SeekTo, 1000},
       "Player.exe refused the seek",
       "Seek failed: Player.exe refused the seek",
       {"change_position Player.exe 10000000"},
       [](EngineHarness& h) { h.sessions->answer("change_position", CallAnswer::Refused); }},
      {"speed above the range",
       "Player.exe",
       {T::SetRate, 0, 5},
       {},
       "Speed 3\u00d7",
       {"change_rate Player.exe 3"}},
      {"speed below the range",
       "Player.exe",
       {T::SetRate, 0, 0.1},
       {},
       "Speed 0.5\u00d7",
       {"change_rate Player.exe 0.5"}},
      {"speed not a number",
       "Player.exe",
       {T::SetRate, 0, std::nan("")},
       "not a playback speed",
       {},
       {}},
      {"speed infinite", "Player.exe", {T::SetRate, 0, INFINITY}, "not a playback speed", {}, {}},
      {"speed refused",
       "Player.exe",
       {T::SetRate, 0, 1.25},
       "Player.exe can't change speed",
       "Speed change failed: Player.exe can't change speed",
       {"change_rate Player.exe 1.25"},
       [](EngineHarness& h) { h.sessions->answer("change_rate", CallAnswer::Refused); }},
      {"speed on an old extension",
       "chrome!tab7",
       {T::SetRate, 0, 2},
       "the Brisko extension is too old to change speed",
       "Speed change failed: the Brisko extension is too old to change speed",
       {R"(chrome!tab7 {"action":"setRate","rate":2.0})"},
       [](EngineHarness& h) { h.tabs->answer(velmora::make_error("ZodError: invalid_union")); }},
      {"focus restores and raises the first matching window",
       "Player.exe",
       {T::Focus},
       {},
       {},
       {"restore 2", "set_foreground 2"},
       [](EngineHarness& h) {
         // Window 1 is a tool window and is passed over. Window 2 is minimized and so is restored
         // before it is raised. Window 3 is never touched because the first match wins.
         auto tool = window(1, "C:\\p\\Player.exe");
         tool.tool_window = true;
         h.desktop->windows = {tool, window(2, "C:\\p\\Player.exe", true),
                               window(3, "C:\\p\\Player.exe")};
       }},
      {"focus without a window",
       "Player.exe",
       {T::Focus},
       "Player has no window to show",
       "Couldn't bring it to the front: Player has no window to show",
       {}},
      {"focus kept in the back",
       "Player.exe",
       {T::Focus},
       "Windows kept Player in the back",
       "Couldn't bring it to the front: Windows kept Player in the back",
       {"set_foreground 1"},
       [](EngineHarness& h) {
         // The lower-case path still matches Player.exe by its file name. Refusing the foreground
         // turns the raise into the "kept in the back" reply, while the set_foreground call is
         // still logged.
         h.desktop->windows = {window(1, "/x/player.exe")};
         h.desktop->foreground_allowed = false;
       }},
      {"focus of a packaged application that fails to open",
       "Vendor.Music_abc!App",
       {T::Focus},
       "couldn't open Music: Class not registered (0x80040154)",
       "Couldn't bring it to the front: couldn't open Music: Class not registered (0x80040154)",
       {"allow_set_foreground", "activate Vendor.Music_abc!App"},
       [](EngineHarness& h) { h.desktop->activation_error = kNoClass; }},
      {"focus on a tab",
       "chrome!tab7",
       {T::Focus},
       {},
       {},
       {R"(chrome!tab7 {"action":"focus"})", "allow_set_foreground"}},
      {"focus on a tab of an old extension",
       "chrome!tab7",
       {T::Focus},
       "the Brisko extension is too old to bring tabs to the front",
       "Couldn't bring it to the front: the Brisko extension is too old to bring tabs to the front",
       {R"(chrome!tab7 {"action":"focus"})", "allow_set_foreground"},
       [](EngineHarness& h) { h.tabs->answer(velmora::make_error("invalid discriminator")); }},
      {"select pins", "Radio.exe", {T::Select}, {}, "The media keys act on this", {}},
      {"an unlisted id reaches nothing",
       "Ghost.exe",
       {T::Next},
       "Ghost.exe has no media session anymore",
       {},
       {}},
      {"an unlisted id is not pinned",
       "Ghost.exe",
       {T::Select},
       "Ghost.exe has no media session anymore",
       {},
       {}},
  };
}

TEST(EngineControls, EachControlWithItsTexts) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    // A fresh harness per row keeps fake calls, canned answers and emitted actions from leaking
    // into the next row.
    EngineHarness h;
    // Player.exe plays, 300 s long at 60 s; Radio.exe and the packaged app are paused with no
    // length; the tab plays at 10 s of 600 s. Every row's expected texts and calls follow from
    // these defaults.
    h.sessions->set({session("Player.exe", true, 300, 60), session("Radio.exe", false, 0, 0),
                     session("Vendor.Music_abc!App", false, 0, 0)});
    h.tabs->set({tab("chrome!tab7", true, 10'000, 600'000)});
    if (c.setup) c.setup(h);
    EXPECT_EQ(h.control(c.id, c.control), c.reply);
    // The three call logs are joined in a fixed order, sessions then tabs then desktop, which is
    // the order each row's expected calls are written in. That is why a tab focus lists the tab
    // command before allow_set_foreground.
    std::vector<std::string> calls = h.sessions->calls();
    for (const auto& s : h.tabs->commands()) calls.push_back(s);
    for (const auto& s : h.desktop->calls()) calls.push_back(s);
    EXPECT_EQ(calls, c.calls);
    const auto actions = h.actions();
    // A row with a summary expects exactly one action, credited to the id the control was sent to.
    // Successes and failures alike produce that single action.
    if (c.summary) {
      ASSERT_EQ(actions.size(), 1u);
      EXPECT_EQ(actions[0].summary, *c.summary);
      EXPECT_EQ(actions[0].app_id, c.id);
    } else {
      EXPECT_TRUE(actions.empty()) << actions.front().summary;
    }
  }
}

// A is paused and B plays, so without a pin the keys follow B. With no rules a tap of Next seeks
// 30 s rather than skipping. Selecting A pins it, and the tap then seeks A from 0:10. Selecting A
// again removes the pin, and the same tap seeks B. Selecting B then pins B. The summaries and the
// app ids of the two seeks check each step.
TEST(EngineControls, SelectTwiceUnpinsAndAnotherMovesThePin) {
  EngineHarness h;
  h.sessions->set({session("A.exe", false, 300, 10), session("B.exe", true, 300, 10)});
  EXPECT_EQ(h.control("A.exe", {T::Select}), std::nullopt);
  // The pin outranks the playing session for the keys.
  h.tap(TrackKey::Next);
  EXPECT_EQ(h.control("A.exe", {T::Select}), std::nullopt);
  h.tap(TrackKey::Next);
  EXPECT_EQ(h.control("B.exe", {T::Select}), std::nullopt);
  EXPECT_EQ(h.summaries(),
            (std::vector<std::string>{"The media keys act on this", "+30 s \u2192 0:40",
                                      "The media keys follow what's playing", "+30 s \u2192 0:40",
                                      "The media keys act on this"}));
  const auto a = h.actions();
  EXPECT_EQ(a[1].app_id, "A.exe");
  EXPECT_EQ(a[3].app_id, "B.exe");
}

// P is paused at 1:00, and the manual clock never moves. The second forward starts from where the
// first went, 1:30, because it falls inside the quick-seek window of the same target. A play/pause
// forgets that last seek, so the third forward starts from the reported 1:00 again.
TEST(EngineControls, QuickSeeksAddUpAndPlayPauseResetsThem) {
  EngineHarness h;
  h.sessions->set({session("P.exe", false, 300, 60)});
  h.control("P.exe", {T::Forward});
  h.control("P.exe", {T::Forward});  // the session still reports 1:00
  h.control("P.exe", {T::PlayPause});
  h.control("P.exe", {T::Forward});  // starts from the reported position again
  EXPECT_EQ(h.summaries(), (std::vector<std::string>{"+30 s \u2192 1:30", "+30 s \u2192 2:00",
                                                     "Playing", "+30 s \u2192 1:30"}));
}

}  // namespace
}  // namespace tunedock::engine::testing
