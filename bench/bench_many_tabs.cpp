// `get_now_playing` with a tab report far beyond any browser's (229,822 tabs) and with
// 20,000 tabs, as the program serves it: the report applied by the tab link, the list
// built by the engine thread, the answer written on the command pool's threads. Besides
// the time of one call it reports the answer's size, the peak resident memory, and the
// resident memory once a report of no tabs has replaced the large one.

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "browser_tabs/link_tabs.hpp"
#include "browser_tabs/tabs_state.hpp"
#include "engine/engine.hpp"
#include "fakes/engine_fakes.hpp"
#include "velmora/json_write.hpp"
#include "velmora/time.hpp"

namespace tunedock {
namespace {

using platform::Pending;

// The resident memory now and at its peak, in MiB (Linux).
double status_mib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

// Tabs in the short array form, each last played a moment ago, so that every one is a
// card of the list: a report of 229,822 of them stays under the link's 16 MiB.
std::string report(int tabs) {
  const auto now = std::to_string(velmora::unix_now_ms());
  const auto before = std::to_string(velmora::unix_now_ms() - 10000);
  std::string text = R"({"v":1,"type":"media.tabs","payload":{"browser":"chrome","tabs":[)";
  for (int k = 0; k < tabs; ++k) {
    const auto n = std::to_string(k);
    if (k) text += ',';
    text += "[" + n + R"(,"https://v.example/)" + n + R"(","Video )" + n + R"(","A",null,)" +
            (k % 50 == 0 ? "true" : "false") + ",1000,240000,1.0," + now + "," + before +
            ",true,true,false]";
  }
  return text + "]}}";
}

// The tab link's state, the engine thread and the command pool, as the program has them.
struct Program {
  Program() {
    auto [tx, rx] = velmora::channel<engine::EngineMessage>();
    engine = tx;
    auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
    thread = std::thread(
        engine::engine_thread_main, std::move(ready_tx), engine::UiSink{}, std::move(rx),
        std::make_shared<browser_tabs::LinkTabs>(tabs),
        std::make_shared<settings::SharedSettings>(),
        [] {
          return Pending<std::shared_ptr<platform::MediaSessions>>::ready(
              std::make_shared<fakes::FakeSessions>());
        },
        desktop, desktop.get(), engine::AudioPorts{}, nullptr);
    ready_rx.receive_blocking();
    conn = browser_tabs::register_connection(*tabs, std::make_shared<browser_tabs::Outbox>());
  }
  ~Program() {
    pool.join();
    engine = engine::EngineSender();
    thread.join();
  }
  void apply(const std::string& text) {
    browser_tabs::handle_frame(*tabs, conn, *browser_tabs::read_frame(text));
  }
  // One get_now_playing as the command runs it: a job on the pool; the answer's size.
  std::size_t now_playing() {
    std::promise<std::size_t> size;
    boost::asio::post(pool, [&] {
      auto [tx, rx] = velmora::oneshot<std::vector<engine::NowPlayingSession>>();
      engine.post(engine::msg::ListSessions{std::move(tx)});
      auto list = rx.receive_blocking();
      // As the command writes its answer.
      nlohmann::ordered_json arr = nlohmann::ordered_json::array();
      for (const auto& s : list.value_or(std::vector<engine::NowPlayingSession>{}))
        arr.push_back(engine::to_json(s));
      size.set_value(velmora::json::compact(arr).size());
    });
    return size.get_future().get();
  }

  std::shared_ptr<browser_tabs::TabsState> tabs = std::make_shared<browser_tabs::TabsState>();
  std::shared_ptr<fakes::FakeDesktop> desktop = std::make_shared<fakes::FakeDesktop>();
  std::uint64_t conn = 0;
  engine::EngineSender engine;
  std::thread thread;
  boost::asio::thread_pool pool{8};  // the command pool's engine lane
};

void BM_NowPlayingWithManyTabs(benchmark::State& st) {
  const double baseline = status_mib("VmRSS");
  Program p;
  {
    const std::string text = report(static_cast<int>(st.range(0)));
    st.counters["report_MB"] = static_cast<double>(text.size()) / 1e6;
    p.apply(text);
  }
  std::size_t answer = 0;
  for (auto _ : st) answer = p.now_playing();
  // Not timed: after the loop.
  const double before_gone = status_mib("VmRSS");
  p.apply(report(0));
  p.now_playing();
  st.counters["answer_MB"] = static_cast<double>(answer) / 1e6;
  st.counters["baseline_MiB"] = baseline;
  st.counters["rss_with_tabs_MiB"] = before_gone;
  st.counters["peak_MiB"] = status_mib("VmHWM");
  st.counters["rss_tabs_gone_MiB"] = status_mib("VmRSS");
}
BENCHMARK(BM_NowPlayingWithManyTabs)
    ->Arg(20000)
    ->Arg(229822)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tunedock

BENCHMARK_MAIN();
