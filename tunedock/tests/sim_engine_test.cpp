// The media engine on the simulated media sessions: its controls reach the simulated
// players and change them.

#include <gtest/gtest.h>

#include <thread>

#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "fakes/engine_fakes.hpp"
#include "platform/sim/sim_platform.hpp"
#include "startup/platform_ports.hpp"
#include "velmora/testing.hpp"

namespace tunedock {
namespace {

using platform::sim::Json;
using platform::sim::SimPlatform;

// An engine as its thread makes it, on the sessions the platform hands out; the controls
// below need no desktop but the one a test gives.
std::unique_ptr<engine::Engine> engine_on_open_sessions(
    std::shared_ptr<platform::Desktop> desktop = std::make_shared<fakes::FakeDesktop>()) {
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

// Focusing a packaged application must hand the desktop facility's error on as it is.
TEST(EngineOnSimDesktop, FocusErrorsOfPackagedAppsKeepThePlatformsError) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"sessions":{"list":[
    {"appId":"Vendor.Podcasts_x!App","status":"paused","properties":{"title":"Episode"}}]},
    "desktop":{"apps":{"Vendor.Player!App":{"name":"Player"}}}})")));
  auto e = engine_on_open_sessions(p.desktop());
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

// The engine thread on the simulated desktop, with its audio and desktop facilities.
class EngineThreadOnSim {
 public:
  explicit EngineThreadOnSim(SimPlatform& p) {
    auto [tx, rx] = velmora::channel<engine::EngineMessage>();
    sender = tx;
    auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
    thread_ = std::thread(
        engine::engine_thread_main, std::move(ready_tx),
        [this](engine::MediaAction a) {
          std::lock_guard lk(mu_);
          summaries_.push_back(a.summary);
        },
        std::move(rx), std::make_shared<engine::NoTabs>(),
        std::make_shared<settings::SharedSettings>(),
        [] { return platform::open_media_sessions(); }, p.desktop(), &p.keyboard(),
        engine::AudioPorts{p.audio(), p.desktop(), &names_}, nullptr);
    const auto ready = ready_rx.receive_blocking();
    started = ready && ready->ok();
  }
  ~EngineThreadOnSim() {
    sender = engine::EngineSender();
    thread_.join();
  }
  // The now-playing list, or nullopt when none came within 10 s.
  std::optional<std::vector<engine::NowPlayingSession>> now_playing() {
    auto [tx, rx] = velmora::oneshot<std::vector<engine::NowPlayingSession>>();
    sender.post(engine::msg::ListSessions{std::move(tx)});
    return rx.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }

  std::vector<std::string> summaries() {
    std::lock_guard lk(mu_);
    return summaries_;
  }

  bool started = false;
  engine::EngineSender sender;

 private:
  std::mutex mu_;
  std::vector<std::string> summaries_;
  app_media::AudioAppInfoCache names_;
  std::thread thread_;
};

bool desk_recorded(SimPlatform& p, const std::string& call) {
  const Json desk = p.desk().get();
  for (const auto& c : desk["record"]["calls"])
    if (c["call"] == call) return true;
  return false;
}

// The audio sessions hang before any application name is known: the mixer's list still
// comes, with the ids' short names, the next one comes without waiting again, and the
// Next key still seeks its session; the volume keys, which need the audio sessions, pass
// the key on. Once the listing returns, its names serve the next list.
TEST(EngineOnSimDesktop, AHungAudioListingHoldsNeitherTheListsNorTheKeys) {
  SimPlatform p;
  ASSERT_TRUE(p.desk().set(Json::parse(R"({"sessions":{"list":[
    {"appId":"Player.exe","status":"paused","endMs":600000,"positionMs":60000,
     "properties":{"title":"Song","artist":"Band"}}]},
    "audio":{"sessions":[{"name":"C:\\Apps\\Player.exe","peak":0.5}]},
    "desktop":{"programs":{"C:\\Apps\\Player.exe":{"name":"Player Deluxe"}}},
    "failures":{"audio_list":{"hang":true}}})")));
  EngineThreadOnSim engine(p);
  ASSERT_TRUE(engine.started);

  const auto first = engine.now_playing();
  ASSERT_TRUE(first) << "the list waited for the hung audio listing";
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].app_name, "Player");
  EXPECT_EQ(p.desk().hung_calls(), 1u);

  const auto now = std::chrono::steady_clock::now();
  engine.sender.post(engine::msg::Key{engine::TrackKey::Next, false, now});
  engine.sender.post(engine::msg::Key{engine::TrackKey::Next, true, now});
  engine.sender.post(engine::msg::VolumeKey{engine::VolumeKeyKind::Up});
  const auto second = engine.now_playing();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[0].app_name, "Player");
  ASSERT_TRUE(velmora::testing::wait_until([&] { return !engine.summaries().empty(); }));
  EXPECT_EQ(engine.summaries()[0], "+30 s → 1:30");
  EXPECT_TRUE(desk_recorded(p, "media_change_position")) << p.desk().get()["record"].dump();
  EXPECT_EQ(p.desk().hung_calls(), 1u);  // no second call went into the hang

  ASSERT_TRUE(p.desk().set(Json::parse(R"({"failures":{}})")));
  ASSERT_TRUE(velmora::testing::wait_until([&] {
    const auto l = engine.now_playing();
    return l && l->size() == 1 && (*l)[0].app_name == "Player Deluxe";
  }));
}

}  // namespace
}  // namespace tunedock
