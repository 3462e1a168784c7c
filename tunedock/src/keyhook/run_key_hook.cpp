/*
 * Body of the hook thread: names the thread, installs the hook, reports the outcome, then pumps
 * messages until the pump ends or throws.
 */
#include "keyhook/run_key_hook.hpp"

#include <exception>

#include "velmora/log.hpp"
#include "velmora/thread_name.hpp"

namespace tunedock::keyhook {

void run_key_hook(platform::Keyboard& keyboard, KeyHook& hook,
                  velmora::ReplySender<velmora::Status> hook_ready) {
  velmora::set_thread_name(kHookThreadName);
  velmora::Status installed = keyboard.install_hook(hook);
  // The result is read before the status is moved into the reply, since the moved-from status is
  // not inspected afterwards.
  const bool ok = installed.ok();
  hook_ready.post(std::move(installed));
  if (!ok) return;
  try {
    keyboard.pump_messages();
  } catch (const std::exception& e) {
    velmora::log::target("tunedock_lib")->error("keyboard hook stopped: {}", e.what());
  }
}

}  // namespace tunedock::keyhook
