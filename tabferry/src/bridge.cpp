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

BridgeOutcome run_bridge(boost::asio::io_context& ioc, BridgeEnv be) {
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

  auto work = boost::asio::make_work_guard(ioc);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkerThreads; ++i) workers.emplace_back([&ioc] { ioc.run(); });

  auto make_link = [&](const char* name, const std::string& url, Route route,
                       velmora::Receiver<std::string>& inbox) {
    LinkConfig cfg;
    cfg.name = name;
    cfg.url = url;
    cfg.route = route;
    cfg.connection_id = connection_id;
    cfg.browser = browser;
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

  auto app_link = make_link("app", urls.app, Route::App, app_rx);
  auto trelvo_link = make_link("trelvo", urls.trelvo, Route::Trelvo, trelvo_rx);
  auto media_link = make_link("media", urls.media, Route::Media, media_rx);

  ReaderContext rctx{connection_id,
                     out_tx,
                     debug,
                     pending,
                     app_tx,
                     trelvo_tx,
                     media_tx,
                     [processes, pid, env] { return detect_browser_name(*processes, pid, env); },
                     [processes, pid] { return find_browser_pid(*processes, pid); },
                     be.windows,
                     created};
  std::optional<std::string> reader_error;
  std::optional<std::string> reader_panic;
  std::thread reader([&, rctx = std::move(rctx)]() mutable {
    try {
      reader_error = stdin_reader_loop(std::move(rctx), be.in);
    } catch (const std::exception& e) {
      reader_panic = e.what();
    } catch (...) {
      reader_panic = "unknown failure";
    }
  });
  std::thread writer(
      [rx = std::move(out_rx), out = be.out]() mutable { stdout_writer_loop(std::move(rx), out); });

  reader.join();
  if (reader_panic) {
    writer.detach();
    for (auto& w : workers) w.detach();
    return BridgeOutcome{"the standard input reader failed: " + *reader_panic, true};
  }
  if (reader_error) bridge_log()->info("[sidecar] stdin reader error: {}", *reader_error);

  std::future<void> links_stopped[] = {app_link->stop(), trelvo_link->stop(), media_link->stop()};
  app_tx.reset();
  trelvo_tx.reset();
  media_tx.reset();
  out_tx.reset();
  writer.join();
  // The links close their sockets on their own strands, which must have run before the
  // runtime stops: on Windows the runtime's end waits for every operation still pending
  // on a socket left open (a writer that had already failed no longer waits for them).
  for (auto& f : links_stopped) f.wait();

  if (debug_server) debug_server->stop();
  work.reset();
  ioc.stop();
  for (auto& w : workers) w.join();
  monitor->reset();
  return BridgeOutcome{};
}

}  // namespace tabferry
