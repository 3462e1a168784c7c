#pragma once
// In-memory stand-ins for what the engine reaches, and a harness that runs the engine
// thread against them.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/engine.hpp"
#include "velmora/testing.hpp"

namespace tunedock::engine::testing {

using platform::CallAnswer;
using platform::Pending;

inline platform::SessionInfo session(const std::string& id, bool playing, std::int64_t end_s,
                                     std::int64_t pos_s, const std::string& artist = "Artist") {
  platform::SessionInfo i;
  i.app_id = id;
  i.status = playing ? platform::PlaybackStatus::Playing : platform::PlaybackStatus::Paused;
  i.end_time = end_s * 10'000'000;
  i.position = pos_s * 10'000'000;
  i.controls = {true, true, true, true, true, true, true};
  i.properties = platform::MediaProperties{id + " song", artist, "", ""};
  return i;
}

// Records every call; each method can be made to answer, fail or never answer.
class FakeSessions final : public platform::MediaSessions {
 public:
  void set(std::vector<platform::SessionInfo> sessions, std::optional<std::string> current = {}) {
    std::lock_guard lk(mu_);
    list_.sessions.clear();
    for (auto& s : sessions) list_.sessions.emplace_back(std::move(s));
    list_.current_app_id = std::move(current);
  }
  void answer(const std::string& method, CallAnswer a) {
    std::lock_guard lk(mu_);
    answers_[method] = a;
  }
  void fail(const std::string& method, velmora::PlatformError e) {
    std::lock_guard lk(mu_);
    errors_[method] = std::move(e);
  }
  void heal(const std::string& method) {
    std::lock_guard lk(mu_);
    errors_.erase(method);
    hung_.erase(method);
  }
  void hang(const std::string& method) {
    std::lock_guard lk(mu_);
    hung_.insert(method);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }
  // The thumbnail a session answers; without one the session has none.
  void set_thumbnail(const std::string& id, platform::Thumbnail t) {
    std::lock_guard lk(mu_);
    thumbnails_[id] = std::move(t);
  }
  int thumbnail_reads() const {
    std::lock_guard lk(mu_);
    return thumbnail_reads_;
  }

  // How many times the sessions have been listed.
  int lists() const {
    std::lock_guard lk(mu_);
    return lists_;
  }

  Pending<platform::SessionList> list() override {
    std::lock_guard lk(mu_);
    ++lists_;
    if (hung_.contains("list")) return platform::make_pending<platform::SessionList>().second;
    if (auto it = errors_.find("list"); it != errors_.end())
      return Pending<platform::SessionList>::failed(it->second);
    auto l = list_;
    l.now_file_time = 0;  // positions as reported
    return Pending<platform::SessionList>::ready(std::move(l));
  }
  Pending<platform::StatusAnswer> status(const std::string& id) override {
    std::lock_guard lk(mu_);
    for (const auto& s : list_.sessions)
      if (auto* i = std::get_if<platform::SessionInfo>(&s); i && i->app_id == id)
        return Pending<platform::StatusAnswer>::ready({true, i->status});
    return Pending<platform::StatusAnswer>::ready({false, std::nullopt});
  }
  Pending<CallAnswer> play(const std::string& id) override { return call("play", id, ""); }
  Pending<CallAnswer> pause(const std::string& id) override { return call("pause", id, ""); }
  Pending<CallAnswer> skip_next(const std::string& id) override {
    return call("skip_next", id, "");
  }
  Pending<CallAnswer> skip_previous(const std::string& id) override {
    return call("skip_previous", id, "");
  }
  Pending<CallAnswer> change_position(const std::string& id, std::int64_t ticks) override {
    return call("change_position", id, std::to_string(ticks));
  }
  Pending<CallAnswer> change_rate(const std::string& id, double rate) override {
    return call("change_rate", id, fmt::format("{}", rate));
  }
  Pending<std::optional<platform::Thumbnail>> thumbnail(const std::string& id,
                                                        std::uint64_t max_bytes) override {
    using R = std::optional<platform::Thumbnail>;
    std::lock_guard lk(mu_);
    ++thumbnail_reads_;
    if (hung_.contains("thumbnail")) return platform::make_pending<R>().second;
    if (auto it = errors_.find("thumbnail"); it != errors_.end())
      return Pending<R>::failed(it->second);
    auto it = thumbnails_.find(id);
    if (it == thumbnails_.end()) return Pending<R>::ready(std::nullopt);
    platform::Thumbnail t = it->second;
    if (t.size < 1 || t.size > max_bytes) t.bytes.clear();
    return Pending<R>::ready(std::move(t));
  }

