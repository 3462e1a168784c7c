#include "app/run_app.hpp"

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>

#include "app/folders.hpp"
#include "app/logging.hpp"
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
    fatal("error while running application: cannot open the log file in " + logs->string() +
          ": " + st.error());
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

  int sig = 0;
  sigwait(&ending, &sig);
  lg->info("stopping on signal {}", sig);
  return 0;
}

}  // namespace tunedock
