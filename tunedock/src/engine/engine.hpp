#pragma once
// The engine thread: the one owner of all media state. It serves the engine channel one
// message at a time, fires the hold of a Next/Previous key, and refreshes its view of the
// sessions every 30 s.

#include <chrono>
#include <functional>
#include <memory>

#include "engine/engine_clock.hpp"
#include "engine/engine_message.hpp"
#include "engine/engine_state.hpp"
#include "engine/tab_source.hpp"
#include "platform/desktop.hpp"
#include "platform/keyboard.hpp"
#include "platform/media_sessions.hpp"
#include "settings/settings.hpp"
#include "velmora/expected.hpp"
#include "velmora/handoff.hpp"

namespace tunedock::engine {

inline constexpr std::chrono::seconds kHousekeepingEvery{30};

// Serves the channel until every sender is gone; time goes by the engine's clock.
void engine_loop(Engine& e, EngineReceiver& rx);

// How the engine thread obtains the media sessions at its start.
using OpenMediaSessions =
    std::function<platform::Pending<std::shared_ptr<platform::MediaSessions>>()>;

// The body of the "media-engine" thread: answers `engine_ready` once (success, or
// "media session manager unavailable: {}"), then runs the loop until the channel closes.
// `desktop` serves the windows, the foreground and activation, and `keyboard` (which must
// outlive the thread) passes keys on; `audio` serves the volume keys and the names and
// icons of the mixer's cards, through the same desktop; `clock` (the steady clock when
// null) must outlive the thread.
void engine_thread_main(velmora::ReplySender<velmora::Status> engine_ready, UiSink ui_sink,
                        EngineReceiver rx, std::shared_ptr<TabSource> tabs,
                        std::shared_ptr<settings::SharedSettings> settings,
                        OpenMediaSessions open_sessions, std::shared_ptr<platform::Desktop> desktop,
                        platform::Keyboard* keyboard, AudioPorts audio,
                        EngineClock* clock = nullptr);

}  // namespace tunedock::engine
