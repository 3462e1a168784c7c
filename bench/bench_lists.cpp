// The engine's lists from warm caches: the mixer's cards (names, icons, artwork ids) and
// the whole now-playing request for 10, 50 and 200 sessions (every one with artwork)
// with 20 and 80 tabs, and one volume-key step. The platform stands in as in-memory answers, so
// what is measured is the engine's own work.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>

#include "engine/media_lists.hpp"
#include "fakes/engine_fakes.hpp"
#include "fakes/samples.hpp"

namespace tunedock {
namespace {

using namespace std::chrono_literals;

std::string app_id(int i) {
  return fakes::sample_app_id(i, "Chrome");
}

// Sessions with artwork of 20 kB, one image per session.
std::shared_ptr<fakes::FakeSessions> make_sessions(int n) {
  auto out = std::make_shared<fakes::FakeSessions>();
  std::vector<platform::SessionInfo> list;
  for (int i = 0; i < n; ++i) {
    list.push_back(fakes::sample_session(i, app_id(i)));
    platform::Thumbnail t;
    t.bytes = "\x89PNG\r\n\x1a\n" + std::string(20'000, 'p') + list.back().app_id;
    t.size = t.bytes.size();
    out->set_thumbnail(list.back().app_id, std::move(t));
  }
  out->set(std::move(list));
  return out;
}

std::shared_ptr<fakes::FakeTabs> make_tabs(int n) {
  std::vector<engine::TabTarget> list;
  for (int i = 0; i < n; ++i) {
    auto t = fakes::sample_tab(i, "firefox");
    t.tab.url = "https://www.videos.example/watch";
    t.tab.artwork_url = fmt::format("https://img.example/{}.jpg", i);
    list.push_back(std::move(t));
  }
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.id < b.id; });
  auto out = std::make_shared<fakes::FakeTabs>();
  out->set(std::move(list));
  return out;
}

std::shared_ptr<fakes::FakeAudio> make_audio(int n) {
  std::vector<platform::AudioSession> list;
  for (int i = 0; i < n; ++i)
    list.push_back({static_cast<std::uint64_t>(i), fmt::format("c:\\apps\\player{}.exe", 2 * i),
                    0.5f, false, i == 3 ? 0.4f : 0.0f});
  list.push_back({999, "c:\\chrome\\chrome.exe", 0.5f, false, 0.2f});
  auto out = std::make_shared<fakes::FakeAudio>();
  out->set(std::move(list));
  out->record_calls(false);
  return out;
}

// Every program has a name and an icon: the executables by their version resources, the
// packaged applications in the Apps folder.
std::shared_ptr<fakes::FakeDesktop> make_desktop(int sessions, int audio_sessions) {
  platform::IconPixels px{};
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  auto out = std::make_shared<fakes::FakeDesktop>();
  auto name = [&](const std::string& path) {
    out->name_file(path, "Name of " + std::filesystem::path(path).filename().string());
    out->icon_file(path, px);
  };
  for (int i = 0; i < audio_sessions; ++i) name(fmt::format("c:\\apps\\player{}.exe", 2 * i));
  name("c:\\chrome\\chrome.exe");
  for (int i = 0; i < sessions; ++i)
    out->add_app(app_id(i), platform::AppsFolderItem{"App " + app_id(i).substr(0, 10), px});
  return out;
}

struct Rig {
  Rig(int sessions, int tabs, int audio_sessions)
      : desk(make_desktop(sessions, audio_sessions)),
        e(engine::EnginePorts{make_sessions(sessions), make_tabs(tabs), desk, desk.get(),
                              engine::AudioPorts{make_audio(audio_sessions), desk, &cache}},
          std::make_shared<settings::SharedSettings>(), engine::UiSink{}, t0) {}
  static constexpr engine::Instant t0 = engine::Instant{} + 1000h;
  app_media::AudioAppInfoCache cache;
  std::shared_ptr<fakes::FakeDesktop> desk;
  engine::Engine e;
};

// Cards with names, icons and art ids; names, icons and settled artwork come from caches.
void BM_ListSessionsWarm(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)), 0, 25);
  (void)list_sessions(rig.e, Rig::t0);  // fills every cache
  for (auto _ : state) benchmark::DoNotOptimize(list_sessions(rig.e, Rig::t0 + 10s));
}
BENCHMARK(BM_ListSessionsWarm)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The whole get_now_playing request: cards, history, dismissals, order, filter, key target.
void BM_NowPlayingWarm(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 25);
  rig.e.dismissed.emplace(app_id(3), false);
  (void)engine::now_playing(rig.e, Rig::t0);
  engine::Instant now = Rig::t0 + 10s;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::now_playing(rig.e, now));
    now += 1s;
  }
}
BENCHMARK(BM_NowPlayingWarm)->ArgsProduct({{10, 50, 200}, {20, 80}})->Unit(benchmark::kMicrosecond);

// One volume key: listing the audio applications, choosing one (reusing the last, or by the
// playing targets of 50 sessions and 20 tabs), the step, and the action.
void BM_VolumeKeyStep(benchmark::State& state) {
  const bool reuse = state.range(0) != 0;
  Rig rig(50, 20, 25);
  (void)list_sessions(rig.e, Rig::t0);
  engine::Instant now = Rig::t0 + 10s;
  for (auto _ : state) {
    if (!reuse) rig.e.last_volume_app.reset();
    engine::volume_key(rig.e, engine::VolumeKeyKind::Up, now);
    now += 1ms;
  }
}
BENCHMARK(BM_VolumeKeyStep)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tunedock

BENCHMARK_MAIN();
