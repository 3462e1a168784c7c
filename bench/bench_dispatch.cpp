// The command bridge's round trip for get_now_playing: dispatch, the engine hop over the
// channel with a reply channel, the wait on the blocking pool and the JSON answer, with
// an engine thread that answers 50 sessions at once. The mixer polls this every second.

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "app/dispatcher.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

using namespace tunedock;

// Value-initialised records: the answer carries every key of each session.
std::vector<NowPlayingSession> sessions(int n) {
  return std::vector<NowPlayingSession>(static_cast<std::size_t>(n), NowPlayingSession{});
}

void BM_GetNowPlayingRoundTrip(benchmark::State& state) {
  shell::HeadlessShell sh;
  Mixer mixer;
  App app{sh, mixer, std::make_shared<AppState>()};
  auto [tx, rx] = velmora::channel<EngineMessage>();
  app.state->engine = tx;
  const auto list = sessions(static_cast<int>(state.range(0)));
  std::thread engine([rx = std::move(rx), &list]() mutable {
    while (auto m = rx.receive()) {
      if (auto* r = std::get_if<msg::ListSessions>(&*m)) r->reply.send(list);
      if (std::holds_alternative<msg::Dismiss>(*m)) return;  // the bench's stop signal
    }
  });
  BlockingPool pool(4);
  CommandEnv env{app, pool, nullptr, {}};
  const velmora::json::Node no_args = *velmora::json::parse("{}");

  std::size_t bytes = 0;
  for (auto _ : state) {
    std::promise<CommandAnswer> p;
    auto f = p.get_future();
    handle_invocation(env, Invocation{"get_now_playing", no_args, "mixer",
                                      [&p](CommandAnswer a) { p.set_value(std::move(a)); }});
    auto a = f.get();
    if (!a.ok) state.SkipWithError(a.body.c_str());
    bytes += a.body.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes) / state.iterations();
  app.state->send_to_engine(msg::Dismiss{});
  engine.join();
}
BENCHMARK(BM_GetNowPlayingRoundTrip)->Arg(50)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
