/*
 * Runs the setup steps: loads settings, starts the browser-tabs, engine, key-hook and bridge-host
 * threads, builds the tray, and then publishes the AppState. A tabs-thread failure and an engine
 * or hook startup failure are only logged. A missing folder, a failure to spawn the engine or
 * bridge-host thread, or a tray error ends setup with an error. The threads and the hook are left
 * in Running for the caller to stop and join.
 */
#include "startup/setup_app.hpp"

#include <system_error>

#include "app/tray_windows/events.hpp"
#include "app/tray_windows/tray_window.hpp"
#include "bridge_host/bridge_host.hpp"
#include "browser_tabs/link_tabs.hpp"
#include "browser_tabs/tabs_server.hpp"
#include "engine/engine.hpp"
#include "keyhook/run_key_hook.hpp"
#include "startup/folders.hpp"
#include "startup/platform_ports.hpp"
#include "startup/startup_wait.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/thread_name.hpp"
#include "velmora/utf8_path.hpp"

namespace tunedock::app {

namespace {

// Turns the system error's code value into the operating system's text.
std::string thread_error(const std::system_error& e) {
  return velmora::os_error_text(e.code().value());
}

// Starts the engine and the hook; the start-up failure text, if any.
std::optional<std::string> start_engine_and_hook(
    SetupContext& ctx, Running& run, std::shared_ptr<engine::TabSource> tabs,
    const std::shared_ptr<settings::SharedSettings>& settings,
    const std::shared_ptr<settings::HookFlags>& flags, engine::EngineSender& engine_tx) {
  auto& f = ctx.facilities;
  // The sender is shared by the hook link and the caller, while the receiver moves into the engine
  // thread.
  auto [tx, rx] = velmora::channel<engine::EngineMessage>();
  // The sender is stored before anything can fail, so the caller holds it even when a startup text
  // is returned.
  engine_tx = tx;
  auto [ready_tx, ready_rx] = velmora::oneshot<velmora::Status>();
  platform::Keyboard* keyboard = f.keyboard;
  engine::AudioPorts audio{f.audio, f.desktop, nullptr};
  // A thread that cannot be made leaves the program without its engine: fatal.
  run.engine_thread =
      std::thread([ready_tx = std::move(ready_tx), sink = make_ui_sink(ctx.app.shell),
                   rx = std::move(rx), tabs = std::move(tabs), settings,
                   open = f.open_media_sessions, desktop = f.desktop, keyboard, audio]() mutable {
        // Spawning this thread may throw std::system_error, which setup_app catches.
        velmora::set_thread_name("media-engine");
        engine::engine_thread_main(std::move(ready_tx), std::move(sink), std::move(rx),
                                   std::move(tabs), std::move(settings), std::move(open),
                                   std::move(desktop), keyboard, std::move(audio));
      });
  // If the engine reports a failure, its text is returned and the hook is never started.
  if (auto failed = wait_startup_reply(ready_rx, kEngineStartupTexts)) return failed;

  run.hook = std::make_unique<keyhook::KeyHook>(*f.keyboard);
  // set_link returning false means a link is already attached.
  if (!run.hook->set_link(keyhook::HookLink{tx, flags})) return "key hook already started";
  auto [hook_tx, hook_rx] = velmora::oneshot<velmora::Status>();
  // A failure to spawn the hook thread is caught here and returned as text, so unlike the engine
  // thread it does not end setup.
  try {
    run.hook_thread = std::thread(keyhook::run_key_hook, std::ref(*f.keyboard), std::ref(*run.hook),
                                  std::move(hook_tx));
  } catch (const std::system_error& e) {
    return thread_error(e);
  }
  // The hook thread reports through hook_tx whether it started.
  return wait_startup_reply(hook_rx, kHookStartupTexts);
}

}  // namespace

velmora::Status setup_app(SetupContext& ctx, Running& run) {
  auto lg = velmora::log::target("tunedock_lib");
  App& app = ctx.app;
  auto& f = ctx.facilities;

  autostart::refresh_autostart(ctx.autostart);

  auto cfg = config_dir();
  if (!cfg) return velmora::Error{cfg.error()};
  // Loading settings cannot fail here; a first run is recorded in Running.
  auto loaded = settings::load_settings(*cfg);
  run.first_run = loaded.first_run;
  // The same flags object reaches the hook through the link and the AppState below.
  auto flags = std::make_shared<settings::HookFlags>();
  flags->set_from(loaded.settings);
  auto settings = std::make_shared<settings::SharedSettings>(loaded.settings);

  // The tab link serves on its own thread; without it no browser tab reaches the engine.
  auto tabs = std::make_shared<browser_tabs::TabsState>();
  // The program runs on without tabs; the failure is only logged.
  if (auto st = browser_tabs::start_tabs_thread(tabs); !st)
    velmora::log::target("tunedock_lib::browser_tabs")
        ->error("browser tabs thread: {}", st.error());

  engine::EngineSender engine_tx;
  std::optional<std::string> hook_error;
  // Only a failure to spawn the engine thread can reach this catch.
  try {
    hook_error = start_engine_and_hook(ctx, run, std::make_shared<browser_tabs::LinkTabs>(tabs),
                                       settings, flags, engine_tx);
  } catch (const std::system_error& e) {
    return velmora::Error{"spawn engine thread: " + thread_error(e)};
  }
  // An engine or hook startup failure leaves the program running without intercepted media keys.
  if (hook_error) lg->error("media keys not intercepted: {}", *hook_error);

  auto data = data_dir();
  if (!data) return velmora::Error{data.error()};
  try {
    // One pass on a thread of its own; setup does not wait for it.
    run.bridge_host_thread = std::thread([dir = *data, registry = f.registry, desktop = f.desktop,
                                          stop = run.bridge_host_stop.get_token()] {
      bridge_host::install_bridge_host(dir, bridge_host_environment(*registry, *desktop), stop);
    });
  } catch (const std::system_error& e) {
    return velmora::Error{"failed to spawn thread: " + thread_error(e)};
  }

  // The tray's enabled item starts from the flag that the loaded settings set.
  auto item = build_tray(app, flags->enabled.load());
  if (!item) return velmora::Error{item.error()};

  auto state = std::make_shared<AppState>();
  state->config_dir = *cfg;
  state->settings = settings;
  state->hook_flags = flags;
  state->enabled_item = *item;
  state->engine = engine_tx;
  state->hook_error.set(hook_error);
  // The state is assigned only after all its fields are filled in.
  app.state = state;

  // On a first run, or when media keys could not be intercepted, the main window is shown.
  if (loaded.first_run || hook_error) show_main_window(app);
  lg->info("started: settings from {}{}", velmora::path_to_utf8(*cfg / settings::kSettingsFileName),
           loaded.first_run ? " (first run)" : "");
  return {};
}

}  // namespace tunedock::app
