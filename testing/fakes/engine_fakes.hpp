/*
 * Fakes of the engine's outer interfaces that keep their state in memory, mostly behind each
 * object's own mutex, so a test can prime them from its thread while the engine calls them from
 * another. A test primes each fake through setters or public fields, then reads back text logs of
 * the calls made, such as "pause a" or "set_foreground 2", and counters of reads and lookups.
 * FakeSessions answers a call by checking the hung set first, then the error map, then the known
 * sessions, then a per-method answer. FakeDesktop takes over FakeKeyboard's record hook, so window
 * calls and key presses share one ordered log.
 */
#pragma once
// In-memory stand-ins for what the engine reaches outside itself (media sessions, audio
// sessions, tabs, the desktop and its keyboard) and a clock that stands still: one set for
// the tests and the benchmarks. Each records what it is asked, and can be told to answer,
// fail or never answer.

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/desktop_windows.hpp"
#include "engine/engine_clock.hpp"
#include "engine/engine_message.hpp"
#include "engine/tab_source.hpp"
#include "platform/audio_sessions.hpp"
#include "platform/desktop.hpp"
#include "platform/keyboard.hpp"
#include "platform/media_sessions.hpp"

namespace tunedock::fakes {

using platform::CallAnswer;
using platform::Pending;

// Seconds become ticks of a ten-millionth of a second, so end_s 300 gives end_time 3'000'000'000.
// The title is the id followed by " song", and all seven control flags are set.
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
  // Replaces the whole list. Entries are later read with std::get_if, so each holds SessionInfo as
  // one alternative. An empty current leaves no current app.
  void set(std::vector<platform::SessionInfo> sessions, std::optional<std::string> current = {}) {
    std::lock_guard lk(mu_);
    list_.sessions.clear();
    for (auto& s : sessions) list_.sessions.emplace_back(std::move(s));
    list_.current_app_id = std::move(current);
  }
  // The answer a known session gives to method. Methods with no answer give Accepted. Keys are the
  // names call() logs, e.g. "skip_next".
  void answer(const std::string& method, CallAnswer a) {
    std::lock_guard lk(mu_);
    answers_[method] = a;
  }
  // Lasts until heal(). For the playback commands it wins over an unknown id and over answer().
  void fail(const std::string& method, velmora::PlatformError e) {
    std::lock_guard lk(mu_);
    errors_[method] = std::move(e);
  }
  // Clears both a failure and a hang for method, but leaves any answer() set for it.
  void heal(const std::string& method) {
    std::lock_guard lk(mu_);
    errors_.erase(method);
    hung_.erase(method);
  }
  // Uses the names the methods check: "list", "thumbnail", or a command such as "pause". status()
  // never hangs.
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

  // Counted even when hung or failing, so lists() counts attempts. Hang is checked before failure,
  // so a method that is both hung and failed never answers.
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
  // Looks only at SessionInfo entries, ignores hang, failure and answer settings, and is not
  // logged in calls(). A known id gives {true, its status}; any other gives {false, nullopt}.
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
  // Ticks are written in decimal after the id, e.g. "change_position a 50000000".
  Pending<CallAnswer> change_position(const std::string& id, std::int64_t ticks) override {
    return call("change_position", id, std::to_string(ticks));
  }
  // The rate goes through fmt's shortest form, so 1.5 logs as "change_rate a 1.5".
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
    // An id with no stored thumbnail answers nullopt rather than an empty thumbnail.
    auto it = thumbnails_.find(id);
    if (it == thumbnails_.end()) return Pending<R>::ready(std::nullopt);
    platform::Thumbnail t = it->second;
    // The stored thumbnail is copied. When its size is 0 or above max_bytes, its bytes are emptied
    // but its size is kept: size 5000 with max_bytes 4096 comes back with no bytes.
    if (t.size < 1 || t.size > max_bytes) t.bytes.clear();
    return Pending<R>::ready(std::move(t));
  }

 private:
  // Logs "method id", plus " arg" when arg is not empty, before anything else, so hung and failed
  // calls are logged too. Answers are chosen in order: hung (never answers), failed, id not among
  // the SessionInfo entries (NoSession), then answer() or Accepted.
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

  // Guards every field below; mutable so the const getters can lock it.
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
  // Replaces every session, so volumes and mutes set earlier are lost.
  void set(std::vector<platform::AudioSession> sessions) {
    std::lock_guard lk(mu_);
    sessions_ = std::move(sessions);
  }
  // While set, every listing fails with this text; nullopt lets listings succeed again.
  void fail_list(std::optional<std::string> error) {
    std::lock_guard lk(mu_);
    list_error_ = std::move(error);
  }
  // While set, set_volume and set_mute change no session but still log the call when recording is
  // on.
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
  // Off, the volumes and mutes set are applied but not written down (a benchmark's loop).
  void record_calls(bool on) {
    std::lock_guard lk(mu_);
    record_ = on;
  }
  int list_calls() const {
    std::lock_guard lk(mu_);
    return list_calls_;
  }
  // Every listing counts, failed or not. The copy is taken before the vanish clears the sessions,
  // so the next listing still sees them and only later ones find none. The flag is spent once.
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
  // Every session with this handle takes the volume. An unknown handle changes nothing and still
  // succeeds. Logged as e.g. "volume 7 0.5".
  velmora::Status set_volume(std::uint64_t handle, float volume) override {
    std::lock_guard lk(mu_);
    if (record_) calls_.push_back(fmt::format("volume {} {}", handle, volume));
    if (set_error_) return velmora::make_error(*set_error_);
    for (auto& s : sessions_)
      if (s.handle == handle) s.volume = volume;
    return {};
  }
  velmora::Status set_mute(std::uint64_t handle, bool muted) override {
    std::lock_guard lk(mu_);
    // fmt writes the bool as a word, e.g. "mute 7 true".
    if (record_) calls_.push_back(fmt::format("mute {} {}", handle, muted));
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
  bool record_ = true;
  int list_calls_ = 0;
  std::vector<std::string> calls_;
};

