#pragma once
// The thread "media-key-hook": installs the hook, answers its readiness, then pumps the
// thread's messages so that the hook keeps receiving events.

#include "keyhook/key_hook.hpp"
#include "platform/keyboard.hpp"
#include "velmora/expected.hpp"
#include "velmora/handoff.hpp"

namespace tunedock::keyhook {

inline constexpr const char* kHookThreadName = "media-key-hook";

// The thread's body. `hook_ready` gets success once the hook is installed, or the
// platform error text when it cannot be; in that case the function returns at once.
void run_key_hook(platform::Keyboard& keyboard, KeyHook& hook,
                  velmora::ReplySender<velmora::Status> hook_ready);

}  // namespace tunedock::keyhook
