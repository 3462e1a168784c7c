// Reading and applying one `media.tabs` report of 50 tabs, as a connection thread does
// while it holds the tab link's lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "browser_tabs/frame.hpp"
#include "browser_tabs/tab_requests.hpp"
#include "browser_tabs/tabs_state.hpp"
#include "support/tab_report.hpp"

namespace {

using namespace tunedock::browser_tabs;

// The same report again and again: the usual case, nothing to log.
void BM_ReadAndApplyTabsReport50(benchmark::State& st) {
  TabsState state;
  auto conn = register_connection(state, std::make_shared<Outbox>());
  const std::string text = bench::tab_report(50, 0);
  for (auto _ : st) {
    auto frame = read_frame(text);
    handle_frame(state, conn, *frame);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_ReadAndApplyTabsReport50);

// A second report of many tabs, each corrected against the first by id (every tab
// claims to play from 0 with no length yet), in reverse order.
void BM_SecondLargeReport(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  nlohmann::json first = nlohmann::json::parse(bench::tab_report(n, 0));
  nlohmann::json second = first;
  auto& tabs = second["payload"]["tabs"];
  std::reverse(tabs.begin(), tabs.end());
  for (auto& t : tabs) {
    t["positionMs"] = 0;
    t.erase("durationMs");
  }
  const std::string one = first.dump(), two = second.dump();
  TabsState state;
  auto conn = register_connection(state, std::make_shared<Outbox>());
  for (auto _ : st) {
    st.PauseTiming();
    handle_frame(state, conn, *read_frame(one));
    auto frame = read_frame(two);
    st.ResumeTiming();
    handle_frame(state, conn, *frame);
  }
}
BENCHMARK(BM_SecondLargeReport)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The engine's side: the snapshot of 50 tabs with their ids.
void BM_TabTargets50(benchmark::State& st) {
  TabsState state;
  auto conn = register_connection(state, std::make_shared<Outbox>());
  handle_frame(state, conn, *read_frame(bench::tab_report(50, 0)));
  for (auto _ : st) benchmark::DoNotOptimize(tab_targets(state));
}
BENCHMARK(BM_TabTargets50);

}  // namespace

BENCHMARK_MAIN();
