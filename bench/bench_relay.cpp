// The relay as the browser drives it, side by side with a Node native-messaging host
// (bench/relay_host, the ws package) that does the same routing: native-messaging frames
// on the host's standard input, three loopback WebSocket endpoints ("app", "trelvo" and
// "media"), the endpoint's answers coming out on standard output.
//
//   BM_Relay/host:0|1/size:200|65536   host 0 is tabferry, 1 is the Node host
//     msgs_per_s, cpu_us_per_msg   N "media." messages, at most 128 on the way
//     lost_windowed                messages lost in that run (must be 0)
//     lost_blast_pct               a burst written as fast as the pipe takes it
//     blast_in_per_s, blast_out_per_s  the burst's rate into the host's pipe, and the rate
//                                  at which the endpoint received what came through
//     rtt_p50_us, rtt_p99_us       one message there and back (the endpoint echoes)
//     peak_rss_kb                  the host's peak resident memory over the whole run
//   BM_Idle/host:0|1               idle_cpu_pct with the three links connected
//   BM_Floor/size:200|65536        the driver's own limits, without a relay:
//     ws_msgs_per_s, ws_rtt_p50_us   a WebSocket client in the driver talking to the
//                                    endpoint directly (same window, same echo)
//     pipe_rtt_p50_us                a frame through a process that only copies its
//                                    standard input to its standard output (cat)
//     floor_rtt_p50_us               the two hops together: what a relay cannot go below
//
// The Node host needs `npm ci` in bench/relay_host (scripts/bench.sh runs it).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framing.hpp"
#include "support/piped_child.hpp"
#include "support/ws_endpoint.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// One endpoint ("app", "trelvo" or "media"): the texts after each connection's presence
// count, an echoed one once its echo is written.
class Endpoint : public bench::WsEndpoint {
 public:
  Endpoint()
      : WsEndpoint({.skip_presence = true,
                    .count_after_echo = true,
                    .read_message_max = 64 * 1024 * 1024}) {}
};

struct Endpoints {
  Endpoint app, trelvo, media;
  bool all_connected() const {
    return app.connected > 0 && trelvo.connected > 0 && media.connected > 0;
  }
};

// The host with its standard streams on pipes; a thread counts the frames it writes.
class Host {
 public:
  Host(int kind, const Endpoints& eps) {
    std::vector<std::string> env_s = {"MEDIA_WS=" + eps.media.url(), "APP_WS=" + eps.app.url(),
                                      "TRELVO_WS=" + eps.trelvo.url(), "BRIDGE_BROWSER=Bench",
                                      "PATH=/usr/bin:/bin"};
    std::vector<std::string> args;
    if (kind == 0) {
      // RELAY_TABFERRY names another build of the bridge, to compare two versions.
      const char* other = std::getenv("RELAY_TABFERRY");
      args = {other && *other ? other : TABFERRY_BIN};
    } else if (kind == 1) {
      args = {"/usr/bin/node", std::string(RELAY_HOST_DIR) + "/host.js"};
    } else {
      args = {"/bin/cat"};
    }
    auto child = bench::spawn_piped(std::move(args), std::move(env_s), "/tmp/bench_relay_XXXXXX");
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    dir_ = std::move(child.dir);
    reader_ = std::thread([this] { read_frames(); });
  }
  ~Host() {
    ::close(in_);
    reader_.join();
    int st = 0;
    ::waitpid(pid_, &st, 0);
    ::close(out_);
    std::filesystem::remove_all(dir_);
  }
  void write_all(const std::string& bytes) { bench::write_all(in_, bytes, "write to host"); }
  // CPU time of every thread of the host so far.
  double cpu_seconds() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    auto p = s.rfind(')');
    std::vector<std::string> fields;
    std::string cur;
    for (std::size_t i = p + 2; i < s.size(); ++i) {
      if (s[i] == ' ') {
        fields.push_back(cur);
        cur.clear();
      } else {
        cur += s[i];
      }
    }
    // utime and stime are the 14th and 15th fields of the whole line.
    const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  // The same to the nanosecond, from the scheduler's account of the living threads.
  double cpu_seconds_precise() const {
    double ns = 0;
    std::error_code ec;
    for (const auto& t :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
      std::ifstream f(t.path() / "schedstat");
      double run = 0;
      if (f >> run) ns += run;
    }
    return ns / 1e9;
  }
  long status_kb(const char* key) const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
  }
  std::atomic<std::uint64_t> frames_out{0};

 private:
  void read_frames() {
    tabferry::FrameReader frames([this](char* b, std::size_t n, std::string&) -> long {
      return static_cast<long>(::read(out_, b, n));
    });
    while (std::holds_alternative<std::string>(frames.next()))
      frames_out.fetch_add(1, std::memory_order_release);
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string dir_;
  std::thread reader_;
};

