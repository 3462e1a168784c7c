// The decision path of one Next/Previous press: list the targets from the sessions and
// tabs, rebuild the play history, choose the target, look up its rule and work out the
// seek. Arguments: number of system sessions, number of tabs.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/rules.hpp"
#include "engine/seek_math.hpp"
#include "engine/targets.hpp"
#include "fakes/samples.hpp"

namespace tunedock {
namespace {

using namespace std::chrono_literals;

// Every session gets the same last_updated, a fixed distance before now_file_time, so none of them
// is newer than the others.
platform::SessionList make_sessions(int n) {
  platform::SessionList list;
  list.now_file_time = 133'000'000'000'000'000ULL;
  for (int i = 0; i < n; ++i) {
    // A mix of packaged ids and executables; one of them is a browser with tabs.
    auto s = fakes::sample_session(i, fakes::sample_app_id(i, "MSEdge"));
    s.last_updated = static_cast<std::int64_t>(list.now_file_time) - 10'000'000;
    list.sessions.emplace_back(std::move(s));
  }
  // The current app id is the same "MSEdge" name that is handed to sample_app_id.
  list.current_app_id = "MSEdge";
  return list;
}

std::vector<engine::TabTarget> make_tabs(int n) {
  std::vector<engine::TabTarget> tabs;
  for (int i = 0; i < n; ++i) {
    auto t = fakes::sample_tab(i, "msedge");
    t.tab.tab_id = i;
    t.tab.artist = "Channel";
    t.tab.position_ms = 10'000;
    t.tab.updated_at = 1'700'000'000'000;
    t.tab.can_seek = true;
    tabs.push_back(std::move(t));
  }
  // The tabs are handed over sorted by id, as make_tabs in bench_lists does.
  std::sort(tabs.begin(), tabs.end(), [](auto& a, auto& b) { return a.id < b.id; });
  return tabs;
}

settings::Settings make_settings() {
  settings::Settings s;
  // The third rule's id is written with spaces around it, so the lookup runs against a padded
  // entry as well as plain ones.
  s.rules = {{"Spotify", settings::RuleMode::Track, std::nullopt, std::nullopt},
             {"podcast", settings::RuleMode::Seek, 10, 45},
             {"  Vendor.App13 ", settings::RuleMode::Seek, 5, 5}};
  return s;
}

void BM_KeyDecision(benchmark::State& state) {
  const auto sessions = make_sessions(static_cast<int>(state.range(0)));
  const auto tabs = make_tabs(static_cast<int>(state.range(1)));
  const settings::LiveSettings settings(make_settings());
  // history, pin and last_seek live outside the loop, so each press sees the state the previous
  // press left behind. last_seek is never assigned, so seek_base always gets an empty value.
  engine::PlayHistoryMap history;
  engine::Pin pin;
  std::unordered_map<std::string, bool> dismissed{{"player4.exe", true}};
  std::optional<engine::LastSeek> last_seek;
  engine::Instant now = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The clock moves 100 ms per press, so rebuild_history and apply_pin_expiry see time passing
    // between presses.
    now += 100ms;
    engine::MediaSnapshot snap;
    snap.sessions = engine::read_system_sessions(sessions, nullptr);
    snap.tabs = tabs;
    snap.now_unix_ms = 1'700'000'005'000;
    auto targets = engine::list_targets(snap);
    const auto seen = engine::seen_of(targets);
    history = engine::rebuild_history(history, seen, now);
    engine::apply_pin_expiry(pin, seen, now);
    // Dismissals are dropped after the history is rebuilt, so a dismissed target still counts as
    // seen.
    engine::drop_dismissed(targets, dismissed);
    auto idx = engine::current_target(targets, history, pin.pinned);
    // When current_target finds no target, the choice falls back to the one that played last.
    if (!idx)
      idx = engine::most_recent_target(targets, engine::recent_sessions(snap), history, now);
    const engine::MediaTarget& t = targets[*idx];
    const engine::RuleSeconds rule = engine::rule_for(settings, t.id);
    const auto base = engine::seek_base(t, last_seek, now);
    // Without a base, the seek is worked out from position 0.
    const auto pos =
        engine::relative_position(base.value_or(0), false, rule.forward, t.duration_ms);
    auto summary = engine::relative_seek_summary(false, rule.forward, pos);
    benchmark::DoNotOptimize(summary);
  }
  // N is sessions plus tabs, for example 50 + 20 = 70 for the first pair of arguments.
  state.SetComplexityN(state.range(0) + state.range(1));
}
BENCHMARK(BM_KeyDecision)
    ->Args({50, 20})
    ->Args({100, 40})
    ->Args({200, 80})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Complexity();

// Only the choice when nothing is playing: the fallback to the target that played last.
void BM_MostRecentTarget(benchmark::State& state) {
  const auto sessions = make_sessions(static_cast<int>(state.range(0)));
  const auto tabs = make_tabs(static_cast<int>(state.range(1)));
  engine::MediaSnapshot snap;
  snap.sessions = engine::read_system_sessions(sessions, nullptr);
  snap.tabs = tabs;
  const auto targets = engine::list_targets(snap);
  const auto recent = engine::recent_sessions(snap);
  const engine::Instant now = std::chrono::steady_clock::now();
  // The history is built once, at `now`. The loop then asks 1 s later, so only most_recent_target
  // is timed.
  const auto history = engine::rebuild_history({}, engine::seen_of(targets), now);
  for (auto _ : state) {
    auto idx = engine::most_recent_target(targets, recent, history, now + 1s);
    benchmark::DoNotOptimize(idx);
  }
}
BENCHMARK(BM_MostRecentTarget)->Args({50, 20});

}  // namespace
}  // namespace tunedock

BENCHMARK_MAIN();
