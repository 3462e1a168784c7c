// The keyboard hook's callback: every key event of the desktop waits for it, so it only
// decides and hands off. Goal: well under 1 us median per event.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "fakes/engine_fakes.hpp"
#include "keyhook/key_hook.hpp"

namespace {

using namespace tunedock;

// No modifier is ever held.
using NoModifiers = fakes::FakeKeyboard;

// An engine that keeps up, so the queue stays short as it would in the program.
struct DrainingEngine {
  engine::EngineReceiver rx;
  std::thread t;
  explicit DrainingEngine(engine::EngineReceiver r) : rx(std::move(r)) {
    t = std::thread([this] {
      while (rx.receive_blocking()) {
      }
    });
  }
  ~DrainingEngine() { t.join(); }
};

struct Rig {
  NoModifiers kb;
  std::shared_ptr<settings::HookFlags> flags = std::make_shared<settings::HookFlags>();
  // Declared before the hook: the hook goes first, and with it the last sending end,
  // which lets the engine's thread end.
  std::optional<DrainingEngine> engine;
  keyhook::KeyHook hook{kb};
  explicit Rig(bool enabled) {
    flags->enabled = enabled;
    auto [tx, rx] = velmora::channel<engine::EngineMessage>();
    hook.set_link(keyhook::HookLink{std::move(tx), flags});
    engine.emplace(std::move(rx));
  }
};

// A key the hook does not handle: the commonest event by far.
void BM_OtherKeyPasses(benchmark::State& state) {
  Rig rig(true);
  const platform::KeyEvent ev{0x41, true, 0};
  for (auto _ : state) benchmark::DoNotOptimize(rig.hook.on_key_event(ev));
}
BENCHMARK(BM_OtherKeyPasses);

// Next with the flags off: the press is decided and passed on.
void BM_MediaKeyPassesWithFlagsOff(benchmark::State& state) {
  Rig rig(false);
  bool down = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.hook.on_key_event({0xB0, down, 0}));
    down = !down;
  }
}
BENCHMARK(BM_MediaKeyPassesWithFlagsOff);

// Next taken over: decision plus one push onto the engine channel per event.
void BM_MediaKeyTakenOverAndHandedOff(benchmark::State& state) {
  Rig rig(true);
  bool down = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.hook.on_key_event({0xB0, down, 0}));
    down = !down;
  }
}
BENCHMARK(BM_MediaKeyTakenOverAndHandedOff);

// The program's own injected key: recognised by its marker and passed.
void BM_InjectedKeyPasses(benchmark::State& state) {
  Rig rig(true);
  const platform::KeyEvent ev{0xB0, true, platform::INJECTED_KEY_MARKER};
  for (auto _ : state) benchmark::DoNotOptimize(rig.hook.on_key_event(ev));
}
BENCHMARK(BM_InjectedKeyPasses);

}  // namespace

BENCHMARK_MAIN();
