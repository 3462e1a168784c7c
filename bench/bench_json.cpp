#include <benchmark/benchmark.h>

#include "velmora/json_reader.hpp"

namespace {

const char* kFrame =
    R"({"v":1,"type":"media.tabs","id":"media-12","payload":{"tabs":[{"tabId":17,"title":"A song",)"
    R"("playing":true,"positionMs":123456,"durationMs":240000,"rate":1.0,"canSeek":true}]}})";

void BM_StrictParseFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto n = velmora::json::parse(kFrame);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_StrictParseFrame);

}  // namespace

BENCHMARK_MAIN();
