// The engine thread end to end against in-memory sessions: key presses, the play/pause
// key, bounded platform waits, start-up and the small requests.

#include <spdlog/sinks/ostream_sink.h>

#include <limits>
#include <sstream>

#include "engine_fakes.hpp"
#include "velmora/log.hpp"
#include "velmora/time.hpp"

namespace tunedock::engine::testing {
namespace {

using namespace std::chrono_literals;

// Copies the harness's test settings and replaces only the app rules.
settings::Settings with_rules(std::vector<settings::AppRule> rules) {
  auto s = EngineHarness::test_settings();
  s.rules = std::move(rules);
  return s;
}

// Holds a key until its hold has fired, with autorepeats, then lets it go.
void hold(EngineHarness& h, TrackKey k, std::size_t actions_before) {
  h.press(k, false);
  h.let_hold_pass();
  ASSERT_TRUE(h.wait_actions(actions_before + 1));
  for (int i = 0; i < 5; ++i) h.press(k, false);
  h.press(k, true);
  h.drain();
}

// The paused session sits at 60 s of 300 s. Two taps add 30 s each (1:30, then 2:00) and Prev
// takes 15 s back to 1:45; change_position receives ticks, so 90 s is 900,000,000.
TEST(EngineKeys, TapSeeksForwardAndQuickTapsAddUp) {
  EngineHarness h;
  h.sessions->set({session("Player.exe", false, 300, 60)});
  h.tap(TrackKey::Next);
  h.tap(TrackKey::Next);
  h.tap(TrackKey::Prev);
  ASSERT_TRUE(h.wait_actions(3));
  EXPECT_EQ(h.summaries(), (std::vector<std::string>{"+30 s \u2192 1:30", "+30 s \u2192 2:00",
                                                     "\u221215 s \u2192 1:45"}));
  EXPECT_EQ(h.sessions->calls(),
            (std::vector<std::string>{"change_position Player.exe 900000000",
                                      "change_position Player.exe 1200000000",
                                      "change_position Player.exe 1050000000"}));
  EXPECT_EQ(h.actions()[0], (MediaAction{"Player.exe", "Player.exe song", "+30 s \u2192 1:30"}));
}

// Each hold yields exactly one skip. The five repeats and the release add no action, as the two
// summaries show.
TEST(EngineKeys, HoldSkipsOnceHoweverLongTheKeyStaysDown) {
  EngineHarness h;
  h.sessions->set({session("Player.exe", true, 300, 60)});
  hold(h, TrackKey::Next, 0);
  hold(h, TrackKey::Prev, 1);
  EXPECT_EQ(h.summaries(), (std::vector<std::string>{"Next track", "Previous track"}));
  EXPECT_EQ(h.sessions->calls(),
            (std::vector<std::string>{"skip_next Player.exe", "skip_previous Player.exe"}));
}

// The rule " player ", padded with spaces, applies to Player.exe: a tap skips and a hold seeks +20
// s, the rule's second number. For the artistless 45-minute episode, a Prev tap still seeks back
// by the rule's 10 s, from 1:00 to 0:50.
TEST(EngineKeys, TrackRuleSwapsTapAndHoldButEpisodesSeekOnATap) {
  EngineHarness h(with_rules({{" player ", settings::RuleMode::Track, 10, 20}}));
  h.sessions->set({session("Player.exe", true, 300, 60)});
  h.tap(TrackKey::Next);
  ASSERT_TRUE(h.wait_actions(1));
  hold(h, TrackKey::Next, 1);
  // A podcast without an artist is an episode: the rule does not turn its tap into a skip.
  h.sessions->set({session("PodPlayer.exe", true, 45 * 60, 60, "")});
  h.tap(TrackKey::Prev);
  ASSERT_TRUE(h.wait_actions(3));
  EXPECT_EQ(h.summaries(), (std::vector<std::string>{"Next track", "+20 s \u2192 1:20",
                                                     "\u221210 s \u2192 0:50"}));
}

// change_rate hangs, so the request fails after 2 s. The tap is stamped with the instant taken
// before the request, so when the engine reads it the key looks held that long and gives a skip
// instead of a seek.
TEST(EngineKeys, ATapQueuedBehindASlowRequestCountsAsAHold) {
  EngineHarness h;
  h.sessions->set({session("Player.exe", true, 300, 60)});
  h.sessions->hang("change_rate");
  auto [tx, rx] = velmora::oneshot<std::optional<std::string>>();
  const Instant pressed = h.clock.now();
  h.sender.post(msg::ControlRequest{"Player.exe", {Control::Type::SetRate, 0, 2}, std::move(tx)});
  // The key's events came while the engine was held for 2 s (keys sent along with the
  // request would go first); they are taken once it is free.
  ASSERT_TRUE(rx.receive_blocking());
  h.tap(TrackKey::Next, pressed);
  ASSERT_TRUE(h.wait_actions(2));
  h.drain();
  EXPECT_EQ(h.summaries(),
            (std::vector<std::string>{"Speed change failed: Player.exe didn't answer within 2 s",
                                      "Next track"}));
}

// An end time of 0 means no duration and so no seeking, so a tap falls back to skipping.
TEST(EngineKeys, TargetThatCannotSeekIsSkippedOnATap) {
  EngineHarness h;
  h.sessions->set({session("Radio.exe", true, 0, 0)});
  h.tap(TrackKey::Next);
  ASSERT_TRUE(h.wait_actions(1));
  EXPECT_EQ(h.summaries(), std::vector<std::string>{"Next track"});
}

// With no session, each key is handed to the desktop fake as one key call. The action carries no
// app id or title.
TEST(EngineKeys, NoSessionPassesTheKeyOnWithTheMarker) {
  EngineHarness h;
  h.tap(TrackKey::Next);
  h.tap(TrackKey::Prev);
  ASSERT_TRUE(h.wait_actions(2));
  EXPECT_EQ(h.actions(),
            (std::vector<MediaAction>{
                {std::nullopt, std::nullopt, "No media session, passed Next through"},
                {std::nullopt, std::nullopt, "No media session, passed Prev through"}}));
  EXPECT_EQ(h.desktop->calls(), (std::vector<std::string>{"key 0xB0", "key 0xB1"}));
}

// The chrome session is the system's current one and has a single tab. That tab, at 20,000 ms, is
// sent a seekTo of 50,000 ms (+30 s), and no call reaches the system session.
TEST(EngineKeys, TapGoesToTheTabThatStandsInForItsBrowser) {
  EngineHarness h;
  h.sessions->set({session("chrome", false, 300, 5)}, "chrome");
  h.tabs->set({tab("chrome!tab3", false, 20'000, 600'000)});
  h.tap(TrackKey::Next);
  ASSERT_TRUE(h.wait_actions(1));
  EXPECT_EQ(h.tabs->commands(),
            std::vector<std::string>{R"(chrome!tab3 {"action":"seekTo","positionMs":50000})"});
  EXPECT_TRUE(h.sessions->calls().empty());
}

// Each case lists the sessions, an optional pin and foreground executable path, and exactly the
// session calls one play/pause key should produce.
struct PlayPauseCase {
  const char* what;
  std::vector<platform::SessionInfo> sessions;
  std::optional<std::string> pin;
  std::optional<std::string> foreground_exe;
  std::vector<std::string> calls;
};

// The pin beats a playing session. With nothing playing, the foreground window's file name
// ("a.exe") selects A.exe over the system current B.exe, and a non-matching foreground leaves
// B.exe.
TEST(EnginePlayPause, GoesToTheSessionThatMatters) {
  PlayPauseCase cases[] = {
      {"the playing session",
       {session("A.exe", false, 9, 0), session("B.exe", true, 9, 0)},
       {},
       {},
       {"pause B.exe"}},
      {"the pin over the playing one",
       {session("A.exe", false, 9, 0), session("B.exe", true, 9, 0)},
       "A.exe",
       {},
       {"play A.exe"}},
      // B.exe is the system's current session: only the foreground step picks A.exe.
      {"the foreground application",
       {session("A.exe", false, 9, 0), session("B.exe", false, 9, 0)},
       {},
       "C:\\Apps\\a.exe",
       {"play A.exe"}},
      {"else the current one",
       {session("A.exe", false, 9, 0), session("B.exe", false, 9, 0)},
       {},
       "C:\\Apps\\other.exe",
       {"play B.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineHarness h;
    // B.exe is made the system's current session in every case.
    h.sessions->set(c.sessions, "B.exe");
    if (c.foreground_exe) {
      WindowInfo w;
      w.process_image_path = c.foreground_exe;
      h.desktop->foreground = w;
    }
    // Selecting a target through a control request is how the pin gets set here.
    if (c.pin) h.control(*c.pin, {Control::Type::Select});
    h.sender.post(msg::PlayPauseKey{});
    h.drain();
    EXPECT_EQ(h.sessions->calls(), c.calls);
  }
}

// A tab that claims to have played at the earliest representable instant is the one
// that played longest ago, not the most recent.
TEST(EnginePlayPause, AnAbsurdLastPlayedTimeRanksLast) {
  EngineHarness h;
  auto recent = tab("chrome!tab1", false, 1000, 60'000);
  recent.tab.last_played_at = static_cast<std::int64_t>(velmora::unix_now_ms()) - 10'000;
  auto absurd = tab("chrome!tab2", false, 1000, 60'000);
  absurd.tab.last_played_at = std::numeric_limits<std::int64_t>::min();
  // Both list orders are tried, so the result cannot come from list position. Each time tab1,
  // which played 10 s ago, is expected to get the play command.
  for (const auto& order : {std::vector{absurd, recent}, std::vector{recent, absurd}}) {
    h.tabs->set(order);
    h.sender.post(msg::PlayPauseKey{});
    h.drain();
  }
  EXPECT_EQ(h.tabs->commands(), (std::vector<std::string>{R"(chrome!tab1 {"action":"play"})",
                                                          R"(chrome!tab1 {"action":"play"})"}));
}

TEST(EnginePlayPause, NothingToPlayPassesTheKeyOn) {
  EngineHarness h;
  h.sender.post(msg::PlayPauseKey{});
  ASSERT_TRUE(h.wait_actions(1));
  EXPECT_EQ(h.actions()[0], (MediaAction{std::nullopt, std::nullopt,
                                         "No media session, passed play/pause through"}));
  EXPECT_EQ(h.desktop->calls(), std::vector<std::string>{"key 0xB3"});
}

// The hung skip_next fails after 2 s, with the timeout text both as the control reply and in the
// summary. The following Forward control succeeds, which the nullopt reply shows.
TEST(EnginePlatformLimits, AHungCallFailsThatCallAndTheEngineGoesOn) {
  EngineHarness h;
  h.sessions->set({session("Player.exe", true, 300, 60)});
  h.sessions->hang("skip_next");
  EXPECT_EQ(h.control("Player.exe", {Control::Type::Next}), "Player.exe didn't answer within 2 s");
  EXPECT_EQ(h.summaries(),
            std::vector<std::string>{"Skip failed: Player.exe didn't answer within 2 s"});
  EXPECT_EQ(h.control("Player.exe", {Control::Type::Forward}), std::nullopt);
}

// When the listing hangs, the target is reported as having no session anymore, and no session call
// is made.
TEST(EnginePlatformLimits, AHungListingCountsAsNoSessions) {
  EngineHarness h;
  h.sessions->set({session("Player.exe", true, 300, 60)});
  h.sessions->hang("list");
  EXPECT_EQ(h.control("Player.exe", {Control::Type::Next}),
            "Player.exe has no media session anymore");
  EXPECT_TRUE(h.sessions->calls().empty());
}

// Both a failed open and a pending result that never resolves end the engine thread. The ready
// answer carries the error, and the silent case waits 5 s.
TEST(EngineStart, ManagerFailureOrSilenceIsReportedOnReady) {
  struct Case {
    const char* what;
    std::function<platform::Pending<std::shared_ptr<platform::MediaSessions>>()> open;
    std::string want;
  } cases[] = {
      {"failure",
       [] {
         return platform::Pending<std::shared_ptr<platform::MediaSessions>>::failed(
             {0x80040154, "Class not registered"});
       },
       "media session manager unavailable: Class not registered (0x80040154)"},
      {"never answers",
       [] { return platform::make_pending<std::shared_ptr<platform::MediaSessions>>().second; },
       "media session manager unavailable: the media session manager didn't answer within 5 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine gets the receiving end. tx stays here so the test can check that it is closed and
    // that posting fails.
    auto [tx, rx] = velmora::channel<EngineMessage>();
    auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
    ManualEngineClock clock;
    auto desktop = std::make_shared<FakeDesktop>();
    std::thread t(engine_thread_main, std::move(ready_tx), UiSink{}, std::move(rx), nullptr,
                  std::make_shared<settings::SharedSettings>(), c.open, desktop, desktop.get(),
                  AudioPorts{}, &clock);
    auto ready = ready_rx.receive_blocking();
    // Closed before the answer went out: requests fail at once from the first moment.
    EXPECT_TRUE(tx.is_closed());
    t.join();
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->error(), c.want);
    EXPECT_FALSE(tx.post(msg::PlayPauseKey{}));  // the engine is gone: sends fail
  }
}

// The JSON keys come out in a fixed order, with the position and duration in milliseconds: 60 s
// reads as 60000.
TEST(EngineRequests, ListTargetsGetArtAndDismiss) {
  EngineHarness h;
  h.sessions->set({session("A.exe", true, 300, 60), session("B.exe", false, 300, 60)});
  const auto targets = h.targets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(to_json(targets[0]).dump(),
            R"({"appId":"A.exe","title":"A.exe song","playing":true,"canSeek":true,"canSkip":true,)"
            R"("positionMs":60000,"durationMs":300000,"isCurrent":false,"episode":false})");

  // Each GetArt request replies through its own oneshot. The outer optional from receive_blocking
  // means a reply arrived; the inner one is the art value.
  auto art = [&](const std::string& id) {
    auto [tx, rx] = velmora::oneshot<std::optional<std::string>>();
    h.sender.post(msg::GetArt{id, std::move(tx)});
    return rx.receive_blocking();
  };
  // An id starting with "url:" yields the rest of the string, even when that is empty. An unknown
  // id gets a reply that holds nullopt.
  EXPECT_EQ(art("url:https://x/a.png"), std::optional<std::string>("https://x/a.png"));
  EXPECT_EQ(art("url:"), std::optional<std::string>(""));
  const auto unknown = art("0123456789abcdef");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown, std::nullopt);

  // A dismissed session that is not playing no longer takes the keys; pinned and
  // dismissed, the pin goes too.
  h.control("B.exe", {Control::Type::Select});
  h.sender.post(msg::Dismiss{"B.exe"});
  h.drain();  // a key sent along with it would go first
  h.sessions->set({session("B.exe", false, 300, 60)});
  h.tap(TrackKey::Next);
  ASSERT_TRUE(h.wait_actions(2));
  EXPECT_EQ(h.actions()[1].app_id, std::nullopt);
}

// A newline in an app id is logged as a backslash followed by n, which keeps each action on one
// line. An action with no app is logged under "-".
TEST(EngineNotify, LogsEveryActionWithUntrustedTextEscaped) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  velmora::log::install({sink}, spdlog::level::info);
  {
    EngineHarness h;
    h.sender.post(msg::PlayPauseKey{});
    h.drain();
    h.sessions->set({session("Evil\nApp", false, 0, 0)});
    h.control("Evil\nApp", {Control::Type::Select});
    h.drain();
  }
  velmora::log::uninstall();
  EXPECT_NE(out.str().find("-: No media session, passed play/pause through\n"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("Evil\\nApp: The media keys act on this\n"), std::string::npos)
      << out.str();
}

// Missing fields appear as JSON null, and the keys keep the order appId, title, summary.
TEST(EngineRequests, ActionJsonKeepsItsKeyOrderAndNulls) {
  EXPECT_EQ(to_json(MediaAction{std::nullopt, std::nullopt, "x"}).dump(),
            R"({"appId":null,"title":null,"summary":"x"})");
}

}  // namespace
}  // namespace tunedock::engine::testing
