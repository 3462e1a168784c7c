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

namespace {

using namespace tunedock::browser_tabs;

std::string report(int tabs, int title_variant) {
  nlohmann::json list = nlohmann::json::array();
  for (int k = 0; k < tabs; ++k) {
    list.push_back({{"tabId", 1000 + k},
                    {"url", "https://music.example/watch?v=" + std::to_string(k)},
                    {"title", "A fairly ordinary song title " + std::to_string(k + title_variant)},
                    {"artist", "Some Band"},
                    {"artworkUrl", "https://img.example/art/" + std::to_string(k) + ".jpg"},
                    {"playing", k == 0},
                    {"positionMs", 123456},
                    {"durationMs", 240000},
                    {"playbackRate", 1.0},
                    {"updatedAt", 1765700000000},
                    {"lastPlayedAt", 1765699990000},
                    {"canSeek", true},
                    {"canNext", true},
                    {"canPrev", k % 2 == 0}});
  }
  return nlohmann::json{
      {"v", 1}, {"type", "media.tabs"}, {"payload", {{"browser", "Chrome"}, {"tabs", list}}}}
      .dump();
}

// The same report again and again: the usual case, nothing to log.
void BM_ReadAndApplyTabsReport50(benchmark::State& st) {
  TabsState state;
  auto conn = register_connection(state, std::make_shared<Outbox>());
  const std::string text = report(50, 0);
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
  nlohmann::json first = nlohmann::json::parse(report(n, 0));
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
  handle_frame(state, conn, *read_frame(report(50, 0)));
  for (auto _ : st) benchmark::DoNotOptimize(tab_targets(state));
}
BENCHMARK(BM_TabTargets50);

}  // namespace

BENCHMARK_MAIN();
