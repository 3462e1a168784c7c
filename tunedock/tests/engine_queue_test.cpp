// What waits for the engine: keys before requests, like list requests served by one
// listing, a bound on the requests that wait, and requests whose asker has stopped
// waiting dropped unserved.

#include "engine/engine_backlog.hpp"
#include "engine_fakes.hpp"

namespace tunedock::engine::testing {
namespace {

using namespace std::chrono_literals;

using SessionsReply = velmora::ReplyReceiver<std::vector<NowPlayingSession>>;

msg::ListSessions list_request(std::vector<SessionsReply>& replies,
                               Instant deadline = kNoDeadline) {
  auto [tx, rx] = velmora::oneshot<std::vector<NowPlayingSession>>();
  replies.push_back(std::move(rx));
  return msg::ListSessions{std::move(tx), deadline};
}

// An engine whose loop runs on the test's thread over what the test queued before it;
// the loop returns once everything queued has been served.
class QueuedEngine {
 public:
  QueuedEngine() {
    rig.sessions->set({session("Player.exe", false, 600, 60)});
    rig.e.next_tick = Instant::max();  // no housekeeping listings in between
    rig.e.ui_sink = [this](MediaAction a) {
      listings_at_action.push_back(rig.sessions->lists());
      rig.actions.push_back(std::move(a));
    };
    auto [tx, rx] = velmora::channel<EngineMessage>();
    sender = tx;
    rx_ = std::move(rx);
  }
  void run() {
    sender = EngineSender();
    engine_loop(rig.e, rx_);
  }

  EngineRig rig;
  EngineSender sender;
  std::vector<int> listings_at_action;  // the sessions' listings made before each action

 private:
  EngineReceiver rx_;
};

TEST(EngineQueue, AKeyGoesBeforeTenThousandWaitingListRequestsServedByOneListing) {
  QueuedEngine q;
  std::vector<SessionsReply> replies;
  for (int i = 0; i < 10'000; ++i) q.sender.post(list_request(replies));
  const Instant at = std::chrono::steady_clock::now();
  q.sender.post(msg::Key{TrackKey::Next, false, at});
  q.sender.post(msg::Key{TrackKey::Next, true, at});
  q.run();

  // The tap acted on the session after its own listing only: no list request ran first.
  EXPECT_EQ(q.rig.summaries(), (std::vector<std::string>{"+30 s → 1:30"}));
  EXPECT_EQ(q.listings_at_action, (std::vector<int>{1}));
  // Every request was answered, all by the one listing that followed.
  EXPECT_EQ(q.rig.sessions->lists(), 2);
  for (auto& r : replies) {
    auto list = r.receive_blocking();
    ASSERT_TRUE(list);
    EXPECT_EQ(ids(*list), (std::vector<std::string>{"Player.exe"}));
  }
}

TEST(EngineQueue, ARequestTakenAfterItsAskerStoppedWaitingIsDroppedUnserved) {
  const Instant now = std::chrono::steady_clock::now();
  struct Case {
    const char* what;
    Instant deadline;
    bool given_up;  // the asker's wait ran out on its clock before the engine took it
    bool served;
  } cases[] = {
      {"its wait ran out", now - 1ms, false, false},
      {"its wait goes on", now + 1h, false, true},
      {"no wait of its own", kNoDeadline, false, true},
      {"its asker gave it up first", now + 1h, true, false},
  };
  for (const auto& c : cases) {
    QueuedEngine q;
    auto [control_tx, control_rx] = velmora::oneshot<std::optional<std::string>>();
    RequestClaim claim;
    if (c.given_up) {
      ASSERT_TRUE(claim.give_up());
    }
    q.sender.post(msg::ControlRequest{"Player.exe", Control{Control::Type::PlayPause},
                                      std::move(control_tx), c.deadline, claim});
    std::vector<SessionsReply> lists;
    q.sender.post(list_request(lists, c.given_up ? kNoDeadline : c.deadline));
    q.run();

    // The one that settles the claim first decides: an engine that took it may act,
    // and the asker can no longer give it up.
    if (c.served) {
      EXPECT_FALSE(claim.give_up()) << c.what;
    }

    EXPECT_EQ(q.rig.sessions->calls(),
              c.served ? std::vector<std::string>{"play Player.exe"} : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(q.rig.summaries(),
              c.served ? std::vector<std::string>{"Playing"} : std::vector<std::string>{})
        << c.what;
    // A dropped request's reply closes, so nothing waits for it.
    EXPECT_EQ(control_rx.receive_blocking().has_value(), c.served) << c.what;
    EXPECT_EQ(lists[0].receive_blocking().has_value(), c.served || c.given_up) << c.what;
    EXPECT_EQ(q.rig.sessions->lists() > 1, c.served) << c.what;
  }
}

TEST(EngineBacklogOrder, KeysFirstLikeListsJoinAndRequestsBeyondTheBoundAreRefused) {
  EngineBacklog b;
  std::vector<SessionsReply> lists;
  auto art = [](std::vector<velmora::ReplyReceiver<std::optional<std::string>>>& rxs) {
    auto [tx, rx] = velmora::oneshot<std::optional<std::string>>();
    rxs.push_back(std::move(rx));
    return msg::GetArt{"a", std::move(tx)};
  };
  std::vector<velmora::ReplyReceiver<std::optional<std::string>>> arts;

  const Instant soon = std::chrono::steady_clock::now() + 1s;
  const Instant later = soon + 1h;
  EXPECT_EQ(b.put(list_request(lists, soon)), EngineBacklog::Put::Queued);
  EXPECT_EQ(b.put(art(arts)), EngineBacklog::Put::Queued);
  EXPECT_EQ(b.put(list_request(lists, later)), EngineBacklog::Put::Joined);
  while (b.put(art(arts)) == EngineBacklog::Put::Queued) {
  }
  // The request refused was dropped: its asker stops waiting at once.
  std::optional<std::string> out;
  EXPECT_EQ(arts.back().receive_until(std::chrono::steady_clock::now(), out),
            velmora::RecvStatus::Closed);
  // Keys and like list requests still get in.
  EXPECT_EQ(b.put(msg::Key{TrackKey::Prev, false, {}}), EngineBacklog::Put::Queued);
  EXPECT_EQ(b.put(list_request(lists, soon)), EngineBacklog::Put::Joined);

  auto first = b.next();
  ASSERT_TRUE(first && std::holds_alternative<msg::Key>(*first));
  auto second = b.next();
  ASSERT_TRUE(second && std::holds_alternative<msg::ListSessions>(*second));
  const auto& group = std::get<msg::ListSessions>(*second);
  EXPECT_EQ(group.joined.size(), 2u);
  EXPECT_EQ(group.deadline, later);  // the latest of its askers'
  auto third = b.next();
  ASSERT_TRUE(third && std::holds_alternative<msg::GetArt>(*third));
  // A list request after the group was taken starts a group of its own.
  EXPECT_EQ(b.put(list_request(lists)), EngineBacklog::Put::Queued);
}

}  // namespace
}  // namespace tunedock::engine::testing
