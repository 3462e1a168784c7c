#pragma once
// The start of the program once its event loop is ready: settings, the engine, the
// keyboard hook, the bridge host, the tray, and the managed state.

#include <memory>
#include <stop_token>
#include <thread>

#include "app/tray_windows/app_state.hpp"
#include "autostart/autostart.hpp"
#include "keyhook/key_hook.hpp"
#include "platform/session.hpp"

namespace tunedock::app {

// What setup starts and the orderly end of the run needs to find again.
struct Running {
  std::unique_ptr<keyhook::KeyHook> hook;
  std::thread engine_thread;
  std::thread hook_thread;
  std::thread bridge_host_thread;     // one pass; joined only at the end of the run
  std::stop_source bridge_host_stop;  // asked at the end so that the join does not wait
  bool first_run = false;
};

struct SetupContext {
  App& app;
  platform::Facilities facilities;
  autostart::Environment autostart;
};

// Runs on the main thread. An error ends the program ("Failed to setup app: …").
velmora::Status setup_app(SetupContext& ctx, Running& run);

}  // namespace tunedock::app
