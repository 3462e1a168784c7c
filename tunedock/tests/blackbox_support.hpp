#pragma once
// Headless tunedock started as a user would, on a simulated desktop, with its control
// channel: what the black-box tests share.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control_client.hpp"
#include "velmora/testing.hpp"

namespace blackbox {

using nlohmann::json;
using velmora::testing::Child;
using velmora::testing::TempDir;
using velmora::testing::wait_until;
using velmora::testing::write_text;

inline constexpr auto kWait = std::chrono::seconds(10);

// The virtual-key codes the tests press.
inline constexpr int NEXT = 0xB0, PREV = 0xB1, PLAY_PAUSE = 0xB3, VOLUME_UP = 0xAF,
                     VOLUME_MUTE = 0xAD, CTRL = 0x11;

class Tunedock {
 public:
  // `settings` (when given) is written as settings.json first; `scenario` is the
  // TUNEDOCK_SIM file's text, and without one the program runs on its built-in demo
  // desktop; `env` adds to or replaces the environment.
  explicit Tunedock(std::optional<std::string> settings = std::nullopt,
                    std::optional<std::string> scenario = std::string("{}"),
                    std::map<std::string, std::string> env = {}) {
    if (settings) {
      std::filesystem::create_directories(config_dir());
      write_text(config_dir() / "settings.json", *settings);
    }
    if (scenario) write_text(dir_ / "scenario.json", *scenario);
    demo_ = !scenario;
    start(std::move(env));
  }
  ~Tunedock() {
    if (child_) child_->signal(SIGTERM);
  }

  // Starts (again) with the same folders.
  void start(std::map<std::string, std::string> env = {}) {
    std::map<std::string, std::string> full{{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                            {"XDG_STATE_HOME", (dir_ / "state").string()},
                                            {"XDG_RUNTIME_DIR", dir_.path().string()},
                                            {"TUNEDOCK_SHELL", "headless"},
                                            {"TUNEDOCK_TABS_PORT", "0"},
                                            {"TUNEDOCK_SIM", (dir_ / "scenario.json").string()},
                                            {"TUNEDOCK_CONTROL", socket().string()}};
    for (auto& [k, v] : env) full[k] = v;
    std::vector<std::string> unset;
    if (demo_) {
      full.erase("TUNEDOCK_SIM");
      unset.push_back("TUNEDOCK_SIM");
    }
    child_.emplace(TUNEDOCK_BIN, std::vector<std::string>{}, full, unset, dir_.path());
  }

  std::filesystem::path dir() const { return dir_.path(); }
  std::filesystem::path socket() const { return dir_ / "control.sock"; }
  std::filesystem::path config_dir() const { return dir_ / "config" / "com.velmora.tunedock"; }
  std::filesystem::path log_file() const {
    return dir_ / "state" / "com.velmora.tunedock" / "logs" / "Velmora Media Controller.log";
  }
  Child& child() { return *child_; }

  // Connects once the channel listens (it opens last in start-up).
  ::testing::AssertionResult connect(tunedock::ctl::ControlClient& c) {
    if (wait_until([&] { return c.connect(socket().string()).ok(); }, kWait))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no control channel; stderr: " << child_->err();
  }

  // Waits for the end of the bridge host's pass, which registers the bridge on a thread of
  // its own at start: its registry writes reach every control client as observed calls.
  // For a fresh configuration (the pass has something to register or fails, and says so).
  ::testing::AssertionResult bridge_host_settled() {
    if (child_->wait_out([](const std::string& s) {
          return s.find("bridge host so.velmora.bridge: ") != std::string::npos;
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the bridge host never ended its pass; stdout: " << child_->out();
  }

  // Ends the program as the session would and gives its exit code.
  std::optional<int> stop() {
    child_->signal(SIGTERM);
    return child_->wait(kWait);
  }

 private:
  TempDir dir_;
  bool demo_ = false;
  std::optional<Child> child_;
};

// One request's answer, with every line without an id that came before it.
struct Exchange {
  json answer;
  std::vector<json> observed;
};

// Lines without an id that a request read past, kept per client for wait_line.
inline std::deque<json>& backlog(tunedock::ctl::ControlClient& c) {
  static std::map<const tunedock::ctl::ControlClient*, std::deque<json>> lines;
  return lines[&c];
}

inline Exchange request(tunedock::ctl::ControlClient& c, const std::string& line) {
  Exchange ex;
  EXPECT_TRUE(c.send_line(line).ok());
  while (auto got = c.read_line(kWait)) {
    json j = json::parse(*got);
    if (j.contains("id")) {
      ex.answer = j;
      return ex;
    }
    ex.observed.push_back(j);
    backlog(c).push_back(j);
  }
  ADD_FAILURE() << "no answer to " << line;
  return ex;
}

inline Exchange request_json(tunedock::ctl::ControlClient& c, const json& line) {
  return request(c, line.dump());
}

// Reads lines until one satisfies `pred`; every line read goes to `seen` when given.
inline std::optional<json> wait_line(tunedock::ctl::ControlClient& c,
                                     const std::function<bool(const json&)>& pred,
                                     std::vector<json>* seen = nullptr) {
  auto& old = backlog(c);
  while (!old.empty()) {
    json j = std::move(old.front());
    old.pop_front();
    if (seen) seen->push_back(j);
    if (pred(j)) return j;
  }
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto got = c.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
    if (!got) return std::nullopt;
    json j = json::parse(*got);
    if (seen) seen->push_back(j);
    if (pred(j)) return j;
  }
  return std::nullopt;
}

inline std::string key(int id, int vk, bool down) {
  return json{{"id", id}, {"op", "key"}, {"vk", vk}, {"down", down}}.dump();
}
inline json passed(int vk, bool down, bool marker = false) {
  return json{{"observe", "passed"}, {"vk", vk}, {"down", down}, {"marker", marker}};
}

}  // namespace blackbox