std::string message(std::size_t size, std::uint64_t seq) {
  std::string head = R"({"type":"media.bench","seq":)" + std::to_string(seq) + R"(,"payload":")";
  std::string tail = R"("})";
  return head +
         std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') +
         tail;
}

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

// Waits until `counter` has stopped moving for `quiet`; `moved` is when it last moved.
std::uint64_t settle(const std::atomic<std::uint64_t>& counter, std::chrono::milliseconds quiet,
                     Clock::time_point* moved = nullptr) {
  std::uint64_t last = counter.load();
  auto since = Clock::now();
  while (Clock::now() - since < quiet) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto now = counter.load();
    if (now != last) {
      last = now;
      since = Clock::now();
    }
  }
  if (moved) *moved = since;
  return last;
}

bool node_host_ready() {
  return std::filesystem::exists(std::string(RELAY_HOST_DIR) + "/node_modules/ws");
}

// Whether the host of this kind can run; a run that cannot is marked skipped.
bool host_can_run(benchmark::State& state, int kind) {
  if (kind != 1 || node_host_ready()) return true;
  state.SkipWithError("the Node host needs `npm ci` in bench/relay_host");
  return false;
}

// Waits for the host's three links; a run whose links do not come is marked skipped.
bool links_connected(benchmark::State& state, Endpoints& eps, Host& host) {
  if (wait_for([&] { return eps.all_connected() && host.frames_out >= 3; },
               std::chrono::seconds(10)))
    return true;
  state.SkipWithError("the host did not connect its three links");
  return false;
}

// Round trips through the host's standard input and output, one frame on the way at a
// time, in microseconds, sorted.
std::vector<double> pipe_round_trips(Host& host, const std::vector<std::string>& frames,
                                     int samples) {
  std::vector<double> rtt;
  rtt.reserve(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const std::uint64_t before = host.frames_out.load(std::memory_order_acquire);
    const auto s0 = Clock::now();
    host.write_all(frames[static_cast<std::size_t>(i) % frames.size()]);
    while (host.frames_out.load(std::memory_order_acquire) == before) {
    }
    rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s0).count());
  }
  std::sort(rtt.begin(), rtt.end());
  return rtt;
}

