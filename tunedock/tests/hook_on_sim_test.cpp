// The keyboard hook running on its own thread against the simulated keyboard: what
// reaches the system, with and without the marker, and how the hook thread starts.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "keyhook/run_key_hook.hpp"
#include "platform/sim/sim_platform.hpp"
#include "velmora/testing.hpp"

namespace tunedock {
namespace {

using platform::sim::Json;
using velmora::testing::wait_until;

// Virtual-key codes; pressing LCTRL is expected to make CTRL read as held at the system.
constexpr std::uint32_t NEXT = 0xB0, LCTRL = 0xA2, CTRL = 0x11;

// A hook thread on a fresh simulated desktop, with flags on and an engine channel that
// the test reads.
class HookOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The observer records each line the desktop reports, under mu_, because lines() copies the
    // vector from the test while key decisions are still being recorded.
    desk().observe([this](const Json& line) {
      std::lock_guard lk(mu_);
      lines_.push_back(line.dump());
    });
    flags_->enabled = true;
    ASSERT_TRUE(hook_.set_link(keyhook::HookLink{tx_, flags_}));
    tx_ = engine::EngineSender();
    // SetUp blocks until the hook thread reports its start status, so no test presses a key before
    // the hook is installed.
    auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
    thread_ = std::thread(keyhook::run_key_hook, std::ref(sim_.keyboard()), std::ref(hook_),
                          std::move(ready_tx));
    auto ready = ready_rx.receive_blocking();
    ASSERT_TRUE(ready && ready->ok());
  }
  void TearDown() override {
    // Shutting the platform down ends the hook thread, so the join below returns.
    sim_.shutdown();
    if (thread_.joinable()) thread_.join();
  }
  platform::sim::SimDesktop& desk() { return sim_.desk(); }

  // Delivers one physical key event and waits until the hook has decided it.
  bool press(std::uint32_t vk, bool down) {
    std::promise<bool> decided;
    sim_.sim_keyboard().press({vk, down, 0}, [&](bool passed) { decided.set_value(passed); });
    return decided.get_future().get();
  }
  std::vector<std::string> lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }
  std::vector<std::string> engine_got() {
    std::vector<std::string> got;
    engine::EngineMessage m;
    // A deadline of now drains only what is already queued, without waiting; every Key message is
    // named as Next, whatever its code.
    while (rx_.receive_until(std::chrono::steady_clock::now(), m) == velmora::RecvStatus::Message) {
      if (auto* k = std::get_if<engine::msg::Key>(&m))
        got.push_back(k->up ? "Next up" : "Next down");
    }
    return got;
  }

  platform::sim::SimPlatform sim_;
  std::shared_ptr<settings::HookFlags> flags_ = std::make_shared<settings::HookFlags>();
  engine::EngineSender tx_;
  engine::EngineReceiver rx_;
  // Members initialise in declaration order, so sim_ exists before hook_ takes its keyboard.
  keyhook::KeyHook hook_{sim_.keyboard()};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> lines_;

 public:
  // The constructor runs before SetUp, so tx_ already holds a live sender when SetUp hands it to
  // the hook's link.
  HookOnSim() {
    auto [tx, rx] = velmora::channel<engine::EngineMessage>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }
};

// The desktop's record of one key event that reached the system; marker is true for events the
// program injected itself.
std::string passed(std::uint32_t vk, bool down, bool marker) {
  return Json{{"observe", "passed"}, {"vk", vk}, {"down", down}, {"marker", marker}}.dump();
}

// A bare Next is taken, while Next pressed with Ctrl held passes, and so does its release after
// Ctrl is up; the engine hears only the first, bare press.
TEST_F(HookOnSim, ModifiersHeldAtTheSystemKeepAPressAway) {
  EXPECT_FALSE(press(NEXT, true));
  EXPECT_FALSE(press(NEXT, false));
  EXPECT_TRUE(press(LCTRL, true));
  EXPECT_TRUE(sim_.keyboard().is_key_down(CTRL)) << "left Ctrl counts as Ctrl";
  EXPECT_TRUE(press(NEXT, true));
  EXPECT_TRUE(press(LCTRL, false));
  EXPECT_FALSE(sim_.keyboard().is_key_down(CTRL));
  EXPECT_TRUE(press(NEXT, false)) << "the press began with Ctrl held";

  EXPECT_EQ(engine_got(), (std::vector<std::string>{"Next down", "Next up"}));
  EXPECT_EQ(lines(),
            (std::vector<std::string>{passed(LCTRL, true, false), passed(NEXT, true, false),
                                      passed(LCTRL, false, false), passed(NEXT, false, false)}));
}

