#include "bridge.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "browser_detect.hpp"
#include "created_windows.hpp"
#include "debug_clients.hpp"
#include "debug_server.hpp"
#include "endpoint_link.hpp"
#include "log_file.hpp"
#include "log_targets.hpp"
#include "platform/window_monitor.hpp"
#include "routing.hpp"
#include "stdio_loops.hpp"
#include "velmora/log.hpp"
#include "velmora/text.hpp"
#include "velmora/time.hpp"

namespace tabferry {

namespace asio = boost::asio;

namespace {

// The threads that run the I/O loop, owned together: joined once the loop has stopped, or
// let go when the program must end at once.
class IoWorkers {
 public:
  IoWorkers(asio::io_context& ioc, int count) : ioc_(ioc), work_(asio::make_work_guard(ioc)) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([&ioc] { ioc.run(); });
  }
  IoWorkers(const IoWorkers&) = delete;
  IoWorkers& operator=(const IoWorkers&) = delete;
  ~IoWorkers() { stop(); }

  void stop() {
    work_.reset();
    ioc_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  void abandon() {
    for (auto& t : threads_) t.detach();
    threads_.clear();
  }

 private:
  asio::io_context& ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The reader of standard input and the writer of standard output: each on the I/O loop
// where the loop can wait for its stream, otherwise on a thread of its own with blocking
// calls. Each hand-off between threads is a wake-up, and a relayed message would
// otherwise take one on each of its ways.
class StdioPumps {
 public:
  StdioPumps(asio::io_context& ioc, BridgeEnv& be) {
    if (be.loop_in) loop_in_ = be.loop_in(ioc);
    if (be.loop_out) loop_out_ = be.loop_out(ioc);
  }
  StdioPumps(const StdioPumps&) = delete;
  StdioPumps& operator=(const StdioPumps&) = delete;

  bool all_on_loop() const { return loop_in_ && loop_out_; }

  void start(asio::io_context& ioc, BridgeEnv& be, ReaderContext rctx,
             velmora::Receiver<std::string> out_rx) {
    if (loop_out_) {
      auto w = std::make_shared<LoopWriter>(ioc, std::move(out_rx), std::move(loop_out_));
      writer_ended_ = w->ended();
      w->start();
    } else {
      writer_ = std::thread([rx = std::move(out_rx), out = be.out]() mutable {
        stdout_writer_loop(std::move(rx), out);
      });
    }
    if (loop_in_) {
      auto r = std::make_shared<LoopReader>(ioc, std::move(loop_in_), std::move(rctx));
      reader_ended_ = r->ended();
      r->start();
    } else {
      std::promise<ReaderEnd> ended;
      reader_ended_ = ended.get_future();
      reader_ = std::thread(
          [rctx = std::move(rctx), in = std::move(be.in), ended = std::move(ended)]() mutable {
            ReaderEnd end;
            try {
              end.error = stdin_reader_loop(std::move(rctx), std::move(in));
            } catch (const std::exception& e) {
              end.panic = e.what();
            } catch (...) {
              end.panic = "unknown failure";
            }
            ended.set_value(std::move(end));
          });
    }
  }

  // Until the input has ended.
  ReaderEnd wait_reader() {
    ReaderEnd end = reader_ended_.get();
    if (reader_.joinable()) reader_.join();
    return end;
  }
  // Until every text queued for the extension is written (or writing failed).
  void wait_writer() {
    if (writer_.joinable()) writer_.join();
    if (writer_ended_.valid()) writer_ended_.wait();
  }
  void abandon() {
    if (writer_.joinable()) writer_.detach();
  }

 private:
  std::unique_ptr<LoopSource> loop_in_;
  std::unique_ptr<LoopSink> loop_out_;
  std::thread reader_, writer_;
  std::future<ReaderEnd> reader_ended_;
  std::future<void> writer_ended_;
};

}  // namespace

BridgeOutcome run_bridge(asio::io_context& ioc, BridgeEnv be) {
  const Endpoints urls = settle_endpoints(be.env, be.config_app_ws);
  const std::string connection_id = make_connection_id(be.now_ms, be.pid);

  // Without a log file the bridge still relays; it just says nothing.
  if (auto sink = open_log_file(be.log_dir / log_file_name(connection_id))) {
    velmora::log::install({sink}, spdlog::level::info);
  } else {
    velmora::log::uninstall();
  }

  auto* processes = be.processes;
  const auto pid = be.pid;
  const auto env = be.env;
  const std::string browser = detect_browser_name(*processes, pid, env);
  bridge_log()->info("[sidecar] Connection ID: {}", connection_id);
  bridge_log()->info("[sidecar] Browser: {}", velmora::escape_control(browser));

  auto created = std::make_shared<CreatedWindows>();
  auto monitor = install_window_monitor(
      kEventObjectCreate, kEventObjectDestroy,
      [created](const WinEvent& e) { created->on_win_event(e, velmora::unix_now_ms()); });
  if (!monitor) return BridgeOutcome{monitor.error(), false};
  bridge_log()->info("[sidecar] Native window monitor started");

  auto [app_tx, app_rx] = velmora::channel<std::string>(kChannelCapacity);
  auto [trelvo_tx, trelvo_rx] = velmora::channel<std::string>(kChannelCapacity);
  auto [media_tx, media_rx] = velmora::channel<std::string>(kChannelCapacity);
  // Named apart: the link factory below captures the sending end.
  auto out_channel = velmora::channel<std::string>(kChannelCapacity);
  velmora::Sender<std::string>& out_tx = out_channel.first;
  velmora::Receiver<std::string>& out_rx = out_channel.second;
  auto debug = std::make_shared<DebugClients>();
  auto pending = std::make_shared<PendingRoutes>();

  StdioPumps stdio(ioc, be);
  IoWorkers workers(ioc, stdio.all_on_loop() ? 1 : kWorkerThreads);

  auto make_link = [&](const char* name, const std::string& url, Route route,
                       velmora::Receiver<std::string>& inbox) {
    LinkConfig cfg{name, url, route, connection_id, browser};
    auto link = std::make_shared<EndpointLink>(ioc, std::move(cfg), std::move(inbox), out_tx, debug,
                                               pending);
    link->start();
    return link;
  };
  // A debugging aid: nothing waits for it, and the bridge runs on when it fails.
  std::shared_ptr<DebugServer> debug_server;
  if (debug_server_enabled(env)) {
    const auto port = env("DEBUG_WS_PORT");
    debug_server = std::make_shared<DebugServer>(
        ioc, parse_debug_port(port ? std::optional<std::string_view>(*port) : std::nullopt), debug,
        app_tx);
    debug_server->start();
  }
  std::shared_ptr<EndpointLink> links[] = {
      make_link("app", urls.app, Route::App, app_rx),
      make_link("trelvo", urls.trelvo, Route::Trelvo, trelvo_rx),
      make_link("media", urls.media, Route::Media, media_rx)};

  stdio.start(
      ioc, be,
      ReaderContext{connection_id, out_tx, debug, pending, app_tx, trelvo_tx, media_tx,
                    [processes, pid, env] { return detect_browser_name(*processes, pid, env); },
                    [processes, pid] { return find_browser_pid(*processes, pid); }, be.windows,
                    created},
      std::move(out_rx));

  const ReaderEnd end = stdio.wait_reader();
  if (end.panic) {
    stdio.abandon();
    workers.abandon();
    return BridgeOutcome{"the standard input reader failed: " + *end.panic, true};
  }
  if (end.error) bridge_log()->info("[sidecar] stdin reader error: {}", *end.error);

  std::vector<std::future<void>> links_stopped;
  for (auto& link : links) links_stopped.push_back(link->stop());
  app_tx.reset();
  trelvo_tx.reset();
  media_tx.reset();
  out_tx.reset();
  stdio.wait_writer();
  // The links close their sockets on their own strands, which must have run before the
  // runtime stops: on Windows the runtime's end waits for every operation still pending
  // on a socket left open (a writer that had already failed no longer waits for them).
  for (auto& f : links_stopped) f.wait();

  if (debug_server) debug_server->stop();
  workers.stop();
  monitor->reset();
  return BridgeOutcome{};
}

}  // namespace tabferry
