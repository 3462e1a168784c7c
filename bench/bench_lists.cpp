// The engine's lists from warm caches: the mixer's cards for 50 sessions (names, icons,
// artwork ids), the whole now-playing request for 50 sessions and 20 tabs, and one
// volume-key step. The platform stands in as in-memory answers, so what is measured is
// the engine's own work.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>

#include "engine/media_lists.hpp"

namespace tunedock {
namespace {

using namespace std::chrono_literals;
using platform::Pending;

std::string app_id(int i) {
  if (i == 0) return "Chrome";
  return i % 2 ? fmt::format("Vendor.App{}_8wekyb3d8bbwe!App", i) : fmt::format("player{}.exe", i);
}

class Sessions final : public platform::MediaSessions {
 public:
  explicit Sessions(int n) {
    for (int i = 0; i < n; ++i) {
      platform::SessionInfo s;
      s.app_id = app_id(i);
      s.status = i % 7 == 0 ? platform::PlaybackStatus::Playing : platform::PlaybackStatus::Paused;
      s.end_time = 3'000'000'000;
      s.position = 600'000'000;
      s.controls = {true, true, true, true, true, true, true};
      s.properties = platform::MediaProperties{fmt::format("Song {}", i), "Artist", "", ""};
      list_.sessions.emplace_back(std::move(s));
    }
    thumb_.bytes = "\x89PNG\r\n\x1a\n" + std::string(20'000, 'p');
    thumb_.size = thumb_.bytes.size();
  }
  Pending<platform::SessionList> list() override {
    return Pending<platform::SessionList>::ready(list_);
  }
  Pending<platform::StatusAnswer> status(const std::string&) override {
    return Pending<platform::StatusAnswer>::ready({});
  }
  Pending<platform::CallAnswer> play(const std::string&) override { return accepted(); }
  Pending<platform::CallAnswer> pause(const std::string&) override { return accepted(); }
  Pending<platform::CallAnswer> skip_next(const std::string&) override { return accepted(); }
  Pending<platform::CallAnswer> skip_previous(const std::string&) override { return accepted(); }
  Pending<platform::CallAnswer> change_position(const std::string&, std::int64_t) override {
    return accepted();
  }
  Pending<platform::CallAnswer> change_rate(const std::string&, double) override {
    return accepted();
  }
  Pending<std::optional<platform::Thumbnail>> thumbnail(const std::string& id,
                                                        std::uint64_t) override {
    auto t = thumb_;
    t.bytes += id;  // one image per session
    t.size = t.bytes.size();
    return Pending<std::optional<platform::Thumbnail>>::ready(std::move(t));
  }

 private:
  static Pending<platform::CallAnswer> accepted() {
    return Pending<platform::CallAnswer>::ready(platform::CallAnswer::Accepted);
  }
  platform::SessionList list_;
  platform::Thumbnail thumb_;
};

class Tabs final : public engine::TabSource {
 public:
  explicit Tabs(int n) {
    for (int i = 0; i < n; ++i) {
      engine::TabTarget t;
      t.id = engine::tab_target_id(i % 2 ? "firefox" : "chrome", i);
      t.tab.title = fmt::format("Video {}", i);
      t.tab.url = "https://www.videos.example/watch";
      t.tab.playing = i % 5 == 0;
      t.tab.duration_ms = 600'000;
      t.tab.last_played_at = 1'700'000'000'000 - i * 1000;
      t.tab.artwork_url = fmt::format("https://img.example/{}.jpg", i);
      tabs_.push_back(std::move(t));
    }
    std::sort(tabs_.begin(), tabs_.end(), [](auto& a, auto& b) { return a.id < b.id; });
  }
  std::vector<engine::TabTarget> tab_targets() override { return tabs_; }
  velmora::Status send_tab_command(const std::string&, nlohmann::json) override { return {}; }