// The injection comes from another thread, as an engine would make it; both of its events come
// back through the hook and pass because they carry the marker.
TEST_F(HookOnSim, InjectedPressLoopsBackThroughTheHookAndPassesWithTheMarker) {
  EXPECT_FALSE(press(NEXT, true));  // a press of Next is taken over and still held
  std::thread::id injected_from;
  std::thread engine([&] {
    injected_from = std::this_thread::get_id();
    platform::pass_key_on(sim_.keyboard(), NEXT);
  });
  engine.join();
  ASSERT_TRUE(wait_until([&] { return lines().size() == 2; }));
  EXPECT_EQ(lines(),
            (std::vector<std::string>{passed(NEXT, true, true), passed(NEXT, false, true)}));
  EXPECT_FALSE(press(NEXT, false)) << "the held press is still the hook's";
  EXPECT_EQ(engine_got(), (std::vector<std::string>{"Next down", "Next up"}));
}

TEST_F(HookOnSim, SendInputThatFailsReachesNothing) {
  // The first send_input fails, so the first Next injection reaches nothing; the second injection,
  // of 0xB3, passes whole, which gives exactly two lines.
  ASSERT_TRUE(desk().set(Json::parse(R"({"failures":{"send_input":{"code":5,"times":1}}})")));
  platform::pass_key_on(sim_.keyboard(), NEXT);
  platform::pass_key_on(sim_.keyboard(), 0xB3);
  ASSERT_TRUE(wait_until([&] { return lines().size() == 2; }));
  EXPECT_EQ(lines(),
            (std::vector<std::string>{passed(0xB3, true, true), passed(0xB3, false, true)}));
}

TEST(HookThread, AnswersThePlatformErrorWhenTheHookCannotBeInstalled) {
  platform::sim::SimPlatform sim;
  // A failed install is reported as the message followed by the code in parentheses, as the
  // assertion below expects.
  ASSERT_TRUE(sim.desk().set(Json::parse(
      R"({"failures":{"install_hook":{"code":"0x80070005","message":"Access is denied."}}})")));
  keyhook::KeyHook hook(sim.keyboard());
  auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
  std::thread t(keyhook::run_key_hook, std::ref(sim.keyboard()), std::ref(hook),
                std::move(ready_tx));
  auto ready = ready_rx.receive_blocking();
  t.join();  // the thread ends on its own after a failed start
  ASSERT_TRUE(ready);
  ASSERT_FALSE(ready->ok());
  EXPECT_EQ(ready->error(), "Access is denied. (0x80070005)");

  // Without a hook every key reaches the system.
  std::promise<bool> decided;
  sim.sim_keyboard().press({NEXT, true, 0}, [&](bool p) { decided.set_value(p); });
  EXPECT_TRUE(decided.get_future().get());
}

TEST(HookThread, EndsWhenThePlatformShutsDownAndKeysThenGoStraightToTheSystem) {
  platform::sim::SimPlatform sim;
  keyhook::KeyHook hook(sim.keyboard());
  auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
  std::thread t(keyhook::run_key_hook, std::ref(sim.keyboard()), std::ref(hook),
                std::move(ready_tx));
  // After shutdown the thread has removed its hook, so the single press lands as the only passed
  // entry in the desktop's record.
  ASSERT_TRUE(ready_rx.receive_blocking()->ok());
  sim.shutdown();
  t.join();
  std::promise<bool> decided;
  sim.sim_keyboard().press({NEXT, true, 0}, [&](bool p) { decided.set_value(p); });
  EXPECT_TRUE(decided.get_future().get());
  EXPECT_EQ(sim.desk().get()["record"]["passed"].size(), 1u);
}

}  // namespace
}  // namespace tunedock
