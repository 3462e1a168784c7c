#include "app/run_app.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "app/desktop_session.hpp"
#include "app/engine_stand_in.hpp"
#include "app/folders.hpp"
#include "app/logging.hpp"
#include "keyhook/run_key_hook.hpp"
#include "settings/settings.hpp"
#include "velmora/log.hpp"

namespace tunedock {

namespace {

void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

int run_app() {
  // Block the ending signals before any thread starts, so that every thread inherits the
  // mask and the main thread alone receives them through sigwait.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  auto logs = log_dir();
  if (!logs) {
    fatal("error while running application: " + logs.error());
    return 1;
  }
  if (auto st = install_logging(*logs); !st) {
    fatal("error while running application: cannot open the log file in " + logs->string() + ": " +
          st.error());
    return 1;
  }
  auto lg = velmora::log::target("tunedock_lib");

  auto cfg = config_dir();
  if (!cfg) {
    fatal("Failed to setup app: error encountered during setup hook: " + cfg.error());
    return 1;
  }
  auto loaded = load_settings(*cfg);
  auto hook_flags = std::make_shared<HookFlags>();
  hook_flags->set_from(loaded.settings);
  auto shared = std::make_shared<SharedSettings>();
  shared->value = loaded.settings;
  lg->info("started: settings from {}{}", (*cfg / kSettingsFileName).string(),
           loaded.first_run ? " (first run)" : "");

  auto desktop = open_desktop_session();
  if (!desktop) {
    fatal("Failed to setup app: " + desktop.error());
    return 1;
  }
  platform::Keyboard& keyboard = (*desktop)->platform().keyboard();

  auto [engine_tx, engine_rx] = channel<EngineMessage>();
  EngineStandIn engine(std::move(engine_rx));

  // The hook and its thread end before the engine: the hook's link holds a sending end.
  std::optional<std::string> hook_error;
  keyhook::KeyHook hook(keyboard);
  std::thread hook_thread;
  if (!hook.set_link(keyhook::HookLink{engine_tx, hook_flags})) {
    hook_error = "key hook already started";
  } else {
    auto [ready_tx, ready_rx] = channel<velmora::Status>();
    try {
      hook_thread = std::thread(keyhook::run_key_hook, std::ref(keyboard), std::ref(hook),
                                std::move(ready_tx));
      auto ready = ready_rx.recv();
      if (!ready)
        hook_error = "receiving on a closed channel";
      else if (!ready->ok())
        hook_error = ready->error();
    } catch (const std::system_error& e) {
      hook_error = e.what();
    }
  }
  if (hook_error) lg->error("media keys not intercepted: {}", *hook_error);

  int code = 0;
  if (auto st = (*desktop)->start_steering(); !st) {
    fatal("Failed to setup app: " + st.error());
    code = 1;
  } else {
    int sig = 0;
    sigwait(&ending, &sig);
    lg->info("stopping on signal {}", sig);
  }

  (*desktop)->stop();
  if (hook_thread.joinable()) hook_thread.join();
  engine_tx = EngineSender();  // with the hook's link gone too, the engine's channel closes
  return code;
}

}  // namespace tunedock
