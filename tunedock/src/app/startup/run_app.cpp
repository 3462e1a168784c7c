#include "app/startup/run_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include "app/commands/dispatcher.hpp"
#include "app/startup/folders.hpp"
#include "app/startup/logging.hpp"
#include "app/startup/platform_ports.hpp"
#include "app/startup/setup_app.hpp"
#include "app/tray_windows/tray_window.hpp"
#include "control/steering.hpp"
#include "platform/session.hpp"
#include "platform/single_instance.hpp"
#include "platform/stop_requests.hpp"
#include "shell/identity.hpp"
#include "shell/open_shell.hpp"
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

}  // namespace

int run_app() {
  // Before any thread starts, so that every thread leaves them to the watcher.
  auto stop_requests = platform::StopRequests::claim();

  // Before anything else: a second start hands over and ends without touching the log or
  // opening a window. The running one shows `main` once its shell is up.
  struct SecondStarts {
    std::mutex mu;
    std::function<void()> show;  // set while the shell runs
    bool waiting = false;
  };
  auto second = std::make_shared<SecondStarts>();
  auto guard = platform::SingleInstance::acquire(kAppIdentifier, [second] {
    std::lock_guard lk(second->mu);
    if (second->show)
      second->show();
    else
      second->waiting = true;
  });
  if (!guard) return fatal("error while running application: single instance: " + guard.error());
  if (std::holds_alternative<platform::SingleInstance::HandedOver>(*guard)) return 0;

  auto logs = log_dir();
  if (!logs) return fatal("error while running application: " + logs.error());
  if (auto st = install_logging(*logs); !st)
    return fatal("error while running application: cannot open the log file in " +
                 velmora::path_to_utf8(*logs) + ": " + st.error());

  auto local = local_data_dir();
  if (!local) return fatal("error while running application: " + local.error());
  // Both windows are made here, hidden, and start loading their page.
  auto opened = shell::open_shell(env_choice(shell::kShellEnv),
                                  {*local / "webview", *local / "webview-cache"});
  if (!opened) return fatal("error while running application: " + opened.error());
  shell::Shell& shell = **opened;
  Mixer mixer;
  App app{shell, mixer, nullptr};
  {
    std::lock_guard lk(second->mu);
    second->show = [&shell, &app] { shell.post([&app] { on_second_instance(app); }); };
    if (second->waiting) second->show();
  }
  // Whichever way the run ends, a later start no longer reaches the shell or the app.
  struct ForgetShell {
    std::shared_ptr<SecondStarts> second;
    ~ForgetShell() {
      std::lock_guard lk(second->mu);
      second->show = nullptr;
    }
  } forget_shell{second};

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
  // A page's own call runs exactly as the control channel's `invoke` does.
  shell.on_page_call(
      [&env](shell::PageCall call) { handle_invocation(env, Invocation{std::move(call)}); });

  Running running;
  SetupContext ctx{app, facilities, env.autostart};
  std::optional<std::string> setup_error;
  shell.post([&] {
    if (auto st = setup_app(ctx, running); !st) {
      setup_error = st.error();
      shell.exit(kFatalExit);
    }
  });

  // The steering channel opens once setup is done, so that whatever steers the program
  // finds it ready (the hook installed, the tray built).
  control::Steering steering;
  std::optional<std::string> steering_error;
  shell.post([&] {
    if (setup_error) return;
    const auto path = env_choice(control::kControlEnv);
    if (!path || path->empty()) return;
    if (auto st = steering.start(velmora::path_from_utf8(*path), shell, env, **session); !st) {
      steering_error = st.error();
      shell.exit(kFatalExit);
    }
  });

  stop_requests->watch([&shell](const std::string& what) {
    velmora::log::target("tunedock_lib")->info("stopping on {}", what);
    shell.exit(0);
  });
  int code = shell.run();
  // A copy of the bridge program still under way is given up: the next start makes it.
  running.bridge_host_stop.request_stop();
  stop_requests.reset();
  if (steering_error) code = fatal("error while running application: " + *steering_error);
  if (setup_error)
    code = fatal("Failed to setup app: error encountered during setup hook: " + *setup_error);

  // The orderly end of a Linux run: the hook and the engine stop, the channel closes.
  steering.stop();
  (*session)->stop();
  if (running.hook_thread.joinable()) running.hook_thread.join();
  if (running.bridge_host_thread.joinable()) running.bridge_host_thread.join();
  app.state.reset();
  running.hook.reset();
  if (running.engine_thread.joinable()) running.engine_thread.join();
  return code;
}

}  // namespace tunedock::app
