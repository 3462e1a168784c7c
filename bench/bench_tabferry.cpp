// The bridge's relay, end to end: frames written to the built tabferry's standard input
// go through its media link to a loopback WebSocket endpoint, which (for the round trip)
// sends them straight back, to come out on standard output.
//
//   BM_OneWay/200, /65536      messages per second, stdin -> media endpoint
//   BM_RoundTrip/200, /65536   one message there and back per iteration
//   BM_OneWayMillion           1,000,000 small messages; the bridge's resident memory
//                              before and after (rss_before_kb, rss_after_kb)
//   BM_ReadHead/0, /1, /2      routing's reading of one text's head, in this process: the
//                              200-byte and 64 KiB messages above, a report of 50 tabs
//   BM_ReadFrame/200, /65536   one message cut from standard input (from memory), its
//                              head read with its UTF-8 check, in this process
//
// The bridge under test is the built tabferry, or TABFERRY_BENCH_BIN started through
// TABFERRY_BENCH_LAUNCHER when that is set (bench/relay_wine.sh: tabferry.exe under Wine).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framing.hpp"
#include "routing.hpp"
#include "support/piped_child.hpp"
#include "support/ws_endpoint.hpp"

extern char** environ;

namespace {

// The media endpoint: counts every text and, when asked, echoes it back.
using Endpoint = bench::WsEndpoint;

// The built bridge with its standard input and output on pipes.
class Bridge {
 public:
  explicit Bridge(const std::string& media_url) {
    std::vector<std::string> env_s = {"MEDIA_WS=" + media_url, "APP_WS=ws://127.0.0.1:1",
                                      "TRELVO_WS=ws://127.0.0.1:1", "BRIDGE_BROWSER=Bench"};
    // A launcher (Wine) needs the rest of the environment: its prefix, its display.
    for (char** e = environ; *e; ++e) {
      const std::string_view kv = *e;
      const auto name = kv.substr(0, kv.find('='));
      if (name != "MEDIA_WS" && name != "APP_WS" && name != "TRELVO_WS" &&
          name != "BRIDGE_BROWSER" && name != "SIDE_CAR_DEBUG_WS")
        env_s.emplace_back(kv);
    }
    std::vector<std::string> args;
    if (const char* launcher = std::getenv("TABFERRY_BENCH_LAUNCHER"); launcher && *launcher)
      args.emplace_back(launcher);
    const char* bin = std::getenv("TABFERRY_BENCH_BIN");
    args.emplace_back(bin && *bin ? bin : TABFERRY_BIN);
    auto child =
        bench::spawn_piped(std::move(args), std::move(env_s), "/tmp/bench_tabferry_XXXXXX");
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    dir_ = std::move(child.dir);
  }
  ~Bridge() {
    ::close(in_);
    int st = 0;
    // Keep reading so a draining writer is never stuck on a full pipe.
    char buf[65536];
    while (::read(out_, buf, sizeof buf) > 0) {
    }
    ::waitpid(pid_, &st, 0);
    ::close(out_);
    std::filesystem::remove_all(dir_);
  }
  void write_all(const std::string& bytes) { bench::write_all(in_, bytes, "write to bridge"); }
  std::string read_frame() {
    if (!reader_)
      reader_ = std::make_unique<tabferry::FrameReader>(
          [this](char* b, std::size_t n, std::string&) -> long {
            return static_cast<long>(::read(out_, b, n));
          });
    auto r = reader_->next();
    if (auto* s = std::get_if<std::string>(&r)) return *s;
    throw std::runtime_error("bridge output ended");
  }
  long rss_kb() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::unique_ptr<tabferry::FrameReader> reader_;
  std::string dir_;
};

std::string message(std::size_t size) {
  std::string head = R"({"type":"media.bench","payload":")";
  std::string tail = R"("})";
  return head +
         std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') +
         tail;
}

struct Rig {
  Endpoint ep;
  std::unique_ptr<Bridge> bridge;
  Rig() {
    ::signal(SIGPIPE, SIG_IGN);
    bridge = std::make_unique<Bridge>(ep.url());
    // The media link's presence is the first frame: the link is relaying.
    bridge->read_frame();
  }
  // The bridge drops media messages when the link's inbox (256) is full, so the writer
  // keeps at most kWindow messages in flight instead of flooding it.
  static constexpr std::uint64_t kWindow = 128;
  void wait_in_flight_below(std::uint64_t base, std::uint64_t sent, std::uint64_t window) {
    while (sent - (ep.received.load() - base) >= window) std::this_thread::yield();
  }
  // False when messages went missing (dropped by a full inbox).
  bool wait_received(std::uint64_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ep.received.load() < n)
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  }
};

