#include "startup/run_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/commands/dispatcher.hpp"
#include "app/tray_windows/tray_window.hpp"
#include "control/steering.hpp"
#include "platform/session.hpp"
#include "platform/single_instance.hpp"
#include "platform/stop_requests.hpp"
#include "shell/identity.hpp"
#include "shell/open_shell.hpp"
#include "startup/folders.hpp"
#include "startup/logging.hpp"
#include "startup/platform_ports.hpp"
#include "startup/second_starts.hpp"
#include "startup/setup_app.hpp"
#include "velmora/log.hpp"
#include "velmora/utf8_path.hpp"

namespace tunedock::app {

namespace {

// Every fatal start-up error: one line on standard error and this exit code.
constexpr int kFatalExit = 1;

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  return kFatalExit;
}

std::optional<std::string_view> env_choice(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}

// Everything the run set going, ended in order whichever way the run ends: the watcher
// of stop requests (it reaches the shell), the control channel, the platform session
// (its stop ends the hook's pump), the hook thread, the bridge-host pass (a copy of the
// bridge program still under way is given up: the next start makes it), then the
// managed state and the hook are dropped so that the engine's channel closes and its
// thread can be joined. The pool, the session, the guard and the shell go after it, as
// `run_app` returns.
struct OrderlyEnd {
  std::unique_ptr<platform::StopRequests>& stop_requests;
  control::Steering& steering;
  platform::Session& session;
  App& app;
  Running& running;

  ~OrderlyEnd() {
    running.bridge_host_stop.request_stop();
    stop_requests.reset();
    steering.stop();
    session.stop();
    if (running.hook_thread.joinable()) running.hook_thread.join();
    if (running.bridge_host_thread.joinable()) running.bridge_host_thread.join();
    app.state.reset();
    running.hook.reset();
    if (running.engine_thread.joinable()) running.engine_thread.join();
  }
};

velmora::Status start_logging() {
  auto logs = log_dir();
  if (!logs) return velmora::Error{logs.error()};
  if (auto st = install_logging(*logs); !st)
    return velmora::Error{"cannot open the log file in " + velmora::path_to_utf8(*logs) + ": " +
                          st.error()};
  return {};
}

// A page's own call runs exactly as the control channel's `invoke` does.
void take_page_calls(shell::Shell& shell, CommandEnv& env) {
  shell.on_page_call(
      [&env](shell::PageCall call) { handle_invocation(env, Invocation{std::move(call)}); });
}

// The control channel, where the environment names its path (tests and tools steer the
// program through it); nothing to do otherwise.
velmora::Status start_steering(control::Steering& steering, shell::Shell& shell, CommandEnv& env,
                               platform::Session& session) {
  const auto path = env_choice(control::kControlEnv);
  if (!path || path->empty()) return {};
  return steering.start(velmora::path_from_utf8(*path), shell, env, session);
}

}  // namespace

int run_app() {
  // Before any thread starts, so that every thread leaves them to the watcher.
  auto stop_requests = platform::StopRequests::claim();

  // Before anything else: a second start hands over and ends without touching the log or
  // opening a window. The running one shows `main` once its shell is up.
  SecondStartRelay second_starts;
  auto guard = platform::SingleInstance::acquire(kAppIdentifier, second_starts.listener());
  if (!guard) return fatal("error while running application: single instance: " + guard.error());
  if (std::holds_alternative<platform::SingleInstance::HandedOver>(*guard)) return 0;

  if (auto st = start_logging(); !st)
    return fatal("error while running application: " + st.error());
  auto local = local_data_dir();
  if (!local) return fatal("error while running application: " + local.error());
  // Both windows are made here, hidden, and start loading their page.
  auto opened = shell::open_shell(env_choice(shell::kShellEnv),
                                  {*local / "webview", *local / "webview-cache"});
  if (!opened) return fatal("error while running application: " + opened.error());
  shell::Shell& shell = **opened;
  Mixer mixer;
  App app{shell, mixer, nullptr};
  // Gone before the shell and the app, whichever way the run ends.
  const auto shown =
      second_starts.connect([&shell, &app] { shell.post([&app] { on_second_instance(app); }); });

  auto data = data_dir();
  if (!data)
    return fatal("Failed to setup app: error encountered during setup hook: " + data.error());
  auto session = platform::open_session(*data);
  if (!session) return fatal("error while running application: " + session.error());
  platform::Facilities facilities = (*session)->facilities();

  BlockingPool pool;
  CommandEnv env{app, pool,
                 std::make_shared<PlatformAudioApps>(*facilities.audio, *facilities.desktop),
                 autostart_environment(*facilities.registry, *facilities.desktop)};
  attach_window_handler(app);
  take_page_calls(shell, env);

  // Setup, then the steering channel, so that whatever steers the program finds it ready
  // (the hook installed, the tray built). Either's failure ends the loop with its line.
  Running running;
  control::Steering steering;
  SetupContext ctx{app, facilities, env.autostart};
  std::optional<std::string> failure;
  shell.post([&] {
    if (auto set_up = setup_app(ctx, running); !set_up)
      failure = "Failed to setup app: error encountered during setup hook: " + set_up.error();
    else if (auto steered = start_steering(steering, shell, env, **session); !steered)
      failure = "error while running application: " + steered.error();
    if (failure) shell.exit(kFatalExit);
  });

  const OrderlyEnd end{stop_requests, steering, **session, app, running};
  stop_requests->watch([&shell](const std::string& what) {
    velmora::log::target("tunedock_lib")->info("stopping on {}", what);
    shell.exit(0);
  });
  const int code = shell.run();
  return failure ? fatal(*failure) : code;
}

}  // namespace tunedock::app
