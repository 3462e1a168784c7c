// The command bridge's round trip for get_now_playing: dispatch, the engine hop over the
// channel with a reply channel, the wait on the blocking pool and the JSON answer, with
// an engine thread that answers 50 sessions at once. The mixer polls this every second.

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "app/commands/dispatcher.hpp"
#include "control/protocol.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/page_commands.hpp"

namespace {

using namespace tunedock;

// Value-initialised records: the answer carries every key of each session.
std::vector<engine::NowPlayingSession> sessions(int n) {
  return std::vector<engine::NowPlayingSession>(static_cast<std::size_t>(n),
                                                engine::NowPlayingSession{});
}

void BM_GetNowPlayingRoundTrip(benchmark::State& state) {
  shell::HeadlessShell sh;
  app::Mixer mixer;
  app::App app{sh, mixer, std::make_shared<app::AppState>()};
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  app.state->engine = tx;
  const auto list = sessions(static_cast<int>(state.range(0)));
  std::thread engine([rx = std::move(rx), &list]() mutable {
    while (auto m = rx.receive_blocking()) {
      if (auto* r = std::get_if<engine::msg::ListSessions>(&*m)) r->reply.post(list);
      if (std::holds_alternative<engine::msg::Dismiss>(*m)) return;  // the bench's stop signal
    }
  });
  app::BlockingPool pool(4);
  app::CommandEnv env{app, pool, nullptr, {}};
  const velmora::json::Node no_args = *velmora::json::parse("{}");
  const auto* get_now_playing = shell::find_page_command("get_now_playing");

  std::size_t bytes = 0;
  for (auto _ : state) {
    std::promise<app::CommandAnswer> p;
    auto f = p.get_future();
    app::handle_invocation(env, app::Invocation{{.window = "mixer",
                                                 .command = "get_now_playing",
                                                 .declared = get_now_playing,
                                                 .args = no_args,
                                                 .answer = [&p](bool ok, std::string body) {
                                                   p.set_value({ok, std::move(body)});
                                                 }}});
    auto a = f.get();
    if (!a.ok) state.SkipWithError(a.body.c_str());
    bytes += a.body.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes) / state.iterations();
  app.state->send_to_engine(engine::msg::Dismiss{});
  engine.join();
}
BENCHMARK(BM_GetNowPlayingRoundTrip)->Arg(50)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A control line with many keys, as one client sent to hold every other client up: the
// request's reading must stay linear in its keys.
void BM_ControlLineWithManyKeys(benchmark::State& state) {
  std::string line = R"({"id":1,"op":"ping")";
  for (int k = 0; k < state.range(0); ++k) line += ",\"k" + std::to_string(k) + "\":0";
  line += "}";
  for (auto _ : state) {
    auto parsed = control::parse_request_line(line);
    if (!parsed.ok) state.SkipWithError(parsed.refusal.c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ControlLineWithManyKeys)
    ->Arg(10000)
    ->Arg(80000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
