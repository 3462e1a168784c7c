// The media engine on the simulated media sessions: its controls reach the simulated
// players and change them.

#include <gtest/gtest.h>

#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "platform/sim/sim_platform.hpp"

namespace tunedock {
namespace {

using platform::sim::Json;
using platform::sim::SimPlatform;

// The engine's controls below never need the desktop.
class NoDesktop final : public engine::DesktopPort {
 public:
  std::optional<engine::WindowInfo> foreground_window() override { return std::nullopt; }
  std::vector<engine::WindowInfo> top_level_windows() override { return {}; }
  void allow_set_foreground() override {}
  platform::Pending<std::monostate> activate_application(const std::string&) override {
    return platform::Pending<std::monostate>::ready({});
  }
  void restore_window(std::uint64_t) override {}
  bool set_foreground(std::uint64_t) override { return false; }
  void send_marked_key(unsigned) override {}
};

// An engine as its thread makes it, on the sessions the platform hands out.
std::unique_ptr<engine::Engine> engine_on_open_sessions() {
  auto opened = platform::open_media_sessions().wait_for(std::chrono::seconds(5));
  if (!opened || opened->index() != 0) return nullptr;
  engine::EnginePorts ports;
  ports.sessions = std::get<0>(*opened);
  ports.tabs = std::make_shared<engine::NoTabs>();
  ports.desktop = std::make_shared<NoDesktop>();
  return std::make_unique<engine::Engine>(std::move(ports),
                                          std::make_shared<settings::SharedSettings>(),
                                          engine::UiSink{}, std::chrono::steady_clock::now());
}

TEST(EngineOnSimDesktop, ControlsReachThePlayerAndChangeIt) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"sessions":{"list":[
    {"appId":"Player.exe","status":"paused","endMs":600000,"positionMs":60000,
     "properties":{"title":"Song","artist":"Band"}}]}})")));
  auto e = engine_on_open_sessions();
  ASSERT_TRUE(e);
  const auto now = std::chrono::steady_clock::now();

  ASSERT_TRUE(engine::dispatch_control(*e, "Player.exe",
                                       engine::Control{engine::Control::Type::Forward}, now));
  const Json seek = p.desk().get()["record"]["calls"].back();
  EXPECT_EQ(seek["call"], "media_change_position");
  EXPECT_EQ(seek["positionMs"], 90000);  // the default 30 s forward, from a paused position

  ASSERT_TRUE(engine::dispatch_control(*e, "Player.exe",
                                       engine::Control{engine::Control::Type::PlayPause}, now));
  EXPECT_EQ(p.desk().get()["sessions"]["list"][0]["status"], "playing");

  ASSERT_TRUE(p.desk().set(Json::parse(
      R"({"failures":{"media_skip_next":{"code":"0x80004005","message":"Failed."}}})")));
  const auto failed =
      engine::dispatch_control(*e, "Player.exe", engine::Control{engine::Control::Type::Next}, now);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("Failed. (0x80004005)"), std::string::npos) << failed.error();
  EXPECT_EQ(p.desk().get()["record"]["calls"].back()["call"], "media_play");
}

}  // namespace
}  // namespace tunedock
