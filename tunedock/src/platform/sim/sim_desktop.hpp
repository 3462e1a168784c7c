#pragma once
// The simulated desktop's framework: named state sections that facilities register, the
// record of what the program did to the desktop, observers of that record, and the
// switches that make a named platform call fail, hang or raise.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/expected.hpp"
#include "velmora/platform_error.hpp"

namespace tunedock::platform::sim {

using Json = nlohmann::ordered_json;

// What a call switched to `raise` throws: on purpose no std::exception, as a system
// function that raises (an unimplemented stub) reaches the program as no error it knows.
struct SimFault {};

// One part of the desktop's state, as scenarios and `desk set` / `desk get` name it.
struct Section {
  std::string name;
  // Tells what is wrong with a new value; must change nothing.
  std::function<velmora::Status(const Json&)> check;
  // Replaces the section's state with a value that passed `check`.
  std::function<void(const Json&)> apply;
  // The section's current state, in the form `apply` takes.
  std::function<Json()> get;
  // The section's part of the built-in demo desktop.
  Json demo;
};

class SimDesktop {
 public:
  SimDesktop();
  ~SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // Registers a section; facilities do this before any scenario is loaded.
  void add_section(Section s);
  // Names a call that switches may target.
  // `can_raise`: the call answers on its caller's thread, so a `raise` switch may make it
  // throw there (a media-session call answers on a thread of its own, where it may not).
  void declare_call(std::string name, bool can_raise = false);

  // Replaces the named sections: every value is checked first, and nothing changes when
  // one is refused (unknown section, bad value).
  velmora::Status set(const Json& sections);
  // Every section's state, then "record" (keys passed to the system, calls made).
  Json get() const;
  // Loads the built-in demo desktop.
  velmora::Status load_demo();

  // Observers receive every line the desktop emits ("passed", "call"), on the thread that
  // caused it, in order; they must return promptly and not call back into the desktop.
  using Observer = std::function<void(const Json&)>;
  std::uint64_t observe(Observer o);
  void unobserve(std::uint64_t id);

  // A key event reached the system.
  void record_passed(std::uint32_t vk, bool down, bool marker);
  // The program changed something on the desktop; `fields` describe target and arguments.
  void record_call(std::string_view call, Json fields);

  // Every simulated call that can fail passes here first: blocks while the call is
  // switched to hang, throws SimFault while it is switched to raise, and answers the error
  // it is switched to fail with.
  std::optional<velmora::PlatformError> enter_call(std::string_view call);

  // How many calls are held by a hang switch right now.
  std::size_t hung_calls() const;

  // Ends hangs and tells facilities to stop their pumps.
  void shutdown();
  bool is_shut_down() const;
  // Runs `f` once shutdown() is called (at once if it already was).
  void on_shutdown(std::function<void()> f);

 private:
  struct Switch {
    bool hang = false;
    bool raise = false;
    velmora::PlatformError error;
    std::optional<std::uint32_t> times;  // fail this many calls, then clear
  };
  velmora::Status check_failures(const Json& v) const;
  void apply_failures(const Json& v);
  Json get_failures() const;
  void emit(const Json& line);

  mutable std::mutex set_mu_;  // one `set` or `get` at a time
  std::vector<Section> sections_;

  mutable std::mutex switch_mu_;
  std::condition_variable switch_cv_;
  std::set<std::string, std::less<>> calls_;
  std::set<std::string, std::less<>> raising_calls_;
  std::map<std::string, Switch, std::less<>> switches_;
  bool shut_down_ = false;
  std::size_t hung_ = 0;
  std::vector<std::function<void()>> shutdown_hooks_;

  mutable std::mutex record_mu_;
  std::deque<Json> passed_;
  std::deque<Json> calls_made_;
  std::map<std::uint64_t, Observer> observers_;
  std::uint64_t next_observer_ = 1;
};

// Reads a JSON object of sections from a scenario file and applies it.
velmora::Status load_scenario_file(SimDesktop& desk, const std::string& path);

}  // namespace tunedock::platform::sim