 private:
  Pending<CallAnswer> call(const std::string& method, const std::string& id,
                           const std::string& arg) {
    std::lock_guard lk(mu_);
    calls_.push_back(method + " " + id + (arg.empty() ? "" : " " + arg));
    if (hung_.contains(method)) return platform::make_pending<CallAnswer>().second;
    if (auto it = errors_.find(method); it != errors_.end())
      return Pending<CallAnswer>::failed(it->second);
    bool known = false;
    for (const auto& s : list_.sessions)
      if (auto* i = std::get_if<platform::SessionInfo>(&s); i && i->app_id == id) known = true;
    if (!known) return Pending<CallAnswer>::ready(CallAnswer::NoSession);
    auto it = answers_.find(method);
    return Pending<CallAnswer>::ready(it == answers_.end() ? CallAnswer::Accepted : it->second);
  }

  mutable std::mutex mu_;
  platform::SessionList list_;
  std::vector<std::string> calls_;
  std::map<std::string, CallAnswer> answers_;
  std::map<std::string, velmora::PlatformError> errors_;
  std::set<std::string> hung_;
  std::map<std::string, platform::Thumbnail> thumbnails_;
  int thumbnail_reads_ = 0;
  int lists_ = 0;
};

// Audio sessions in memory; volumes and mutes set land in the sessions themselves.
class FakeAudio final : public platform::AudioSessions {
 public:
  void set(std::vector<platform::AudioSession> sessions) {
    std::lock_guard lk(mu_);
    sessions_ = std::move(sessions);
  }
  void fail_list(std::optional<std::string> error) {
    std::lock_guard lk(mu_);
    list_error_ = std::move(error);
  }
  void fail_sets(std::optional<std::string> error) {
    std::lock_guard lk(mu_);
    set_error_ = std::move(error);
  }
  // Every session vanishes right after the next listing.
  void vanish_after_next_list() {
    std::lock_guard lk(mu_);
    vanish_ = true;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }
  int list_calls() const {
    std::lock_guard lk(mu_);
    return list_calls_;
  }
  velmora::Expected<std::vector<platform::AudioSession>> list_sessions() override {
    std::lock_guard lk(mu_);
    ++list_calls_;
    if (list_error_) return velmora::make_error(*list_error_);
    auto out = sessions_;
    if (vanish_) {
      sessions_.clear();
      vanish_ = false;
    }
    return out;
  }
  velmora::Status set_volume(std::uint64_t handle, float volume) override {
    std::lock_guard lk(mu_);
    calls_.push_back(fmt::format("volume {} {}", handle, volume));
    if (set_error_) return velmora::make_error(*set_error_);
    for (auto& s : sessions_)
      if (s.handle == handle) s.volume = volume;
    return {};
  }
  velmora::Status set_mute(std::uint64_t handle, bool muted) override {
    std::lock_guard lk(mu_);
    calls_.push_back(fmt::format("mute {} {}", handle, muted));
    if (set_error_) return velmora::make_error(*set_error_);
    for (auto& s : sessions_)
      if (s.handle == handle) s.muted = muted;
    return {};
  }

