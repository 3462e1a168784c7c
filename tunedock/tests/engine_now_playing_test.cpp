// The now-playing request end to end through the engine channel: dismissals and their
// end, order, jump lengths and the key target.

#include "engine_fakes.hpp"
#include "velmora/time.hpp"

namespace tunedock::engine::testing {
namespace {

using Ids = std::vector<std::string>;

// Each now_playing call is one list. A, dismissed while playing, stays hidden until some list sees
// it stopped, and it shows again at the next list where it plays.
TEST(NowPlaying, DismissedWhilePlayingShowsAgainOnlyAfterAListSawItStop) {
  EngineHarness h;
  h.sessions->set({session("A.exe", true, 100, 0), session("B.exe", true, 100, 0)});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"A.exe", "B.exe"}));
  h.sender.post(msg::Dismiss{"A.exe"});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"B.exe"}));
  // Stopping and starting again between two lists goes unseen: still hidden.
  h.sessions->set({session("A.exe", false, 100, 0), session("B.exe", true, 100, 0)});
  h.sessions->set({session("A.exe", true, 100, 0), session("B.exe", true, 100, 0)});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"B.exe"}));
  // This list sees A stopped, which ends the dismissal, though A is not shown while it is stopped.
  h.sessions->set({session("A.exe", false, 100, 0), session("B.exe", true, 100, 0)});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"B.exe"}));
  h.sessions->set({session("A.exe", true, 100, 0), session("B.exe", true, 100, 0)});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"A.exe", "B.exe"}));
}

// A stopped session that is dismissed stays hidden across lists until it plays again. A dismissed
// session that drops out of the sessions loses its dismissal.
TEST(NowPlaying, DismissedWhileStoppedOrGoneEndsAsTheRulesSay) {
  EngineHarness h;
  h.sessions->set({session("A.exe", false, 100, 0), session("B.exe", true, 100, 0)});
  h.sender.post(msg::Dismiss{"A.exe"});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"B.exe"}));
  EXPECT_EQ(ids(h.now_playing()), (Ids{"B.exe"}));
  // A plays again, so its dismissal ends at this very list.
  h.sessions->set({session("A.exe", true, 100, 0), session("B.exe", true, 100, 0)});
  EXPECT_EQ(ids(h.now_playing()).size(), 2u);

  h.sender.post(msg::Dismiss{"B.exe"});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"A.exe"}));
  h.sessions->set({session("A.exe", true, 100, 0)});
  EXPECT_EQ(ids(h.now_playing()), (Ids{"A.exe"}));
  // Gone and back: the dismissal ended with its session.
  h.sessions->set({session("A.exe", true, 100, 0), session("B.exe", true, 100, 0)});
  EXPECT_EQ(ids(h.now_playing()).size(), 2u);
}

// Playing sessions come first. A rule's seconds replace the default jump lengths, so
// "Podcasts.exe" gets 45 and 90 while "Idle.exe" keeps 10 and 20.
TEST(NowPlaying, OrderJumpLengthsAndKeyTarget) {
  auto s = EngineHarness::test_settings();
  s.back_seconds = 10;
  s.forward_seconds = 20;
  s.rules = {settings::AppRule{"podcast", settings::RuleMode::Seek, 45, 90}};
  EngineHarness h(s);
  h.sessions->set({session("Idle.exe", false, 100, 0), session("Podcasts.exe", true, 100, 0)});
  auto l = h.now_playing();
  ASSERT_EQ(ids(l), (Ids{"Podcasts.exe", "Idle.exe"}));
  EXPECT_EQ(std::make_pair(l[0].back_seconds, l[0].forward_seconds), std::make_pair(45u, 90u));
  EXPECT_EQ(std::make_pair(l[1].back_seconds, l[1].forward_seconds), std::make_pair(10u, 20u));
  EXPECT_TRUE(l[0].key_target);
  EXPECT_FALSE(l[1].key_target);

  // Two that start playing at the same list: the system's current one is the key target.
  h.sessions->set({session("Idle.exe", true, 100, 0), session("Other.exe", true, 100, 0),
                   session("Podcasts.exe", false, 100, 0)},
                  "Other.exe");
  // This list sees Idle and Other start and Podcasts stop; the second argument to set names Other
  // as the system's current session.
  h.now_playing();  // Podcasts stops; the others start together here
  l = h.now_playing();
  ASSERT_EQ(l.size(), 3u);
  // Stopped Podcasts falls to the end, and only Other is the key target.
  EXPECT_EQ(l[2].app_id, "Podcasts.exe");
  EXPECT_FALSE(l[0].key_target && l[1].key_target);
  for (const auto& x : l) EXPECT_EQ(x.key_target, x.app_id == "Other.exe") << x.app_id;
}

// Selecting B makes it the key target even though it is stopped while A plays. Dismissing B hands
// the key target to A.
TEST(NowPlaying, DismissingThePinnedSessionMovesTheKeyTargetOn) {
  EngineHarness h;
  h.sessions->set({session("A.exe", true, 100, 0), session("B.exe", false, 100, 0)});
  ASSERT_FALSE(h.control("B.exe", Control{Control::Type::Select}));
  auto l = h.now_playing();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(l[1].key_target && !l[0].key_target);
  h.sender.post(msg::Dismiss{"B.exe"});
  l = h.now_playing();
  ASSERT_EQ(ids(l), (Ids{"A.exe"}));
  EXPECT_TRUE(l[0].key_target);
}

TEST(NowPlaying, TabsThatPlayedLongAgoLeaveOnlyBeyondFourIdle) {
  EngineHarness h;
  const auto now = static_cast<std::int64_t>(velmora::unix_now_ms());
  std::vector<TabTarget> tabs;
  for (int i = 0; i < 6; ++i) {
    auto t = tab("chrome!tab" + std::to_string(i), false, 0, 60'000);
    // Tab i last played (i+1) seconds ago. Tab 4 is pushed back a further 30 minutes, to 1,805,000
    // ms, and tab 5 a further two hours, to 7,206,000 ms. Only tab 5 leaves, and the rest keep
    // their order by recency.
    t.tab.last_played_at =
        now - (i + 1) * 1'000 - (i == 5 ? 2 * 3'600'000 : 0) - (i == 4 ? 1'800'000 : 0);
    tabs.push_back(t);
  }
  h.tabs->set(tabs);
  EXPECT_EQ(ids(h.now_playing()),
            (Ids{"chrome!tab0", "chrome!tab1", "chrome!tab2", "chrome!tab3", "chrome!tab4"}));
}

}  // namespace
}  // namespace tunedock::engine::testing
