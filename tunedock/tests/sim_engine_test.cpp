// The media engine on the simulated media sessions: its controls reach the simulated
// players and change them.

#include <gtest/gtest.h>

#include "app/startup/platform_ports.hpp"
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
std::unique_ptr<engine::Engine> engine_on_open_sessions(
    std::shared_ptr<engine::DesktopPort> desktop = std::make_shared<NoDesktop>()) {
  auto opened = platform::open_media_sessions().wait_for(std::chrono::seconds(5));
  if (!opened || opened->index() != 0) return nullptr;
  engine::EnginePorts ports;
  ports.sessions = std::get<0>(*opened);
  ports.tabs = std::make_shared<engine::NoTabs>();
  ports.desktop = std::move(desktop);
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

// Focusing a packaged application goes through the program's desktop adapter, which must
// hand the platform's error on as it is.
TEST(EngineOnSimDesktop, FocusErrorsOfPackagedAppsKeepThePlatformsError) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"sessions":{"list":[
    {"appId":"Vendor.Podcasts_x!App","status":"paused","properties":{"title":"Episode"}}]},
    "desktop":{"apps":{"Vendor.Player!App":{"name":"Player"}}}})")));
  auto e = engine_on_open_sessions(
      std::make_shared<app::PlatformDesktopPort>(*p.desktop(), p.keyboard()));
  ASSERT_TRUE(e);
  const auto now = std::chrono::steady_clock::now();
  auto focus = [&] {
    return engine::dispatch_control(*e, "Vendor.Podcasts_x!App",
                                    engine::Control{engine::Control::Type::Focus}, now);
  };
  const struct {
    const char* failure;  // a switched failure of the activation, or none
    const char* want;
  } cases[] = {
      {nullptr, "couldn't open Podcasts: The system cannot find the file specified. (0x80070002)"},
      {R"({"code":"0x80270254","message":"Not now."})",
       "couldn't open Podcasts: Not now. (0x80270254)"},
      {R"({"code":"0x80270254"})", "couldn't open Podcasts: 0x80270254"},
  };
  for (const auto& c : cases) {
    if (c.failure) {
      ASSERT_TRUE(p.desk().set(
          Json::parse(std::string(R"({"failures":{"activate_application":)") + c.failure + "}}")));
    }
    const auto r = focus();
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error(), c.want);
  }
}

}  // namespace
}  // namespace tunedock