 private:
  mutable std::mutex mu_;
  std::vector<platform::AudioSession> sessions_;
  std::optional<std::string> list_error_, set_error_;
  bool vanish_ = false;
  int list_calls_ = 0;
  std::vector<std::string> calls_;
};

inline platform::AudioSession audio_session(std::uint64_t handle, const std::string& path,
                                            float volume, float peak = 0, bool muted = false) {
  return platform::AudioSession{handle, path, volume, muted, peak};
}

// What the shell knows of programs: version-resource names, file icons, the Apps folder.
class FakeApps final : public platform::Desktop {
 public:
  void name_file(const std::string& path, std::string name) {
    std::lock_guard lk(mu_);
    file_names_[path] = std::move(name);
  }
  void icon_file(const std::string& path, platform::IconPixels px) {
    std::lock_guard lk(mu_);
    file_icons_[path] = px;
  }
  void add_app(const std::string& app_id, platform::AppsFolderItem item) {
    std::lock_guard lk(mu_);
    apps_[app_id] = std::move(item);
  }
  int apps_folder_lookups() const {
    std::lock_guard lk(mu_);
    return apps_folder_lookups_;
  }
  int file_name_lookups() const {
    std::lock_guard lk(mu_);
    return file_name_lookups_;
  }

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
  bool set_foreground_window(platform::WindowId) override { return false; }
  void allow_any_set_foreground() override {}
  std::optional<velmora::PlatformError> activate_application(std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> file_display_name(const std::filesystem::path& exe) override {
    std::lock_guard lk(mu_);
    ++file_name_lookups_;
    auto it = file_names_.find(exe.string());
    if (it == file_names_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<platform::IconPixels> file_icon(const std::filesystem::path& exe) override {
    std::lock_guard lk(mu_);
    auto it = file_icons_.find(exe.string());
    if (it == file_icons_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<platform::AppsFolderItem> apps_folder_item(std::string_view app_id) override {
    std::lock_guard lk(mu_);
    ++apps_folder_lookups_;
    auto it = apps_.find(std::string(app_id));
    if (it == apps_.end()) return std::nullopt;
    return it->second;
  }
  velmora::Expected<std::filesystem::path> current_executable() override {
    return std::filesystem::path("/opt/tunedock/tunedock");
  }

 private:
  int file_name_lookups_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, std::string> file_names_;
  std::map<std::string, platform::IconPixels> file_icons_;
  std::map<std::string, platform::AppsFolderItem> apps_;
  int apps_folder_lookups_ = 0;
};

inline platform::IconPixels solid_icon(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::IconPixels px{};
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

class FakeTabs final : public TabSource {
 public:
  void set(std::vector<TabTarget> tabs) {
    std::lock_guard lk(mu_);
    tabs_ = std::move(tabs);
  }
  void answer(velmora::Status s) {
    std::lock_guard lk(mu_);
    answer_ = std::move(s);
  }
  std::vector<std::string> commands() const {
    std::lock_guard lk(mu_);
    return commands_;
  }
  std::vector<TabTarget> tab_targets() override {
    std::lock_guard lk(mu_);
    return tabs_;
  }
  velmora::Status send_tab_command(const std::string& id, nlohmann::json payload) override {
    std::lock_guard lk(mu_);
    commands_.push_back(id + " " + payload.dump());
    return answer_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<TabTarget> tabs_;
  std::vector<std::string> commands_;
  velmora::Status answer_;
};

inline TabTarget tab(const std::string& id, bool playing, std::uint64_t pos_ms,
                     std::optional<std::uint64_t> duration_ms) {
  TabTarget t;
  t.id = id;
  t.tab.title = id + " video";
  t.tab.artist = "Channel";
  t.tab.playing = playing;
  t.tab.position_ms = pos_ms;
  t.tab.duration_ms = duration_ms;
  t.tab.playback_rate = 0;  // positions stay as reported
  t.tab.can_seek = t.tab.can_next = t.tab.can_prev = true;
  return t;
}

class FakeDesktop final : public DesktopPort {
 public:
  std::optional<WindowInfo> foreground;
  std::vector<WindowInfo> windows;
  bool foreground_allowed = true;
  std::optional<velmora::PlatformError> activation_error;

  std::vector<std::string> calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }
  std::optional<WindowInfo> foreground_window() override { return foreground; }
  std::vector<WindowInfo> top_level_windows() override { return windows; }
  void allow_set_foreground() override { record("allow_set_foreground"); }
  Pending<std::monostate> activate_application(const std::string& id) override {
    record("activate " + id);
    if (activation_error) return Pending<std::monostate>::failed(*activation_error);
    return Pending<std::monostate>::ready({});
  }
  void restore_window(std::uint64_t h) override { record("restore " + std::to_string(h)); }
  bool set_foreground(std::uint64_t h) override {
    record("set_foreground " + std::to_string(h));
    return foreground_allowed;
  }
  void send_marked_key(unsigned vk) override { record(fmt::format("key 0x{:X}", vk)); }

 private:
  void record(std::string s) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(s));
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// The engine's time in a test: it stands still until the test moves it on. The fakes
// answer a call at once or never, so a call that does not answer at once takes its whole
// limit, which passes at once.
class ManualEngineClock final : public EngineClock {
 public:
  static constexpr Instant kStart = Instant{} + std::chrono::hours(1000);

  Instant now() override {
    std::lock_guard lk(mu_);
    return now_;
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lk(mu_);
    now_ += d;
  }
  velmora::RecvStatus next_message(EngineReceiver& rx, Instant deadline,
                                   EngineMessage& out) override {
    for (;;) {
      const auto st =
          rx.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1), out);
      if (st != velmora::RecvStatus::Timeout) return st;
      if (now() >= deadline) return velmora::RecvStatus::Timeout;
    }
  }
  bool wait_for(const std::function<bool(std::chrono::milliseconds)>& done,
                std::chrono::milliseconds limit) override {
    if (done(std::chrono::milliseconds(0))) return true;
    advance(limit);
    return false;
  }

 private:
  std::mutex mu_;
  Instant now_ = kStart;
};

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
        desktop, AudioPorts{audio, apps, &app_info_cache}, &clock);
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
  std::shared_ptr<FakeApps> apps = std::make_shared<FakeApps>();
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
            EnginePorts{sessions, tabs, desktop, AudioPorts{audio, apps, &app_info_cache}},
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
  std::shared_ptr<FakeApps> apps = std::make_shared<FakeApps>();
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
