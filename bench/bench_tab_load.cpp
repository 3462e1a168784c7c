// Loopback load on the tab link server: one connection sending reports as fast as it can,
// and 50 connections at once. Each batch ends when the server has applied the batch's
// last report; the resident memory before and after shows whether the server keeps up
// without piling data up.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "browser_tabs/tab_requests.hpp"
#include "browser_tabs/tabs_server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace tunedock::browser_tabs;

// Builds one media.tabs report for `browser` with `tabs` tabs whose tabId values run upward from
// first_id; every other field is the same for every tab. For example, report("Load", 1'000'000, 5)
// gives ids 1000000 to 1000004. The waits below look for targets named browser + "!tab" + first
// id.
std::string report(const std::string& browser, std::int64_t first_id, int tabs) {
  nlohmann::json list = nlohmann::json::array();
  for (int k = 0; k < tabs; ++k) {
    list.push_back({{"tabId", first_id + k},
                    {"url", "https://music.example/w"},
                    {"title", "Song"},
                    {"playing", true},
                    {"positionMs", 1000},
                    {"durationMs", 240000},
                    {"updatedAt", 1765700000000},
                    {"canSeek", true},
                    {"canNext", true},
                    {"canPrev", true}});
  }
  return nlohmann::json{{"type", "media.tabs"}, {"payload", {{"browser", browser}, {"tabs", list}}}}
      .dump();
}

// Resident memory of this process in KiB. The second field of /proc/self/statm counts resident
// pages, so it is scaled by the page size in KiB (4096-byte pages give ×4). The server runs in
// this process, so its memory is included. If the file can't be read, the result stays 0.
long rss_kib() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A blocking WebSocket client on its own io_context. The constructor connects to the loopback
// port, does the handshake and switches to text frames. send writes one whole message
// synchronously.
struct Client {
  asio::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws{ioc};
  explicit Client(std::uint16_t port) {
    ws.next_layer().connect({asio::ip::address_v4::loopback(), port});
    ws.handshake("127.0.0.1", "/");
    ws.text(true);
  }
  void send(const std::string& s) { ws.write(asio::buffer(s)); }
};

struct Server {
  std::shared_ptr<TabsState> state = std::make_shared<TabsState>();
  std::unique_ptr<TabsServer> server;
  // Port 0 lets the system pick a free port, which is read back through server->port(). A limit of
  // 64 leaves room for the 50 clients. wait_listening blocks for up to 5 s so that clients connect
  // only once the server is listening.
  Server() {
    TabsServerOptions o;
    o.port = 0;
    o.max_connections = 64;
    server = std::make_unique<TabsServer>(state, o);
    server->start();
    server->wait_listening(std::chrono::seconds(5));
  }
  // Each call takes a fresh tab_targets snapshot. wait_for spins on it with no timeout, so a
  // marker that never arrives stalls the benchmark.
  bool holds(const std::string& id) {
    for (const auto& t : tab_targets(*state))
      if (t.id == id) return true;
    return false;
  }
  void wait_for(const std::string& id) {
    while (!holds(id)) std::this_thread::yield();
  }
};

void BM_OneConnectionReports(benchmark::State& st) {
  Server s;
  Client c(s.server->port());
  const int batch = 100;
  std::vector<std::string> reports;
  for (int k = 0; k < batch; ++k) reports.push_back(report("Load", k * 10, 5));
  const std::string last = report("Load", 1'000'000, 5);
  long before = rss_kib();
  // One batch is 100 reports (ids 0 to 994) followed by a marker whose id 1000000 is in none of
  // them. The batch counts as applied once the marker's tab shows up.
  for (auto _ : st) {
    for (const auto& r : reports) c.send(r);
    c.send(last);
    s.wait_for("Load!tab1000000");
    st.PauseTiming();
    c.send(report("Load", 0, 1));  // so the next batch's marker is new again
    // This waits, untimed, until the one-tab report is applied, so that the next timed batch
    // starts from a settled state.
    s.wait_for("Load!tab0");
    st.ResumeTiming();
  }
  // 101 reports per iteration (batch + 1), as a rate over real time.
  st.counters["reports/s"] = benchmark::Counter(static_cast<double>(st.iterations() * (batch + 1)),
                                                benchmark::Counter::kIsRate);
  st.counters["rss_growth_kib"] = static_cast<double>(rss_kib() - before);
}
BENCHMARK(BM_OneConnectionReports)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FiftyConnections(benchmark::State& st) {
  Server s;
  const int conns = 50;
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < conns; ++k) clients.push_back(std::make_unique<Client>(s.server->port()));
  long before = rss_kib();
  std::int64_t round = 0;
  // In each round, 50 threads each drive their own client, so no two threads share a stream. Each
  // thread sends 20 reports and then a marker at round * 100000, which is new every round (100000,
  // then 200000, ...) and never among ids 0 to 22.
  for (auto _ : st) {
    ++round;
    std::vector<std::thread> senders;
    for (int k = 0; k < conns; ++k) {
      senders.emplace_back([&, k] {
        auto name = "B" + std::to_string(k);
        for (int n = 0; n < 20; ++n) clients[k]->send(report(name, n, 3));
        clients[k]->send(report(name, round * 100000, 3));
      });
    }
    for (auto& t : senders) t.join();
    for (int k = 0; k < conns; ++k)
      s.wait_for("B" + std::to_string(k) + "!tab" + std::to_string(round * 100000));
  }
  // 50 connections × 21 reports per iteration.
  st.counters["reports/s"] = benchmark::Counter(static_cast<double>(st.iterations() * conns * 21),
                                                benchmark::Counter::kIsRate);
  st.counters["rss_growth_kib"] = static_cast<double>(rss_kib() - before);
}
BENCHMARK(BM_FiftyConnections)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
