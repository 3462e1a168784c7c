// The thread hand-off primitives: channels (bounded and not, blocking, with deadlines and
// by callback), oneshot replies and shared results, alone and under many threads at once.

#include "velmora/handoff.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BoundedTrySendAndEndWhenSendersGo) {
  auto [tx, rx] = channel<int>(2);
  EXPECT_EQ(tx.try_send(1), SendResult::Sent);
  EXPECT_EQ(tx.try_send(2), SendResult::Sent);
  EXPECT_EQ(tx.try_send(3), SendResult::Full);
  auto tx2 = tx;
  tx.reset();
  EXPECT_EQ(rx.receive_blocking(), 1);
  tx2.reset();
  // What is queued is still received after the last sender has gone.
  EXPECT_EQ(rx.receive_blocking(), 2);
  EXPECT_EQ(rx.receive_blocking(), std::nullopt);
}

TEST(Channel, SendersSeeAGoneReceiver) {
  auto [tx, rx] = channel<int>(1);
  ASSERT_EQ(tx.try_send(1), SendResult::Sent);
  std::atomic<bool> result{true};
  std::thread blocked([&, t = tx]() mutable { result = t.send_blocking(2); });
  std::optional<bool> async_result;
  tx.async_send(3, [&](bool ok) { async_result = ok; });
  EXPECT_FALSE(async_result.has_value());  // waiting for room
  rx.close();
  blocked.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(async_result, false);
  EXPECT_EQ(tx.try_send(4), SendResult::Closed);
}

TEST(Channel, BlockingSendWaitsForRoom) {
  auto [tx, rx] = channel<int>(1);
  ASSERT_EQ(tx.try_send(1), SendResult::Sent);
  std::atomic<bool> sent{false};
  std::thread t([&, s = tx]() mutable { sent = s.send_blocking(2); });
  EXPECT_EQ(rx.receive_blocking(), 1);
  EXPECT_EQ(rx.receive_blocking(), 2);
  t.join();
  EXPECT_TRUE(sent);
}

TEST(Channel, AsyncSendAndReceive) {
  auto [tx, rx] = channel<std::string>(1);
  std::vector<std::string> done;
  tx.async_send("a", [&](bool ok) { done.push_back(ok ? "a sent" : "a failed"); });
  tx.async_send("b", [&](bool ok) { done.push_back(ok ? "b sent" : "b failed"); });
  auto other = tx;
  other.async_send("c", [&](bool ok) { done.push_back(ok ? "c sent" : "c failed"); });
  EXPECT_EQ(done, (std::vector<std::string>{"a sent"}));
  // Taking one admits the oldest waiting sender.
  EXPECT_EQ(rx.try_receive(), "a");
  EXPECT_EQ(done, (std::vector<std::string>{"a sent", "b sent"}));
  // Cancelling gives up only that handle's waits.
  other.cancel_pending();
  EXPECT_EQ(done.back(), "c failed");
  EXPECT_EQ(rx.try_receive(), "b");
  EXPECT_EQ(rx.try_receive(), std::nullopt);

  std::vector<std::optional<std::string>> got;
  rx.async_receive([&](std::optional<std::string> v) { got.push_back(v); });
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(tx.try_send("d"), SendResult::Sent);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "d");

  rx.async_receive([&](std::optional<std::string> v) { got.push_back(v); });
  rx.cancel_receive();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], std::nullopt);

  rx.async_receive([&](std::optional<std::string> v) { got.push_back(v); });
  tx.reset();
  other.reset();
  ASSERT_EQ(got.size(), 3u);  // the end of the channel
  EXPECT_EQ(got[2], std::nullopt);
}

TEST(Channel, UnboundedWaitsWithADeadlineAndSeesTheEnd) {
  auto [tx, rx] = channel<int>();
  int out = 0;
  EXPECT_EQ(rx.receive_until(std::chrono::steady_clock::now() + 5ms, out), RecvStatus::Timeout);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.post(i));  // never full
  EXPECT_EQ(rx.receive_until(std::chrono::steady_clock::now(), out), RecvStatus::Message);
  EXPECT_EQ(out, 0);
  tx.reset();
  int last = -1;
  while (rx.receive_until(std::chrono::steady_clock::now() + 10s, out) == RecvStatus::Message)
    last = out;
  EXPECT_EQ(last, 999);  // what was queued still arrives, then the end at once
  EXPECT_EQ(rx.receive_until(std::chrono::steady_clock::now() + 10s, out), RecvStatus::Closed);
}

TEST(Channel, AClosedReceiverDropsWhatWaitsAndFailsLaterSends) {
  auto [tx, rx] = channel<int>();
  ASSERT_TRUE(tx.post(1));
  EXPECT_FALSE(tx.is_closed());
  rx.close();
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.post(2));
  EXPECT_EQ(rx.receive_blocking(), std::nullopt);
  Sender<int> none;
  EXPECT_FALSE(none.post(3));
  EXPECT_TRUE(none.is_closed());
}