// A `media.tabs` report of 50 tabs with an id, accented titles and escapes.
std::string tabs_report() {
  std::string s =
      R"({"v":1,"id":"media-12","type":"media.tabs","payload":{"browser":"Chrome","tabs":[)";
  for (int k = 0; k < 50; ++k) {
    const std::string n = std::to_string(k);
    s += (k ? "," : "") + std::string(R"({"tabId":)") + std::to_string(1000 + k) +
         R"(,"url":"https:\/\/music.example\/watch?v=)" + n + R"(","title":"Caf\u00e9 song \")" +
         n + "\\\" caf\xC3\xA9" +
         R"(","playing":false,"positionMs":123456,"playbackRate":1.0,"updatedAt":1765700000000,)"
         R"("canSeek":true,"artwork":null})";
  }
  return s + "]}}";
}

void BM_ReadHead(benchmark::State& state) {
  const std::string texts[] = {message(200), message(65536), tabs_report()};
  const std::string& text = texts[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(tabferry::read_head(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadHead)->DenseRange(0, 2);

// Standard input's side of one message, in this process: the frame cut from the input
// (fed from memory in 64 KiB reads), and the head read for routing with its UTF-8 check.
void BM_ReadFrame(benchmark::State& state) {
  const std::string frame =
      tabferry::encode_frame(message(static_cast<std::size_t>(state.range(0))));
  std::size_t at = 0;
  tabferry::FrameReader reader([&](char* buf, std::size_t n, std::string&) -> long {
    std::size_t done = 0;
    while (done < n) {
      const std::size_t k = std::min(n - done, frame.size() - at);
      std::memcpy(buf + done, frame.data() + at, k);
      done += k;
      at = (at + k) % frame.size();
    }
    return static_cast<long>(n);
  });
  for (auto _ : state) {
    auto r = reader.next_unchecked();
    benchmark::DoNotOptimize(tabferry::scan_unchecked_head(std::get<std::string>(r)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReadFrame)->Arg(200)->Arg(65536);

void BM_OneWay(benchmark::State& state) {
  Rig rig;
  const auto frame = tabferry::encode_frame(message(static_cast<std::size_t>(state.range(0))));
  const std::uint64_t base = rig.ep.received.load();
  std::uint64_t sent = 0;
  for (auto _ : state) {
    rig.wait_in_flight_below(base, sent, Rig::kWindow);
    rig.bridge->write_all(frame);
    ++sent;
  }
  if (!rig.wait_received(base + sent)) state.SkipWithError("messages were dropped");
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  state.SetBytesProcessed(static_cast<std::int64_t>(sent * frame.size()));
}
BENCHMARK(BM_OneWay)->Arg(200)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoundTrip(benchmark::State& state) {
  Rig rig;
  rig.ep.echo = true;
  const auto frame = tabferry::encode_frame(message(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    rig.bridge->write_all(frame);
    benchmark::DoNotOptimize(rig.bridge->read_frame());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip)
    ->Arg(200)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("median", [](const std::vector<double>& v) {
      auto s = v;
      std::sort(s.begin(), s.end());
      return s[s.size() / 2];
    });

void BM_OneWayMillion(benchmark::State& state) {
  Rig rig;
  const auto frame = tabferry::encode_frame(message(200));
  // Batches of frames per write keep the writing side cheap.
  constexpr std::uint64_t kBatch = 64;
  std::string batch;
  for (std::uint64_t i = 0; i < kBatch; ++i) batch += frame;
  for (auto _ : state) {
    const std::uint64_t base = rig.ep.received.load();
    std::uint64_t sent = 0;
    while (sent < 1'000'000) {
      rig.wait_in_flight_below(base, sent, Rig::kWindow);
      rig.bridge->write_all(batch);
      sent += kBatch;
      if (sent == 10 * kBatch * 16)
        state.counters["rss_before_kb"] = static_cast<double>(rig.bridge->rss_kb());
    }
    if (!rig.wait_received(base + sent)) state.SkipWithError("messages were dropped");
    state.counters["rss_after_kb"] = static_cast<double>(rig.bridge->rss_kb());
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  }
}
BENCHMARK(BM_OneWayMillion)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
