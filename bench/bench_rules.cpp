// A tap's rule lookup with the most rules the settings keep: the first match of the
// target's id among kMaxRules rules, none of which matches (the worst case), as the
// engine does it at every Next or Previous key.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/rules.hpp"
#include "settings/settings.hpp"

namespace tunedock {
namespace {

settings::Settings many_rules() {
  settings::Settings s;
  s.rules.clear();
  for (std::size_t k = 0; k < settings::kMaxRules; ++k)
    s.rules.push_back({"  Vendor.Ärger-Player" + std::to_string(k) + " ", settings::RuleMode::Seek,
                       std::nullopt, std::nullopt});
  return s;
}

void BM_TapRuleLookup(benchmark::State& state) {
  const settings::SharedSettings shared(many_rules());
  const std::string id = "C:\\Program Files\\Some Player\\someplayer.exe";
  for (auto _ : state) {
    auto rule = engine::rule_for(*shared.snapshot(), id);
    benchmark::DoNotOptimize(rule);
  }
}
BENCHMARK(BM_TapRuleLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tunedock

BENCHMARK_MAIN();
