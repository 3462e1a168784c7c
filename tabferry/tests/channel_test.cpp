/*
 * Exercises velmora's bounded channel and the DebugClients list. The channel tests cover capacity
 * limits, sender copies keeping it open, and the end seen by the other side when all senders or
 * the receiver go. They also check that blocking and callback-based sends and receives complete in
 * the right order, and that cancelling does so. The last test checks that `broadcast` reaches live
 * clients and drops ended ones.
 */
#include "velmora/handoff.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "debug_clients.hpp"

namespace tabferry {
namespace {

TEST(Channel, BoundedTrySendAndEndWhenSendersGo) {
  // With capacity 2, the third `try_send` is refused as Full rather than waiting.
  auto [tx, rx] = velmora::channel<int>(2);
  EXPECT_EQ(tx.try_send(1), velmora::SendResult::Sent);
  EXPECT_EQ(tx.try_send(2), velmora::SendResult::Sent);
  EXPECT_EQ(tx.try_send(3), velmora::SendResult::Full);
  // Copies of a sender share the channel. It ends only when every copy is reset, and queued items
  // are still delivered first.
  auto tx2 = tx;
  tx.reset();
  EXPECT_EQ(rx.receive(), 1);
  tx2.reset();
  // What is queued is still received after the last sender has gone.
  EXPECT_EQ(rx.receive(), 2);
  EXPECT_EQ(rx.receive(), std::nullopt);
}

TEST(Channel, SendersSeeAGoneReceiver) {
  auto [tx, rx] = velmora::channel<int>(1);
  ASSERT_EQ(tx.try_send(1), velmora::SendResult::Sent);
  std::atomic<bool> result{true};
  // The thread owns its own sender copy `t`. That send blocks on the full channel until
  // `rx.close()` wakes it with false.
  std::thread blocked([&, t = tx]() mutable { result = t.send_blocking(2); });
  std::optional<bool> async_result;
  // The channel is full, so the callback is held until room appears. Here that never happens, and
  // closing completes it with false.
  tx.async_send(3, [&](bool ok) { async_result = ok; });
  EXPECT_FALSE(async_result.has_value());  // waiting for room
  rx.close();
  blocked.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(async_result, false);
  EXPECT_EQ(tx.try_send(4), velmora::SendResult::Closed);
}

TEST(Channel, BlockingSendWaitsForRoom) {
  auto [tx, rx] = velmora::channel<int>(1);
  ASSERT_EQ(tx.try_send(1), velmora::SendResult::Sent);
  std::atomic<bool> sent{false};
  // The blocking send can only finish after the first receive frees the single slot.
  std::thread t([&, s = tx]() mutable { sent = s.send_blocking(2); });
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_EQ(rx.receive(), 2);
  t.join();
  EXPECT_TRUE(sent);
}

TEST(Channel, AsyncSendAndReceive) {
  auto [tx, rx] = velmora::channel<std::string>(1);
  std::vector<std::string> done;
  tx.async_send("a", [&](bool ok) { done.push_back(ok ? "a sent" : "a failed"); });
  tx.async_send("b", [&](bool ok) { done.push_back(ok ? "b sent" : "b failed"); });
  auto other = tx;
  other.async_send("c", [&](bool ok) { done.push_back(ok ? "c sent" : "c failed"); });
  // Only "a" fits into capacity 1, and its callback runs at once, inside `async_send`. "b" and "c"
  // wait in send order.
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
  // A pending `async_receive` is completed inside `try_send` itself. So `got` is already filled on
  // the next line.
  EXPECT_EQ(tx.try_send("d"), velmora::SendResult::Sent);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "d");

  rx.async_receive([&](std::optional<std::string> v) { got.push_back(v); });
  rx.cancel_receive();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], std::nullopt);

  rx.async_receive([&](std::optional<std::string> v) { got.push_back(v); });
  // The channel ends only once both sender handles, `tx` and `other`, are reset. Then the pending
  // receive gets `nullopt`.
  tx.reset();
  other.reset();
  ASSERT_EQ(got.size(), 3u);  // the end of the channel
  EXPECT_EQ(got[2], std::nullopt);
}

TEST(DebugClientsList, BroadcastSkipsAndDropsEndedClients) {
  DebugClients d;
  // A broadcast with no clients registered reaches no one. Later clients do not see it.
  d.broadcast("before anyone");
  auto first = d.register_client();
  auto second = d.register_client();
  auto third = d.register_client();
  second.reset();
  // An ended client stays counted until a broadcast finds it gone and removes it.
  EXPECT_EQ(d.size(), 3u);
  d.broadcast("x");
  EXPECT_EQ(d.size(), 2u);
  d.broadcast("y");
  EXPECT_EQ(first.try_receive(), "x");
  EXPECT_EQ(first.try_receive(), "y");
  EXPECT_EQ(third.try_receive(), "x");
  EXPECT_EQ(third.try_receive(), "y");
  EXPECT_EQ(third.try_receive(), std::nullopt);
}

}  // namespace
}  // namespace tabferry