// Among the parameters peak comes before muted, but in the braced list muted comes before peak.
inline platform::AudioSession audio_session(std::uint64_t handle, const std::string& path,
                                            float volume, float peak = 0, bool muted = false) {
  return platform::AudioSession{handle, path, volume, muted, peak};
}

// The keyboard: keys held as the test says; the presses sent are written down.
class FakeKeyboard : public platform::Keyboard {
 public:
  std::set<std::uint32_t> held;  // set before the keyboard is used
  mutable int reads = 0;         // how often a key's state was asked

  // Every whole press sent, as "key 0xB0".
  std::vector<std::string> presses() const {
    std::lock_guard lk(keys_mu_);
    return presses_;
  }

  // Accepts any handler and keeps none. pump_messages does nothing either, so no key event ever
  // reaches a handler.
  velmora::Status install_hook(platform::KeyEventHandler&) override { return {}; }
  void pump_messages() override {}
  // Counts every query through the mutable reads, even from const code. A key is down only if it
  // is in held.
  bool is_key_down(std::uint32_t vk) const noexcept override {
    ++reads;
    return held.count(vk) != 0;
  }
  // Only key-down inputs are logged, so a down and up pair writes one press. vk is printed in
  // upper-case hex, e.g. 176 as "key 0xB0".
  void send_input(std::span<const platform::KeyInput> inputs) override {
    for (const auto& in : inputs)
      if (!in.up) record(fmt::format("key 0x{:X}", in.vk));
  }

 protected:
  // Virtual so FakeDesktop can route presses into its own log. For a FakeDesktop, presses() then
  // stays empty.
  virtual void record(std::string call) {
    std::lock_guard lk(keys_mu_);
    presses_.push_back(std::move(call));
  }

 private:
  mutable std::mutex keys_mu_;
  std::vector<std::string> presses_;
};

// The desktop: its windows, described as the engine judges them and answered through the
// facility's own calls; what the shell knows of programs (version-resource names, file
// icons, the Apps folder); and its keyboard. Window calls and key presses are written down
// in one list, in their order.
class FakeDesktop final : public platform::Desktop, public FakeKeyboard {
 public:
  // The process id this program reports. process_of gives foreign windows ids of 2 or more, so
  // they never match it.
  static constexpr std::uint32_t kOwnProcess = 1;

