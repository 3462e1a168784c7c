/*
 * Holds the simulated desktop's shared machinery: registered sections that set, get and load_demo
 * route JSON through, a capped record of passed keys and calls that observers see as each line is
 * added, and per-call switches that enter_call consults. Three mutexes split the state: set_mu_
 * guards the section list; switch_mu_ guards switches, the hang count, the shutdown flag and the
 * hooks, with switch_cv_ waking hung calls; record_mu_ guards the record and the observers. The
 * failures section is itself a registered section, so scenarios switch calls through the same set
 * path. Sections and calls must be registered before a scenario names them, as set and
 * check_failures refuse unknown names.
 */
#include "platform/sim/sim_desktop.hpp"

#include <charconv>

#include "platform/sim/sim_fields.hpp"
#include "velmora/files.hpp"
#include "velmora/json_reader.hpp"

namespace tunedock::platform::sim {

namespace {

// Enough history for a test or a person to look back on; older entries are dropped.
constexpr std::size_t kRecordLimit = 1000;

// ERROR_CANCELLED: what a hung call answers when the desktop goes away under it.
constexpr std::uint32_t kCancelled = 0x800704C7;

}  // namespace

// The failures section's demo value is an empty object, so load_demo clears every switch.
SimDesktop::SimDesktop() {
  add_section(Section{"failures", [this](const Json& v) { return check_failures(v); },
                      [this](const Json& v) { apply_failures(v); },
                      [this] { return get_failures(); }, Json::object()});
}

// Unlike shutdown(), the hooks are dropped without running; hung callers woken by notify_all see
// shut_down_ and return the cancelled error.
SimDesktop::~SimDesktop() {
  // Facilities that registered shutdown hooks may already be gone: wake hangs only.
  {
    std::lock_guard lk(switch_mu_);
    shut_down_ = true;
    shutdown_hooks_.clear();
  }
  switch_cv_.notify_all();
}

// Sections are looked up by name in registration order, and set keeps the last match if a name is
// added twice.
void SimDesktop::add_section(Section s) {
  std::lock_guard lk(set_mu_);
  sections_.push_back(std::move(s));
}

// calls_ lists every name check_failures accepts, and raising_calls_ is the subset that may take a
// raise switch; both are sets, so declaring a name twice is harmless.
void SimDesktop::declare_call(std::string name, bool can_raise) {
  std::lock_guard lk(switch_mu_);
  if (can_raise) raising_calls_.insert(name);
  calls_.insert(std::move(name));
}

// Two passes keep set all-or-nothing: every value is checked and paired with its section first,
// then all are applied. A refusal on the third key leaves the first two untouched, e.g.
// {"keyboard": {...}, "bogus": {}} returns "unknown section `bogus` (known: failures, ...)" and
// applies nothing.
velmora::Status SimDesktop::set(const Json& sections) {
  if (!sections.is_object()) return velmora::Error{"the desktop sections must be a JSON object"};
  std::lock_guard lk(set_mu_);
  std::vector<std::pair<const Section*, const Json*>> todo;
  for (const auto& [name, value] : sections.items()) {
    const Section* found = nullptr;
    for (const auto& s : sections_)
      if (s.name == name) found = &s;
    if (!found) {
      std::string known;
      for (const auto& s : sections_) known += (known.empty() ? "" : ", ") + s.name;
      return velmora::Error{"unknown section `" + name + "` (known: " + known + ")"};
    }
    if (auto st = found->check(value); !st)
      return velmora::Error{"section `" + name + "`: " + st.error()};
    todo.emplace_back(found, &value);
  }
  for (auto [s, v] : todo) s->apply(*v);
  return {};
}

// The section lock is released before record_mu_ is taken, so the two are never held together
// here.
Json SimDesktop::get() const {
  Json out = Json::object();
  {
    std::lock_guard lk(set_mu_);
    for (const auto& s : sections_) out[s.name] = s.get();
  }
  std::lock_guard lk(record_mu_);
  Json passed = Json::array(), calls = Json::array();
  for (const auto& p : passed_) passed.push_back(p);
  for (const auto& c : calls_made_) calls.push_back(c);
  out["record"] = Json{{"passed", std::move(passed)}, {"calls", std::move(calls)}};
  return out;
}

// The demo goes through set, so it is checked like any scenario; set_mu_ is released first because
// set locks it again and std::mutex is not recursive.
velmora::Status SimDesktop::load_demo() {
  Json demo = Json::object();
  {
    std::lock_guard lk(set_mu_);
    for (const auto& s : sections_) demo[s.name] = s.demo;
  }
  return set(demo);
}

// Ids start at 1 and only grow, so unobserving a stale id erases nothing.
std::uint64_t SimDesktop::observe(Observer o) {
  std::lock_guard lk(record_mu_);
  observers_.emplace(next_observer_, std::move(o));
  return next_observer_++;
}

void SimDesktop::unobserve(std::uint64_t id) {
  std::lock_guard lk(record_mu_);
  observers_.erase(id);
}

// Callers hold record_mu_, so an observer that calls observe, unobserve, record_* or get on the
// same thread would lock it again.
void SimDesktop::emit(const Json& line) {
  for (auto& [id, o] : observers_) o(line);
}

void SimDesktop::record_passed(std::uint32_t vk, bool down, bool marker) {
  Json line{{"observe", "passed"}, {"vk", vk}, {"down", down}, {"marker", marker}};
  // Recording and emitting under one lock keeps every observer's order the record's order.
  std::lock_guard lk(record_mu_);
  emit(line);
  passed_.push_back(std::move(line));
  // The record keeps at most kRecordLimit lines, dropping the oldest first: the 1001st entry
  // pushes out entry 1.
  if (passed_.size() > kRecordLimit) passed_.pop_front();
}

void SimDesktop::record_call(std::string_view call, Json fields) {
  Json line{{"observe", "call"}, {"call", call}};
  if (fields.is_object())
    for (auto& [k, v] : fields.items()) line[k] = v;
  std::lock_guard lk(record_mu_);
  emit(line);
  calls_made_.push_back(std::move(line));
  if (calls_made_.size() > kRecordLimit) calls_made_.pop_front();
}

// Loops because a woken hang must re-read everything: shutdown ends it with the cancelled error,
// and a new failures value may clear its switch (nullopt) or turn it into an error or a raise.
// Shutdown is checked first, so after shutdown every call passing here fails, switched or not. A
// counted error switch is erased when its count reaches zero: times 2 fails two calls and the
// third passes.
std::optional<velmora::PlatformError> SimDesktop::enter_call(std::string_view call) {
  std::unique_lock lk(switch_mu_);
  for (;;) {
    if (shut_down_)
      return velmora::PlatformError{kCancelled, "The operation was canceled by the user."};
    auto it = switches_.find(call);
    if (it == switches_.end()) return std::nullopt;
    // The throw leaves through unique_lock, which unlocks switch_mu_.
    if (it->second.raise) throw SimFault{};
    if (!it->second.hang) {
      velmora::PlatformError e = it->second.error;
      if (it->second.times && --*it->second.times == 0) switches_.erase(it);
      return e;
    }
    // hung_ is above zero only while a caller sits in the wait below.
    ++hung_;
    switch_cv_.wait(lk);
    --hung_;
  }
}

std::size_t SimDesktop::hung_calls() const {
  std::lock_guard lk(switch_mu_);
  return hung_;
}

// Only the first call acts. Hooks are swapped out under the lock and run after it is released, so
// a hook that calls is_shut_down or on_shutdown does not deadlock, and hung calls are woken before
// any hook runs.
void SimDesktop::shutdown() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lk(switch_mu_);
    if (shut_down_) return;
    shut_down_ = true;
    hooks.swap(shutdown_hooks_);
  }
  switch_cv_.notify_all();
  for (auto& f : hooks) f();
}

