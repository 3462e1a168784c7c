// The bridge program a browser starts as its native-messaging host. It reads no
// arguments.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "bridge.hpp"
#include "config.hpp"
#include "platform/process_table.hpp"
#include "platform/self_process.hpp"
#include "platform/standard_streams.hpp"
#include "platform/window_functions.hpp"
#include "stdio_loops.hpp"
#include "velmora/time.hpp"

int main() {
  tabferry::keep_running_on_closed_output();
  tabferry::keep_freed_memory_for_reuse();

  std::optional<boost::asio::io_context> ioc;
  try {
    ioc.emplace(tabferry::kWorkerThreads);
    // The reactor (its descriptors) is made with the first timer or socket: make it here,
    // where a failure is the runtime's, not an exception in the middle of the start-up.
    boost::asio::steady_timer probe(*ioc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 101;
  }

  tabferry::BridgeEnv env;
  env.env = tabferry::process_env();
  env.processes = &tabferry::system_process_table();
  env.windows = &tabferry::system_window_functions();
  env.config_app_ws = [] { return tabferry::read_app_ws_from_config(); };
  env.pid = tabferry::own_pid();
  env.now_ms = velmora::unix_now_ms();
  env.log_dir = ".";
  env.in = tabferry::stdin_source();
  env.out = tabferry::stdout_sink();
  env.loop_in = tabferry::stdin_on_loop;
  env.loop_out = tabferry::stdout_on_loop;

  auto outcome = tabferry::run_bridge(*ioc, std::move(env));
  if (outcome.fatal) {
    std::fprintf(stderr, "Error: %s\n", outcome.fatal->c_str());
    std::fflush(stderr);
    // Threads of an abandoned run may still hold the streams; end without unwinding.
    if (outcome.abandoned) std::_Exit(1);
    return 1;
  }
  return 0;
}