  // Set before the engine runs. A window's process is this program's when `own_process`,
  // else one of its own.
  std::optional<engine::WindowInfo> foreground;
  std::vector<engine::WindowInfo> windows;
  // Returned by set_foreground_window after it logs the attempt.
  bool foreground_allowed = true;
  // Returned by every activate_application call after logging; empty by default.
  std::optional<velmora::PlatformError> activation_error;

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
  // Window calls and key presses, in order ("set_foreground 2", "key 0xB0", …).
  std::vector<std::string> calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }

  std::optional<platform::WindowId> foreground_window() override {
    if (!foreground) return std::nullopt;
    return foreground->handle;
  }
  // Titles are runs of 't' of the window's title_length, so only their length carries meaning.
  // foreground is listed only if it also appears in windows.
  std::vector<platform::TopWindow> top_level_windows() override {
    std::vector<platform::TopWindow> out;
    for (const auto& w : windows)
      out.push_back({w.handle, w.visible, w.has_owner, w.tool_window,
                     std::string(w.title_length, 't'), process_of(w)});
    return out;
  }
  std::optional<std::string> window_app_id(platform::WindowId w) override {
    const auto* i = find(w);
    return i ? i->app_user_model_id : std::nullopt;
  }
  std::optional<std::uint32_t> window_process_id(platform::WindowId w) override {
    const auto* i = find(w);
    if (!i) return std::nullopt;
    return process_of(*i);
  }
  std::uint32_t current_process_id() override { return kOwnProcess; }
  std::optional<std::string> process_image_path(std::uint32_t pid) override {
    // The foreground is matched first, then windows in order. The first window whose process id
    // equals pid gives the path.
    if (foreground && process_of(*foreground) == pid) return foreground->process_image_path;
    for (const auto& w : windows)
      if (process_of(w) == pid) return w.process_image_path;
    return std::nullopt;
  }
  bool is_minimized(platform::WindowId w) override {
    const auto* i = find(w);
    return i && i->minimized;
  }
  // Only logs; no window is marked restored.
  void restore_window(platform::WindowId w) override { record("restore " + std::to_string(w)); }
  bool set_foreground_window(platform::WindowId w) override {
    record("set_foreground " + std::to_string(w));
    return foreground_allowed;
  }
  void allow_any_set_foreground() override { record("allow_set_foreground"); }
  std::optional<velmora::PlatformError> activate_application(std::string_view app_id) override {
    record("activate " + std::string(app_id));
    return activation_error;
  }
  // Counts every lookup, hit or miss. Paths match by their string form, so name_file needs the
  // same spelling. file_icon keeps no count.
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
  // Always the same fixed path, never an error.
  velmora::Expected<std::filesystem::path> current_executable() override {
    return std::filesystem::path("/opt/tunedock/tunedock");
  }

 protected:
  // Uses the same mu_ and calls_ as the window calls, so inherited key presses and window calls
  // land in one list in the order they happened.
  void record(std::string call) override {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(call));
  }

 private:
  // A foreign id is the handle modulo one million plus 2. Handle 5 gives 7, and handle 1'000'005
  // also gives 7.
  static std::uint32_t process_of(const engine::WindowInfo& w) {
    return w.own_process ? kOwnProcess : static_cast<std::uint32_t>(w.handle % 1'000'000) + 2;
  }
  // The foreground is checked before windows, so when both hold a handle, the foreground's
  // description answers.
  const engine::WindowInfo* find(platform::WindowId w) const {
    if (foreground && foreground->handle == w) return &*foreground;
    for (const auto& i : windows)
      if (i.handle == w) return &i;
    return nullptr;
  }

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> file_names_;
  std::map<std::string, platform::IconPixels> file_icons_;
  std::map<std::string, platform::AppsFolderItem> apps_;
  int apps_folder_lookups_ = 0;
  int file_name_lookups_ = 0;
};

inline platform::IconPixels solid_icon(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::IconPixels px{};
  // Each group of four bytes is one pixel: r, g, b, then an alpha of 255.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

class FakeTabs final : public engine::TabSource {
 public:
  void set(std::vector<engine::TabTarget> tabs) {
    std::lock_guard lk(mu_);
    tabs_ = std::move(tabs);
  }
  // Every later send_tab_command returns this status. Until it is set, they return a
  // default-constructed velmora::Status.
  void answer(velmora::Status s) {
    std::lock_guard lk(mu_);
    answer_ = std::move(s);
  }
  std::vector<std::string> commands() const {
    std::lock_guard lk(mu_);
    return commands_;
  }
  std::vector<engine::TabTarget> tab_targets() override {
    std::lock_guard lk(mu_);
    return tabs_;
  }
  // Logged as the id, a space and the compact JSON, e.g. "t1 {"cmd":"pause"}". The status is
  // returned whatever the id.
  velmora::Status send_tab_command(const std::string& id, nlohmann::json payload) override {
    std::lock_guard lk(mu_);
    commands_.push_back(id + " " + payload.dump());
    return answer_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<engine::TabTarget> tabs_;
  std::vector<std::string> commands_;
  velmora::Status answer_;
};

// The title is the id followed by " video", and seek, next and previous are all enabled.
// duration_ms may be left empty.
inline engine::TabTarget tab(const std::string& id, bool playing, std::uint64_t pos_ms,
                             std::optional<std::uint64_t> duration_ms) {
  engine::TabTarget t;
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

// The engine's time in a test: it stands still until the test moves it on. The fakes
// answer a call at once or never, so a call that does not answer at once takes its whole
// limit, which passes at once.
class ManualEngineClock final : public engine::EngineClock {
 public:
  // Far past the zero Instant, so an instant computed some hours before now() still lies after
  // Instant{}.
  static constexpr engine::Instant kStart = engine::Instant{} + std::chrono::hours(1000);

  engine::Instant now() override {
    std::lock_guard lk(mu_);
    return now_;
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lk(mu_);
    now_ += d;
  }
  // Polls the receiver in one-millisecond slices of real time and returns any status but Timeout
  // at once. Timeout comes only once the manual clock has reached deadline. With the deadline
  // still ahead and no message, the loop spins until the test advances time or a message arrives.
  velmora::RecvStatus next_message(engine::EngineReceiver& rx, engine::Instant deadline,
                                   engine::EngineMessage& out) override {
    for (;;) {
      const auto st =
          rx.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1), out);
      if (st != velmora::RecvStatus::Timeout) return st;
      if (now() >= deadline) return velmora::RecvStatus::Timeout;
    }
  }
  // done is asked once with zero time left. If it is not met, the clock jumps by the whole limit
  // and false is returned, so a 500 ms limit moves now() 500 ms ahead at once.
  bool wait_for(const std::function<bool(std::chrono::milliseconds)>& done,
                std::chrono::milliseconds limit) override {
    if (done(std::chrono::milliseconds(0))) return true;
    advance(limit);
    return false;
  }

 private:
  std::mutex mu_;
  engine::Instant now_ = kStart;
};

}  // namespace tunedock::fakes