 private:
  std::vector<engine::TabTarget> tabs_;
};

class Desk final : public engine::DesktopPort {
 public:
  std::optional<engine::WindowInfo> foreground_window() override { return std::nullopt; }
  std::vector<engine::WindowInfo> top_level_windows() override { return {}; }
  void allow_set_foreground() override {}
  Pending<std::monostate> activate_application(const std::string&) override {
    return Pending<std::monostate>::ready({});
  }
  void restore_window(std::uint64_t) override {}
  bool set_foreground(std::uint64_t) override { return true; }
  void send_marked_key(unsigned) override {}
};

class Audio final : public platform::AudioSessions {
 public:
  explicit Audio(int n) {
    for (int i = 0; i < n; ++i)
      sessions_.push_back({static_cast<std::uint64_t>(i),
                           fmt::format("c:\\apps\\player{}.exe", 2 * i), 0.5f, false,
                           i == 3 ? 0.4f : 0.0f});
    sessions_.push_back({999, "c:\\chrome\\chrome.exe", 0.5f, false, 0.2f});
  }
  velmora::Expected<std::vector<platform::AudioSession>> list_sessions() override {
    return sessions_;
  }
  velmora::Status set_volume(std::uint64_t, float) override { return {}; }
  velmora::Status set_mute(std::uint64_t, bool) override { return {}; }

 private:
  std::vector<platform::AudioSession> sessions_;
};

class Apps final : public platform::Desktop {
 public:
  std::optional<platform::WindowId> foreground_window() override { return std::nullopt; }
  std::vector<platform::TopWindow> top_level_windows() override { return {}; }
  std::optional<std::string> window_app_id(platform::WindowId) override { return std::nullopt; }
  std::optional<std::uint32_t> window_process_id(platform::WindowId) override {
    return std::nullopt;
  }
  std::uint32_t current_process_id() override { return 1; }
  std::optional<std::string> process_image_path(std::uint32_t) override { return std::nullopt; }
  bool is_minimized(platform::WindowId) override { return false; }
  void restore_window(platform::WindowId) override {}
  bool set_foreground_window(platform::WindowId) override { return true; }
  void allow_any_set_foreground() override {}
  std::optional<velmora::PlatformError> activate_application(std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> file_display_name(const std::filesystem::path& p) override {
    return "Name of " + p.filename().string();
  }
  std::optional<platform::IconPixels> file_icon(const std::filesystem::path&) override {
    platform::IconPixels px{};
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
    return px;
  }
  std::optional<platform::AppsFolderItem> apps_folder_item(std::string_view id) override {
    return platform::AppsFolderItem{"App " + std::string(id.substr(0, 10)), file_icon("x")};
  }
  velmora::Expected<std::filesystem::path> current_executable() override {
    return std::filesystem::path("/opt/tunedock");
  }
};

struct Rig {
  Rig(int sessions, int tabs, int audio_sessions)
      : e(engine::EnginePorts{std::make_shared<Sessions>(sessions), std::make_shared<Tabs>(tabs),
                              std::make_shared<Desk>(),
                              engine::AudioPorts{std::make_shared<Audio>(audio_sessions),
                                                 std::make_shared<Apps>(), &cache}},
          std::make_shared<settings::SharedSettings>(), engine::UiSink{}, t0) {}
  static constexpr engine::Instant t0 = engine::Instant{} + 1000h;
  app_media::AudioAppInfoCache cache;
  engine::Engine e;
};

// Cards with names, icons and art ids; names, icons and settled artwork come from caches.
void BM_ListSessionsWarm(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)), 0, 25);
  (void)list_sessions(rig.e, Rig::t0);  // fills every cache
  for (auto _ : state) benchmark::DoNotOptimize(list_sessions(rig.e, Rig::t0 + 10s));
}
BENCHMARK(BM_ListSessionsWarm)->Arg(50)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_NowPlayingWarm)->Args({50, 20})->Unit(benchmark::kMicrosecond);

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
