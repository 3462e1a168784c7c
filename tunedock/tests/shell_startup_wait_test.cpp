#include <gtest/gtest.h>

#include <thread>

#include "startup/startup_wait.hpp"

namespace tunedock::app {
namespace {

using namespace std::chrono_literals;

TEST(StartupWait, EachWayAStartCanEndBecomesItsText) {
  struct {
    const char* name;
    std::optional<velmora::Status> reply;  // nullopt: none sent
    bool sender_ends;
    std::optional<std::string> want;
  } cases[] = {
      {"success", velmora::Status::success(), false, std::nullopt},
      {"error_reply", velmora::Status(velmora::Error{"no media session manager"}), false,
       "no media session manager"},
      {"thread_died", std::nullopt, true, "engine thread died"},
      {"never_answers", std::nullopt, false, "media engine did not start within 15 s"},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = velmora::oneshot<velmora::Status>();
    std::optional<velmora::ReplySender<velmora::Status>> keep;
    if (c.reply) tx.post(*c.reply);
    if (!c.sender_ends) keep = std::move(tx);
    { auto gone = std::move(tx); }
    EXPECT_EQ(wait_startup_reply(rx, kEngineStartupTexts, 50ms), c.want) << c.name;
    if (keep && !c.reply) {
      EXPECT_FALSE(keep->post(velmora::Status::success())) << "a late reply goes nowhere";
    }
  }
}

TEST(StartupWait, AReplyFromAnotherThreadEndsTheWait) {
  auto [tx, rx] = velmora::oneshot<velmora::Status>();
  std::thread hook([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.post(velmora::Status(velmora::Error{"hook install failed (0x80070005)"}));
  });
  EXPECT_EQ(wait_startup_reply(rx, kHookStartupTexts),
            std::optional<std::string>("hook install failed (0x80070005)"));
  hook.join();
}

}  // namespace
}  // namespace tunedock::app