void BM_Relay(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1));
  if (!host_can_run(state, kind)) return;
  ::signal(SIGPIPE, SIG_IGN);
  for (auto _ : state) {
    Endpoints eps;
    Host host(kind, eps);
    if (!links_connected(state, eps, host)) return;
    const std::uint64_t n = size <= 1024 ? 200'000 : 5'000;
    constexpr std::uint64_t kWindow = 128;

    // Throughput and CPU, at most kWindow messages on the way.
    std::vector<std::string> frames;
    for (std::uint64_t i = 0; i < 64; ++i)
      frames.push_back(tabferry::encode_frame(message(size, i)));
    auto& got = eps.media.received;
    const double cpu0 = host.cpu_seconds();
    const auto t0 = Clock::now();
    for (std::uint64_t sent = 0; sent < n;) {
      while (sent - got.load(std::memory_order_acquire) >= kWindow) {
      }
      // Up to the window in one write, as a browser's pipe delivers a burst.
      std::string batch;
      const std::uint64_t room = std::min<std::uint64_t>(kWindow - (sent - got.load()), n - sent);
      for (std::uint64_t k = 0; k < room; ++k) batch += frames[(sent + k) % frames.size()];
      host.write_all(batch);
      sent += room;
    }
    const bool all = wait_for([&] { return got.load() >= n; }, std::chrono::seconds(10));
    const auto t1 = Clock::now();
    const double cpu1 = host.cpu_seconds();
    const double secs = std::chrono::duration<double>(t1 - t0).count();
    state.counters["msgs_per_s"] = static_cast<double>(n) / secs;
    state.counters["cpu_us_per_msg"] = (cpu1 - cpu0) * 1e6 / static_cast<double>(n);
    state.counters["lost_windowed"] = all ? 0.0 : static_cast<double>(n - got.load());

    // A burst as fast as the pipe takes it.
    const std::uint64_t base = settle(got, std::chrono::milliseconds(300));
    const std::uint64_t burst = size <= 1024 ? 200'000 : 2'000;
    std::string chunk;
    for (std::uint64_t k = 0; k < 64; ++k) chunk += frames[k];
    const auto b0 = Clock::now();
    for (std::uint64_t sent = 0; sent < burst; sent += 64) host.write_all(chunk);
    const auto b1 = Clock::now();
    Clock::time_point b2;
    const std::uint64_t after = settle(got, std::chrono::milliseconds(500), &b2);
    state.counters["blast_in_per_s"] =
        static_cast<double>(burst) / std::chrono::duration<double>(b1 - b0).count();
    state.counters["blast_out_per_s"] =
        static_cast<double>(after - base) / std::chrono::duration<double>(b2 - b0).count();
    state.counters["lost_blast_pct"] = 100.0 *
                                       static_cast<double>(burst - std::min(burst, after - base)) /
                                       static_cast<double>(burst);

    // Round trips: the endpoint sends each text back.
    eps.media.echo = true;
    const int samples = size <= 1024 ? 3000 : 500;
    const std::vector<double> rtt = pipe_round_trips(host, frames, samples);
    state.counters["rtt_p50_us"] = rtt[rtt.size() / 2];
    state.counters["rtt_p99_us"] = rtt[rtt.size() * 99 / 100];
    state.counters["peak_rss_kb"] = static_cast<double>(host.status_kb("VmHWM:"));
  }
}
BENCHMARK(BM_Relay)
    ->ArgNames({"host", "size"})
    ->ArgsProduct({{0, 1}, {200, 65536}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Idle(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  if (!host_can_run(state, kind)) return;
  for (auto _ : state) {
    Endpoints eps;
    Host host(kind, eps);
    if (!links_connected(state, eps, host)) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = host.cpu_seconds_precise();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = host.cpu_seconds_precise() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["idle_cpu_pct"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_Idle)->ArgName("host")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Floor(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  ::signal(SIGPIPE, SIG_IGN);
  for (auto _ : state) {
    Endpoints eps;
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    const std::string url = eps.media.url();
    const auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1", "/");
    ws.text(true);
    ws.write(asio::buffer(std::string("{}")));  // stands for the presence message
    std::vector<std::string> texts;
    for (std::uint64_t i = 0; i < 64; ++i) texts.push_back(message(size, i));

    const std::uint64_t n = size <= 1024 ? 200'000 : 5'000;
    constexpr std::uint64_t kWindow = 128;
    auto& got = eps.media.received;
    const auto t0 = Clock::now();
    for (std::uint64_t sent = 0; sent < n; ++sent) {
      while (sent - got.load(std::memory_order_acquire) >= kWindow) {
      }
      ws.write(asio::buffer(texts[sent % texts.size()]));
    }
    wait_for([&] { return got.load() >= n; }, std::chrono::seconds(10));
    state.counters["ws_msgs_per_s"] =
        static_cast<double>(n) / std::chrono::duration<double>(Clock::now() - t0).count();

    eps.media.echo = true;
    const int samples = size <= 1024 ? 3000 : 500;
    std::vector<double> ws_rtt;
    beast::flat_buffer in;
    for (int i = 0; i < samples; ++i) {
      const auto s0 = Clock::now();
      ws.write(asio::buffer(texts[static_cast<std::size_t>(i) % texts.size()]));
      ws.read(in);
      ws_rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s0).count());
      in.consume(in.size());
    }
    error_code ec;
    ws.close(websocket::close_code::normal, ec);

    Host cat(2, eps);
    std::vector<std::string> frames;
    for (const auto& t : texts) frames.push_back(tabferry::encode_frame(t));
    const std::vector<double> pipe_rtt = pipe_round_trips(cat, frames, samples);
    const double ws_p50 = median(ws_rtt), pipe_p50 = pipe_rtt[pipe_rtt.size() / 2];
    state.counters["ws_rtt_p50_us"] = ws_p50;
    state.counters["pipe_rtt_p50_us"] = pipe_p50;
    state.counters["floor_rtt_p50_us"] = ws_p50 + pipe_p50;
  }
}
BENCHMARK(BM_Floor)->ArgName("size")->Arg(200)->Arg(65536)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
