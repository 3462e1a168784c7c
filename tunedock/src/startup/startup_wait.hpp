#pragma once
// Waiting for a worker thread's start-up reply (the engine's, the keyboard hook's).
// The wait is bounded: a thread that neither answers nor ends must not keep the program
// from ever showing its tray; running out of time is a start-up failure like any other.

#include <chrono>
#include <optional>
#include <string>

#include "velmora/expected.hpp"
#include "velmora/handoff.hpp"

namespace tunedock::app {

inline constexpr std::chrono::seconds kStartupReplyLimit{15};

struct StartupTexts {
  std::string closed;     // the thread ended without a reply
  std::string timed_out;  // no reply within the limit
};

inline const StartupTexts kEngineStartupTexts{"engine thread died",
                                              "media engine did not start within 15 s"};
inline const StartupTexts kHookStartupTexts{"receiving on a closed channel",
                                            "key hook did not start within 15 s"};

// The failure text, or nullopt when the thread reported success.
std::optional<std::string> wait_startup_reply(velmora::ReplyReceiver<velmora::Status>& ready,
                                              const StartupTexts& texts,
                                              std::chrono::milliseconds limit = kStartupReplyLimit);

}  // namespace tunedock::app