bool SimDesktop::is_shut_down() const {
  std::lock_guard lk(switch_mu_);
  return shut_down_;
}

// Once shutdown has happened, f runs at once on the caller's thread, outside the lock; before that
// it is kept for shutdown() to run.
void SimDesktop::on_shutdown(std::function<void()> f) {
  {
    std::lock_guard lk(switch_mu_);
    if (!shut_down_) {
      shutdown_hooks_.push_back(std::move(f));
      return;
    }
  }
  f();
}

// Each call's value takes one of three forms: {"raise": true} alone for calls declared can_raise,
// {"hang": true} alone, or an error with `code` plus an optional `message` and `times`. For
// example, {"send_input": {"code": 5, "times": 1}} passes, while {"hang": false} is refused, since
// a switch is cleared by leaving the call out.
velmora::Status SimDesktop::check_failures(const Json& v) const {
  if (!v.is_object()) return velmora::Error{"expected an object of call names"};
  std::lock_guard lk(switch_mu_);
  for (const auto& [call, sw] : v.items()) {
    if (!calls_.count(call)) {
      std::string known;
      for (const auto& c : calls_) known += (known.empty() ? "" : ", ") + c;
      return velmora::Error{"unknown call `" + call + "` (known: " + known + ")"};
    }
    const std::string where = "`" + call + "`: ";
    if (!sw.is_object()) return velmora::Error{where + "expected an object"};
    for (const auto& [k, x] : sw.items())
      if (k != "hang" && k != "raise" && k != "code" && k != "message" && k != "times")
        return velmora::Error{where + "unknown field `" + k + "`"};
    if (sw.contains("raise")) {
      if (!sw["raise"].is_boolean() || !sw["raise"].get<bool>())
        return velmora::Error{where + "`raise` must be true (leave the call out to clear it)"};
      if (sw.size() != 1) return velmora::Error{where + "`raise` stands alone"};
      if (!raising_calls_.count(call))
        return velmora::Error{where + "this call cannot be switched to raise"};
      continue;
    }
    if (sw.contains("hang")) {
      if (!sw["hang"].is_boolean() || !sw["hang"].get<bool>())
        return velmora::Error{where + "`hang` must be true (leave the call out to clear it)"};
      if (sw.size() != 1) return velmora::Error{where + "`hang` stands alone"};
      continue;
    }
    if (!sw.contains("code") || !read_code(sw["code"]))
      return velmora::Error{where + "`code` must be a 32-bit result code (number or \"0x...\")"};
    if (sw.contains("message") && !sw["message"].is_string())
      return velmora::Error{where + "`message` must be a string"};
    // The upper bound matches the uint32_t the switch stores, so apply_failures'
    // get<std::uint32_t> cannot truncate.
    if (sw.contains("times") &&
        (!sw["times"].is_number_unsigned() || sw["times"].get<std::uint64_t>() == 0 ||
         sw["times"].get<std::uint64_t>() > 0xFFFFFFFFu))
      return velmora::Error{where + "`times` must be a positive integer"};
  }
  return {};
}

