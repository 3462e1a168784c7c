#pragma once
// A stand-in engine thread that serves the engine channel with a test's own handler, an
// in-memory audio facility and Run key, and a blocking call into the command bridge.

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "app/commands/dispatcher.hpp"
#include "shell/identity.hpp"
#include "shell/page_commands.hpp"
#include "shell_test_support.hpp"

namespace tunedock::app::testing {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// Serves messages one at a time, like the engine; what the handler does not answer it
// may keep (never answering) in `kept`, released when the engine ends.
class FakeEngine {
 public:
  using Handler =
      std::function<void(engine::EngineMessage&, std::vector<engine::EngineMessage>& kept)>;

  FakeEngine(AppState& st, Handler h) : handler_(std::move(h)) {
    auto [tx, rx] = velmora::channel<engine::EngineMessage>();
    {
      std::lock_guard lk(st.engine_mu);
      st.engine = tx;
    }
    thread_ = std::thread([this, rx = std::move(rx)]() mutable { loop(rx); });
  }
  ~FakeEngine() {
    stop_ = true;
    thread_.join();
  }
  std::size_t served() const { return served_; }

 private:
  void loop(engine::EngineReceiver& rx) {
    std::vector<engine::EngineMessage> kept;
    while (!stop_) {
      engine::EngineMessage m;
      if (rx.receive_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), m) !=
          velmora::RecvStatus::Message)
        continue;
      handler_(m, kept);
      ++served_;
    }
  }
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> served_{0};
  std::thread thread_;
};

// An engine that has ended: its receiving end is gone.
inline void engine_gone(AppState& st) {
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  std::lock_guard lk(st.engine_mu);
  st.engine = tx;
}

class FakeAudio : public AudioApps {
 public:
  velmora::Expected<std::vector<AudioApp>> list_audio_sessions() override {
    std::unique_lock lk(mu);
    ++listings;
    changed.notify_all();
    changed.wait(lk, [&] { return !hung; });
    if (fail) return velmora::Error{*fail};
    return apps;
  }
  velmora::Status set_audio_volume(const std::string& id, float volume) override {
    std::lock_guard lk(mu);
    if (fail) return velmora::Error{*fail};
    volumes.emplace_back(id, volume);
    return {};
  }
  velmora::Status mute_audio_sessions(const std::string& id, bool muted) override {
    std::lock_guard lk(mu);
    if (fail) return velmora::Error{*fail};
    mutes.emplace_back(id, muted);
    return {};
  }
  // While set, listings wait for it to be cleared, as a hung Core Audio call would.
  void set_hung(bool h) {
    std::lock_guard lk(mu);
    hung = h;
    changed.notify_all();
  }
  std::mutex mu;
  std::condition_variable changed;
  bool hung = false;
  int listings = 0;
  std::vector<AudioApp> apps;
  std::optional<std::string> fail;
  std::vector<std::pair<std::string, float>> volumes;
  std::vector<std::pair<std::string, bool>> mutes;
};

struct FakeRunKey {
  std::map<std::string, std::string> values;
  std::optional<std::string> fail_write;
  autostart::Environment env() {
    autostart::Environment e;
    e.value_name = kProductName;
    e.user.read =
        [this](const std::string& n) -> velmora::Expected<std::optional<autostart::RunValue>> {
      auto it = values.find(n);
      if (it == values.end()) return std::optional<autostart::RunValue>{};
      return std::optional<autostart::RunValue>{
          autostart::RunValue{autostart::RunValue::Type::String, it->second, true}};
    };
    e.user.write = [this](const std::string& n, const std::string& t) -> velmora::Status {
      if (fail_write) return velmora::Error{*fail_write};
      values[n] = t;
      return {};
    };
    e.user.remove = [this](const std::string& n) -> velmora::Status {
      values.erase(n);
      return {};
    };
    e.current_exe = []() -> velmora::Expected<std::filesystem::path> {
      return std::filesystem::path("/opt/velmora/tunedock");
    };
    return e;
  }
};

// Everything a command call needs; calls block until their one answer.
class Bridge {
 public:
  explicit Bridge(std::chrono::milliseconds reply_timeout = std::chrono::seconds(30))
      : env{h.app, pool, audio, run_key.env(), reply_timeout} {}
  ~Bridge() {
    // Every call must have been answered exactly once.
    for (auto& c : counts_) EXPECT_EQ(c->load(), 1);
  }

  CommandAnswer call(const std::string& cmd, const std::string& args = "{}",
                     const std::string& window = "main") {
    auto fut = start(cmd, args, window);
    if (fut.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return CommandAnswer::error("<no answer>");
    return fut.get();
  }

  std::future<CommandAnswer> start(const std::string& cmd, const std::string& args,
                                   const std::string& window = "main") {
    auto node = velmora::json::parse(args);
    EXPECT_TRUE(node.ok()) << args;
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    counts_.push_back(count);
    auto fut = promise->get_future();
    // As the page bridge and the control channel hand a call over: declaration looked up.
    handle_invocation(env, Invocation{{.window = window,
                                       .command = cmd,
                                       .declared = shell::find_page_command(cmd),
                                       .args = node.ok() ? *node : velmora::json::Node{},
                                       .answer = [promise, count](bool ok, std::string body) {
                                         if (count->fetch_add(1) == 0)
                                           promise->set_value(CommandAnswer{ok, std::move(body)});
                                       }}});
    return fut;
  }

  ShellHarness h;
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  FakeRunKey run_key;
  BlockingPool pool{4};
  CommandEnv env;

 private:
  std::vector<std::shared_ptr<std::atomic<int>>> counts_;
};

inline CommandAnswer ok(std::string json) {
  return CommandAnswer::value(std::move(json));
}
inline CommandAnswer err(std::string text) {
  return CommandAnswer::error(std::move(text));
}

}  // namespace tunedock::app::testing
