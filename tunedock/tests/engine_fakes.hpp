#pragma once
// A harness that runs the engine thread against the shared fakes, and the engine's state
// on them without its thread.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/engine.hpp"
#include "fakes/engine_fakes.hpp"
#include "velmora/testing.hpp"

namespace tunedock::engine::testing {

using namespace tunedock::fakes;

// Runs the engine thread against the fakes, on a clock of the test's; collects every
// MediaAction.
class EngineHarness {
 public:
  explicit EngineHarness(settings::Settings s = test_settings()) {
    settings->set(std::move(s));
    auto [tx, rx] = velmora::channel<EngineMessage>();
    sender = tx;
    auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
    auto sessions_ptr = sessions;
    thread = std::thread(
        engine_thread_main, std::move(ready_tx),
        [this](MediaAction a) {
          std::lock_guard lk(mu_);
          actions_.push_back(std::move(a));
        },
        std::move(rx), tabs, settings,
        [sessions_ptr] {
          return Pending<std::shared_ptr<platform::MediaSessions>>::ready(sessions_ptr);
        },
        desktop, desktop.get(), AudioPorts{audio, desktop, &app_info_cache}, &clock);
    auto ready = ready_rx.receive_blocking();
    EXPECT_TRUE(ready && ready->ok());
  }
  ~EngineHarness() {
    sender = EngineSender();
    thread.join();
  }

  static settings::Settings test_settings() {
    settings::Settings s;
    s.hold_ms = 1000;
    s.rules.clear();
    return s;
  }

  // A key event that happened at `at` (now by the engine's clock unless given).
  void press(TrackKey k, bool up, std::optional<Instant> at = std::nullopt) {
    sender.post(msg::Key{k, up, at.value_or(clock.now())});
  }
  void tap(TrackKey k, std::optional<Instant> at = std::nullopt) {
    press(k, false, at);
    press(k, true, at);
  }
  // Lets the key's hold time pass on the engine's clock.
  void let_hold_pass() { clock.advance(std::chrono::milliseconds(settings->get().hold_ms)); }

  // Sends a control and waits for its answer: nullopt is success.
  std::optional<std::string> control(const std::string& id, Control c) {
    auto [tx, rx] = velmora::oneshot<std::optional<std::string>>();
    sender.post(msg::ControlRequest{id, c, std::move(tx)});
    std::optional<std::string> out;
    const auto got =
        rx.receive_until(std::chrono::steady_clock::now() + std::chrono::seconds(10), out);
    EXPECT_EQ(got, velmora::RecvStatus::Message);
    return out;
  }
  std::vector<NowPlayingSession> now_playing() {
    auto [tx, rx] = velmora::oneshot<std::vector<NowPlayingSession>>();
    sender.post(msg::ListSessions{std::move(tx)});
    return rx.receive_blocking().value_or(std::vector<NowPlayingSession>{});
  }
  std::optional<std::string> art(const std::string& art_id) {
    auto [tx, rx] = velmora::oneshot<std::optional<std::string>>();
    sender.post(msg::GetArt{art_id, std::move(tx)});
    return rx.receive_blocking().value_or(std::nullopt);
  }
  void volume(VolumeKeyKind k) { sender.post(msg::VolumeKey{k}); }
  std::vector<MediaTarget> targets() {
    auto [tx, rx] = velmora::oneshot<std::vector<MediaTarget>>();
    sender.post(msg::ListTargets{std::move(tx)});
    return rx.receive_blocking().value_or(std::vector<MediaTarget>{});
  }

  std::vector<MediaAction> actions() const {
    std::lock_guard lk(mu_);
    return actions_;
  }
  std::vector<std::string> summaries() const {
    std::vector<std::string> out;
    for (const auto& a : actions()) out.push_back(a.summary);
    return out;
  }
  bool wait_actions(std::size_t n) {
    return velmora::testing::wait_until([&] { return actions().size() >= n; });
  }
  // Waits until the engine has served everything sent before this call.
  void drain() { (void)targets(); }

  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  std::shared_ptr<FakeTabs> tabs = std::make_shared<FakeTabs>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<settings::SharedSettings> settings = std::make_shared<settings::SharedSettings>();
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  ManualEngineClock clock;
  app_media::AudioAppInfoCache app_info_cache;  // per harness, so tests cannot share names
  EngineSender sender;

 private:
  mutable std::mutex mu_;
  std::vector<MediaAction> actions_;
  std::thread thread;
};

// The engine's state and ports without its thread, so a test chooses every instant.
class EngineRig {
 public:
  static constexpr Instant t0 = Instant{} + std::chrono::hours(1000);

  EngineRig()
      : e(
            EnginePorts{sessions, tabs, desktop, desktop.get(),
                        AudioPorts{audio, desktop, &app_info_cache}},
            settings, [this](MediaAction a) { actions.push_back(std::move(a)); }, t0) {
    settings->set(EngineHarness::test_settings());
    e.platform_limit = std::chrono::milliseconds(50);
  }
  std::vector<std::string> summaries() const {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.summary);
    return out;
  }

  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  std::shared_ptr<FakeTabs> tabs = std::make_shared<FakeTabs>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  app_media::AudioAppInfoCache app_info_cache;
  std::shared_ptr<settings::SharedSettings> settings = std::make_shared<settings::SharedSettings>();
  std::vector<MediaAction> actions;
  Engine e;
};

// The app ids of a listing, in its order.
inline std::vector<std::string> ids(const std::vector<NowPlayingSession>& l) {
  std::vector<std::string> out;
  for (const auto& s : l) out.push_back(s.app_id);
  return out;
}

}  // namespace tunedock::engine::testing
