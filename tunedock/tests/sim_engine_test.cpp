// The media engine on the simulated media sessions: the manager's availability decides
// its start, and its controls reach the simulated players.

#include <gtest/gtest.h>

#include <thread>

#include "engine/engine.hpp"
#include "platform/sim/sim_platform.hpp"

namespace tunedock {
namespace {

using platform::sim::Json;
using platform::sim::SimPlatform;

// The engine's controls below never need the desktop.
class NoDesktop final : public DesktopPort {
 public:
  std::optional<WindowInfo> foreground_window() override { return std::nullopt; }
  std::vector<WindowInfo> top_level_windows() override { return {}; }
  void allow_set_foreground() override {}
  platform::Pending<std::monostate> activate_application(const std::string&) override {
    return platform::Pending<std::monostate>::ready({});
  }
  void restore_window(std::uint64_t) override {}
  bool set_foreground(std::uint64_t) override { return false; }
  void send_marked_key(unsigned) override {}
};

struct EngineOnSim {
  std::optional<velmora::Status> ready;
  EngineSender tx;
  std::thread thread;

  EngineOnSim() : EngineOnSim(channel<EngineMessage>()) {}
  explicit EngineOnSim(std::pair<EngineSender, EngineReceiver> ch) : tx(std::move(ch.first)) {
    auto [ready_tx, ready_rx] = oneshot<velmora::Status>();
    thread = std::thread(engine_thread_main, ready_tx, UiSink{}, std::move(ch.second), nullptr,
                         std::make_shared<SharedSettings>(), platform::open_media_sessions,
                         std::make_shared<NoDesktop>());
    ready = ready_rx.recv();
  }
  ~EngineOnSim() {
    tx = EngineSender{};
    thread.join();
  }
  std::optional<std::string> control(const std::string& app_id, Control c) {
    auto [reply_tx, reply_rx] = oneshot<std::optional<std::string>>();
    EXPECT_TRUE(tx.send(msg::ControlRequest{app_id, c, reply_tx}));
    auto r = reply_rx.recv();
    return r ? *r : std::optional<std::string>("no reply");
  }
};

TEST(EngineOnSimDesktop, ASwitchedOffManagerStopsTheEngineStart) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"media_open":{"code":"0x80070422","message":"The service cannot be started."}}})")));
  EngineOnSim e;
  ASSERT_TRUE(e.ready);
  EXPECT_EQ(e.ready->error(),
            "media session manager unavailable: The service cannot be started. (0x80070422)");
}

TEST(EngineOnSimDesktop, ControlsReachThePlayerAndChangeIt) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().load_demo());
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"sessions":{"list":[
    {"appId":"Player.exe","status":"paused","endMs":600000,"positionMs":60000,
     "properties":{"title":"Song","artist":"Band"}}]}})")));
  EngineOnSim e;
  ASSERT_TRUE(e.ready && e.ready->ok());

  EXPECT_EQ(e.control("Player.exe", Control{Control::Type::Forward}), std::nullopt);
  const Json seek = p.desk().get()["record"]["calls"].back();
  EXPECT_EQ(seek["call"], "media_change_position");
  EXPECT_EQ(seek["positionMs"], 90000);  // the default 30 s forward, from a paused position

  EXPECT_EQ(e.control("Player.exe", Control{Control::Type::PlayPause}), std::nullopt);
  EXPECT_EQ(p.desk().get()["sessions"]["list"][0]["status"], "playing");

  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"media_skip_next":{"code":"0x80004005","message":"Failed."}}})")));
  const auto failed = e.control("Player.exe", Control{Control::Type::Next});
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find("Failed. (0x80004005)"), std::string::npos) << *failed;
}

}  // namespace
}  // namespace tunedock
