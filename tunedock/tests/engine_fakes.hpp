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

namespace tunedock::testing {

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
  void hang(const std::string& method) {
    std::lock_guard lk(mu_);
    hung_.insert(method);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }

  Pending<platform::SessionList> list() override {
    std::lock_guard lk(mu_);
    if (hung_.contains("list")) return platform::make_pending<platform::SessionList>().second;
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
};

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

// Runs the engine thread against the fakes; collects every MediaAction.
class EngineHarness {
 public:
  explicit EngineHarness(Settings s = test_settings()) {
    settings->value = std::move(s);
    auto [tx, rx] = channel<EngineMessage>();
    sender = tx;
    auto [ready_tx, ready_rx] = oneshot<velmora::Status>();
    auto sessions_ptr = sessions;
    thread = std::thread(
        engine_thread_main, ready_tx,
        [this](MediaAction a) {
          std::lock_guard lk(mu_);
          actions_.push_back(std::move(a));
        },
        std::move(rx), tabs, settings,
        [sessions_ptr] {
          return Pending<std::shared_ptr<platform::MediaSessions>>::ready(sessions_ptr);
        },
        desktop);
    auto ready = ready_rx.recv();
    EXPECT_TRUE(ready && ready->ok());
  }
  ~EngineHarness() {
    sender = EngineSender();
    thread.join();
  }

  static Settings test_settings() {
    Settings s;
    s.hold_ms = 1000;  // long enough that a tap never reads as a hold on a busy machine
    s.rules.clear();
    return s;
  }

  void press(TrackKey k, bool up) {
    sender.send(msg::Key{k, up, std::chrono::steady_clock::now()});
  }
  void tap(TrackKey k) {
    press(k, false);
    press(k, true);
  }

  // Sends a control and waits for its answer: nullopt is success.
  std::optional<std::string> control(const std::string& id, Control c) {
    auto [tx, rx] = oneshot<std::optional<std::string>>();
    sender.send(msg::ControlRequest{id, c, tx});
    std::optional<std::string> out;
    const auto got =
        rx.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10), out);
    EXPECT_EQ(got, RecvStatus::Message);
    return out;
  }
  std::vector<MediaTarget> targets() {
    auto [tx, rx] = oneshot<std::vector<MediaTarget>>();
    sender.send(msg::ListTargets{tx});
    return rx.recv().value_or(std::vector<MediaTarget>{});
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
  std::shared_ptr<SharedSettings> settings = std::make_shared<SharedSettings>();
  EngineSender sender;

 private:
  mutable std::mutex mu_;
  std::vector<MediaAction> actions_;
  std::thread thread;
};

}  // namespace tunedock::testing
