#include "app/run_app.hpp"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "app/desktop_session.hpp"
#include "app/dispatcher.hpp"
#include "app/folders.hpp"
#include "app/identity.hpp"
#include "app/logging.hpp"
#include "app/platform_ports.hpp"
#include "app/setup_app.hpp"
#include "app/steering.hpp"
#include "app/tray_window.hpp"
#include "shell/choose_shell.hpp"
#include "shell/single_instance.hpp"
#include "velmora/log.hpp"

namespace tunedock {

namespace {

// Every fatal start-up error: one line on standard error and this exit code.
constexpr int kFatalExit = 1;

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  return kFatalExit;
}

// The watcher's thread, for the forwarding handler below, while it runs.
std::atomic<pthread_t> g_watcher{};
std::atomic<bool> g_watching{false};

// A thread that libraries started before main() (the web engine's among them) may still
// take SIGTERM, SIGINT or SIGUSR2; forwarding it keeps the default action, ending the
// process at once, from happening there.
void forward_to_watcher(int sig) {
  if (g_watching.load()) pthread_kill(g_watcher.load(), sig);
}

void set_disposition(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGUSR2}) sigaction(sig, &sa, nullptr);
}

// Ends the event loop on SIGTERM or SIGINT, which every other thread has blocked.
class SignalWatcher {
 public:
  SignalWatcher(sigset_t set, shell::Shell& shell) : set_(set) {
    thread_ = std::thread([this, &shell] {
      pthread_setname_np(pthread_self(), "signals");
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) return;
        if (sig == SIGUSR2) {
          // Only our own wake-up ends the watch: one sent from outside must not leave
          // SIGTERM and SIGINT blocked with no one left to take them.
          if (stopping_.load()) return;
          continue;
        }
        velmora::log::target("tunedock_lib")->info("stopping on signal {}", sig);
        shell.exit(0);
        return;
      }
    });
    g_watcher.store(thread_.native_handle());
    g_watching.store(true);
    set_disposition(forward_to_watcher);
  }
  ~SignalWatcher() {
    // Wakes the watcher when the loop ended some other way ("Quit").
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR2);
    g_watching.store(false);
    thread_.join();
    // The run is ending: a late signal changes nothing now.
    set_disposition(SIG_IGN);
  }

 private:
  sigset_t set_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

int run_app() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  // Before anything else: a second start hands over and ends without touching the log or
  // opening a window. The running one shows `main` once its shell is up.
  struct SecondStarts {
    std::mutex mu;
    std::function<void()> show;  // set once the shell runs
    bool waiting = false;
  };
  auto second = std::make_shared<SecondStarts>();
  auto guard = shell::SingleInstance::acquire(kAppIdentifier, [second] {
    std::lock_guard lk(second->mu);
    if (second->show)
      second->show();
    else
      second->waiting = true;
  });
  if (!guard) return fatal("error while running application: single instance: " + guard.error());
  if (std::holds_alternative<shell::SingleInstance::HandedOver>(*guard)) return 0;

  auto logs = log_dir();
  if (!logs) return fatal("error while running application: " + logs.error());
  if (auto st = install_logging(*logs); !st)
    return fatal("error while running application: cannot open the log file in " + logs->string() +
                 ": " + st.error());

  auto local = local_data_dir();
  if (!local) return fatal("error while running application: " + local.error());
  // Both windows are made here, hidden, and start loading their page.
  auto opened = shell::open_shell({*local / "webview", *local / "webview-cache"});
  if (!opened) return fatal("error while running application: " + opened.error());
  shell::ShellHost& shell = **opened;
  Mixer mixer;
  App app{shell, mixer, nullptr};
  {
    std::lock_guard lk(second->mu);
    second->show = [&shell, &app] { shell.post([&app] { on_second_instance(app); }); };
    if (second->waiting) second->show();
  }

  auto data = data_dir();
  if (!data)
    return fatal("Failed to setup app: error encountered during setup hook: " + data.error());
  auto desktop = open_desktop_session(*data);
  if (!desktop) return fatal("error while running application: " + desktop.error());
  Facilities facilities = (*desktop)->facilities();

  BlockingPool pool;
  CommandEnv env{app, pool,
                 std::make_shared<PlatformAudioApps>(*facilities.audio, *facilities.desktop),
                 autostart_environment(*facilities.registry, *facilities.desktop)};
  attach_window_handler(app);
  // A page's call runs exactly as the control channel's `invoke` does.
  shell.on_page_call([&env](shell::PageCall call) {
    Invocation inv{
        std::move(call.command), std::move(call.args), std::move(call.window),
        [answer = std::move(call.answer)](CommandAnswer a) { answer(a.ok, std::move(a.body)); }};
    handle_invocation(env, std::move(inv));
  });

  Running running;
  SetupContext ctx{app, facilities, env.autostart};
  std::optional<std::string> setup_error;
  shell.post([&] {
    if (auto st = setup_app(ctx, running); !st) {
      setup_error = st.error();
      shell.exit(kFatalExit);
    }
  });
  shell.set_event_observer(
      [&desktop](const std::string& window, const std::string& event, const std::string& payload) {
        (*desktop)->broadcast(event_line(window, event, payload));
      });

  // The steering channel opens once setup is done, so that whatever steers the program
  // finds it ready (the hook installed, the tray built).
  std::optional<std::string> steering_error;
  shell.post([&] {
    if (setup_error) return;
    if (auto st = (*desktop)->start_steering(
            [&](control::ControlServer& s) { add_app_ops(s, shell, env); });
        !st) {
      steering_error = st.error();
      shell.exit(kFatalExit);
    }
  });

  int code = 0;
  {
    SignalWatcher signals(ending, shell);
    code = shell.run();
  }
  if (steering_error) code = fatal("error while running application: " + *steering_error);
  if (setup_error)
    code = fatal("Failed to setup app: error encountered during setup hook: " + *setup_error);

  {
    std::lock_guard lk(second->mu);
    second->show = nullptr;
  }
  // The orderly end of a Linux run: the hook and the engine stop, the channel closes.
  shell.set_event_observer(nullptr);
  (*desktop)->stop();
  if (running.hook_thread.joinable()) running.hook_thread.join();
  if (running.bridge_host_thread.joinable()) running.bridge_host_thread.join();
  app.state.reset();
  running.hook.reset();
  if (running.engine_thread.joinable()) running.engine_thread.join();
  return code;
}

}  // namespace tunedock