// Relies on check_failures having passed, as read_code is dereferenced unchecked. The new map is
// built outside the lock and swapped in whole, so any call not named loses its switch; notify_all
// then wakes hung calls so each re-reads its switch.
void SimDesktop::apply_failures(const Json& v) {
  std::map<std::string, Switch, std::less<>> next;
  for (const auto& [call, sw] : v.items()) {
    Switch s;
    if (sw.contains("hang")) {
      s.hang = true;
    } else if (sw.contains("raise")) {
      s.raise = true;
    } else {
      s.error.code = *read_code(sw["code"]);
      if (sw.contains("message")) s.error.message = sw["message"].get<std::string>();
      if (sw.contains("times")) s.times = sw["times"].get<std::uint32_t>();
    }
    next.emplace(call, std::move(s));
  }
  {
    std::lock_guard lk(switch_mu_);
    switches_.swap(next);
  }
  switch_cv_.notify_all();
}

// Writes the forms check_failures takes, so the output can be set back; the code is written as hex
// text, and the message is always written, even when empty.
Json SimDesktop::get_failures() const {
  std::lock_guard lk(switch_mu_);
  Json out = Json::object();
  for (const auto& [call, s] : switches_) {
    if (s.hang || s.raise) {
      out[call] = Json{{s.hang ? "hang" : "raise", true}};
      continue;
    }
    Json sw{{"code", velmora::hresult_hex(s.error.code)}, {"message", s.error.message}};
    if (s.times) sw["times"] = *s.times;
    out[call] = std::move(sw);
  }
  return out;
}

// Errors name the path, and the file's sections go through set, so they are checked and applied
// all-or-nothing like any other set.
velmora::Status load_scenario_file(SimDesktop& desk, const std::string& path) {
  auto text = velmora::read_file(path);
  if (!text) return velmora::Error{"cannot read the scenario " + path + ": " + text.error()};
  auto node = velmora::json::parse(*text);
  if (!node) return velmora::Error{"the scenario " + path + " is not JSON: " + node.error()};
  if (!node->is_object()) return velmora::Error{"the scenario " + path + " must be a JSON object"};
  if (auto st = desk.set(velmora::json::to_json(*node)); !st)
    return velmora::Error{"the scenario " + path + ": " + st.error()};
  return {};
}

}  // namespace tunedock::platform::sim