TEST(Channel, BatchesKeepOrderRoomAndTheWaitingReceiver) {
  auto [tx, rx] = channel<int>(3);
  // A waiting async receiver gets the first of a batch; the rest are queued behind it and
  // what finds no room is dropped.
  std::vector<int> got;
  rx.async_receive([&](std::optional<int> v) { got.push_back(*v); });
  std::vector<int> batch{1, 2, 3, 4, 5};
  EXPECT_EQ(tx.try_send_all(batch), 4u);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(rx.try_receive_all(got, 2), 2u);
  // Taking frees room for a waiting async sender.
  std::optional<bool> admitted;
  ASSERT_EQ(tx.try_send(6), SendResult::Sent);
  ASSERT_EQ(tx.try_send(7), SendResult::Sent);
  tx.async_send(8, [&](bool ok) { admitted = ok; });
  EXPECT_FALSE(admitted.has_value());
  EXPECT_EQ(rx.try_receive_all(got), 3u);
  EXPECT_EQ(admitted, true);
  EXPECT_TRUE(rx.receive_all(got));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 6, 7, 8}));
  tx.reset();
  EXPECT_FALSE(rx.receive_all(got));
}

TEST(Channel, BlockingBatchesAgainstATightBoundLoseAndReorderNothing) {
  auto [tx, rx] = channel<int>(4);
  constexpr int kCount = 20000;
  std::thread sender([t = std::move(tx)]() mutable {
    std::vector<int> batch;
    for (int i = 0; i < kCount; ++i) {
      batch.push_back(i);
      if (batch.size() == 37) {
        ASSERT_TRUE(t.send_all_blocking(batch));
      }
    }
    ASSERT_TRUE(t.send_all_blocking(batch));
  });
  std::vector<int> got;
  while (rx.receive_all(got, 3)) {
  }
  sender.join();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(Channel, ABlockingBatchEndsWhenTheReceiverGoes) {
  auto [tx, rx] = channel<int>(1);
  std::atomic<bool> result{true};
  std::thread sender([&, t = tx]() mutable {
    std::vector<int> batch{1, 2, 3};
    result = t.send_all_blocking(batch);
  });
  ASSERT_EQ(rx.receive_blocking(), 1);
  rx.close();
  sender.join();
  EXPECT_FALSE(result);
}

TEST(OneShot, AnswerGoneSenderOrGoneReceiver) {
  auto soon = [] { return std::chrono::steady_clock::now() + 50ms; };
  {
    auto [tx, rx] = oneshot<std::string>();
    EXPECT_TRUE(tx.post("x"));
    EXPECT_FALSE(tx.post("again"));  // a sender answers once
    EXPECT_EQ(rx.wait_until(soon()), "x");
  }
  {
    auto [tx, rx] = oneshot<std::string>();
    { auto dropped = std::move(tx); }
    // Ends at once rather than at the deadline.
    std::string out;
    EXPECT_EQ(rx.receive_until(std::chrono::steady_clock::now() + 10s, out), RecvStatus::Closed);
    EXPECT_EQ(rx.receive_blocking(), std::nullopt);
  }
  {
    auto [tx, rx] = oneshot<std::string>();
    std::string out;
    EXPECT_EQ(rx.receive_until(soon(), out), RecvStatus::Timeout);
    rx.close();
    EXPECT_FALSE(tx.post("late"));  // nobody waits any more
  }
}

TEST(ResultSetter, TheFirstCompletionCountsForEveryReader) {
  auto [p, f] = shared_result<int>();
  EXPECT_EQ(f.wait_for(1ms), std::nullopt);
  auto copy = p;
  EXPECT_TRUE(copy.set(1));
  EXPECT_FALSE(p.set(2));
  auto other = f;
  EXPECT_EQ(f.wait_for(0ms), 1);
  EXPECT_EQ(other.wait_for(0ms), 1);
  EXPECT_EQ(SharedResult<int>::ready(7).wait_for(0ms), 7);
}

// Many senders on a small bounded channel, each mixing blocking, async and non-waiting
// sends, and one receiver mixing every way of receiving: every value arrives exactly once,
// each sender's values in the order sent, and the end comes after the last.
TEST(HandoffStress, ManySendersOneReceiverLoseAndReorderNothing) {
  constexpr int kSenders = 6;
  constexpr int kEach = 1500;
  auto [tx, rx] = channel<std::pair<int, int>>(4);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([s, tx = tx]() mutable {
      for (int i = 0; i < kEach; ++i) {
        switch ((s + i) % 3) {
          case 0:
            ASSERT_TRUE(tx.send_blocking({s, i}));
            break;
          case 1: {
            // Waits for its own completion, so this sender's order holds.
            auto [done_tx, done_rx] = oneshot<bool>();
            tx.async_send({s, i}, [d = std::make_shared<ReplySender<bool>>(std::move(done_tx))](
                                      bool ok) { d->post(ok); });
            ASSERT_EQ(done_rx.receive_blocking(), true);
            break;
          }
          default:
            while (tx.try_send({s, i}) == SendResult::Full) std::this_thread::yield();
        }
      }
    });
  }
  tx.reset();

  std::map<int, int> next;
  int received = 0;
  auto take = [&](std::pair<int, int> v) {
    EXPECT_EQ(v.second, next[v.first]) << "sender " << v.first;
    next[v.first] = v.second + 1;
    ++received;
  };
  bool ended = false;
  for (int turn = 0; !ended; ++turn) {
    switch (turn % 4) {
      case 0:
        if (auto v = rx.receive_blocking())
          take(*v);
        else
          ended = true;
        break;
      case 1:
        if (auto v = rx.try_receive()) take(*v);
        break;
      case 2: {
        std::pair<int, int> v;
        const auto st = rx.receive_until(std::chrono::steady_clock::now() + 1ms, v);
        if (st == RecvStatus::Message) take(v);
        ended = st == RecvStatus::Closed;
        break;
      }
      default: {
        auto [got_tx, got_rx] = oneshot<std::optional<std::pair<int, int>>>();
        auto holder =
            std::make_shared<ReplySender<std::optional<std::pair<int, int>>>>(std::move(got_tx));
        rx.async_receive([holder](std::optional<std::pair<int, int>> v) { holder->post(v); });
        auto v = got_rx.receive_blocking();
        ASSERT_TRUE(v.has_value());
        if (*v)
          take(**v);
        else
          ended = true;
      }
    }
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(received, kSenders * kEach);
}

// Answers, give-ups and deadlines racing one another: askers hand the answering ends to
// answerer threads over a channel and wait briefly or give up; an answer is taken at most
// once, and one the asker took was reported delivered.
TEST(HandoffStress, OneshotAnswersRaceTheirAskers) {
  constexpr int kAskers = 4;
  constexpr int kRounds = 1500;
  struct Ask {
    ReplySender<int> tx;
    int value;
    std::shared_ptr<std::atomic<int>> sent;  // 1 delivered, 2 refused
  };
  auto asks = channel<Ask>();
  auto& ask_tx = asks.first;
  auto& ask_rx = asks.second;
  auto shared_rx = std::make_shared<std::mutex>();
  std::vector<std::thread> answerers;
  for (int a = 0; a < 3; ++a)
    answerers.emplace_back([&, shared_rx] {
      for (;;) {
        std::optional<Ask> ask;
        {
          std::lock_guard lk(*shared_rx);
          ask = ask_rx.receive_blocking();
        }
        if (!ask) return;
        if (ask->value % 5 == 0) continue;  // every fifth goes away unanswered
        ask->sent->store(ask->tx.post(ask->value) ? 1 : 2);
      }
    });
  std::atomic<int> taken{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < kAskers; ++t)
    askers.emplace_back([&, t, ask_tx = ask_tx] {
      for (int r = 0; r < kRounds; ++r) {
        auto [tx, rx] = oneshot<int>();
        auto sent = std::make_shared<std::atomic<int>>(0);
        ASSERT_TRUE(ask_tx.post(Ask{std::move(tx), r, sent}));
        int out = -1;
        const auto st = rx.receive_until(
            std::chrono::steady_clock::now() + std::chrono::microseconds((r * 7 + t) % 40), out);
        if (st == RecvStatus::Message) {
          EXPECT_EQ(out, r);
          ++taken;
        } else if (r % 2 == 0) {
          rx.close();
        }
        if (st == RecvStatus::Message) {
          // The answerer learns of the delivery right after handing the value over.
          while (sent->load() == 0) std::this_thread::yield();
          EXPECT_EQ(sent->load(), 1);
        }
      }
    });
  for (auto& t : askers) t.join();
  ask_tx.reset();
  for (auto& t : answerers) t.join();
  EXPECT_GT(taken.load(), 0);
}

TEST(HandoffStress, ManyCompletersOneResult) {
  for (int round = 0; round < 100; ++round) {
    auto [p, f] = shared_result<int>();
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t, p = p] {
        if (p.set(t)) ++winners;
      });
    std::vector<std::optional<int>> seen(3);
    std::vector<std::thread> readers;
    for (auto& s : seen) readers.emplace_back([&s, f = f] { s = f.wait_for(10s); });
    for (auto& t : threads) t.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(winners.load(), 1);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  }
}

}  // namespace
}  // namespace velmora
