#pragma once
// The engine thread: the one owner of all media state. It serves the engine channel one
// message at a time, fires the hold of a Next/Previous key, and refreshes its view of the
// sessions every 30 s.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/app_info.hpp"
#include "engine/desktop_port.hpp"
#include "engine/engine_message.hpp"
#include "engine/key_press.hpp"
#include "engine/platform_wait.hpp"
#include "engine/rules.hpp"
#include "engine/seek_math.hpp"
#include "engine/tab_source.hpp"
#include "engine/targets.hpp"
#include "engine/types.hpp"
#include "engine/volume_keys.hpp"
#include "platform/media_sessions.hpp"
#include "sessions/artwork.hpp"
#include "settings/settings.hpp"
#include "velmora/expected.hpp"

namespace tunedock {

// Where every MediaAction goes. Called on the engine thread; must return promptly and
// never call back into the engine.
using UiSink = std::function<void(MediaAction)>;

inline constexpr std::chrono::seconds kHousekeepingEvery{30};

// Everything the engine reaches outside itself.
struct EnginePorts {
  std::shared_ptr<platform::MediaSessions> sessions;
  std::shared_ptr<TabSource> tabs;
  std::shared_ptr<DesktopPort> desktop;
  AudioPorts audio;
};

struct Engine {
  Engine(EnginePorts p, std::shared_ptr<SharedSettings> s, UiSink sink, Instant now)
      : ports(std::move(p)), settings(std::move(s)), ui_sink(std::move(sink)), next_tick(now) {}

  EnginePorts ports;
  std::shared_ptr<SharedSettings> settings;
  UiSink ui_sink;
  std::chrono::milliseconds platform_limit = kPlatformCallLimit;

  Instant next_tick;
  KeyPress press;
  Pin pin;
  PlayHistoryMap play_history;
  std::unordered_map<std::string, bool> dismissed;  // id -> seen stopped
  std::optional<LastSeek> last_seek;
  sessions::ArtStore art;  // thumbnail keys and the images behind art ids
  AppInfoCache app_info;
  std::optional<LastVolumeApp> last_volume_app;
};

// Logs the action and hands it to the UiSink.
void notify(Engine& e, std::optional<std::string> app_id, std::optional<std::string> title,
            std::string summary);

// The sessions and tabs of this moment (a listing the platform does not give in time
// counts as no sessions, with a warning).
MediaSnapshot take_snapshot(Engine& e);

// Lists afresh, rebuilds the play history, applies the pin expiry and leaves out
// dismissed targets that are not playing.
struct Refreshed {
  std::vector<MediaTarget> targets;
  MediaSnapshot snapshot;
};
Refreshed refresh_targets(Engine& e, Instant now);

// The jump lengths and mode for a target, read under the settings' read lock.
RuleSeconds rule_seconds(Engine& e, const std::string& target_id);

// A tap (hold false) or hold of Next or Previous.
void key_action(Engine& e, bool hold, TrackKey key, Instant now);

// The play/pause key: the pinned or playing target, else the foreground application's,
// else the one that played last; with none the key goes on to the system.
void play_pause_key(Engine& e, Instant now);

// Waits (bounded) for a call on a system session; a refusal reads "{id} {refused}".
velmora::Status session_call(Engine& e, const platform::Pending<platform::CallAnswer>& op,
                             const std::string& id, std::string_view refused);

velmora::Status skip_track(Engine& e, const MediaTarget& target, bool previous);

struct SeekResult {
  bool cant_seek = false;  // nothing was done
  velmora::Status status;
};
SeekResult seek_relative(Engine& e, const MediaTarget& target, bool back, std::uint32_t seconds,
                         Instant now);

velmora::Status seek_to(Engine& e, const MediaTarget& target, std::uint64_t position_ms,
                        Instant now, const std::string& summary);

// One control from the mixer on one target.
velmora::Status dispatch_control(Engine& e, const std::string& target_id, const Control& control,
                                 Instant now);

// Serves the channel until every sender is gone.
void engine_loop(Engine& e, EngineReceiver& rx);

// How the engine thread obtains the media sessions at its start.
using OpenMediaSessions =
    std::function<platform::Pending<std::shared_ptr<platform::MediaSessions>>()>;

// The body of the "media-engine" thread: answers `engine_ready` once (success, or
// "media session manager unavailable: {}"), then runs the loop until the channel closes.
// `audio` serves the volume keys and the names and icons of the mixer's cards.
void engine_thread_main(velmora::ReplySender<velmora::Status> engine_ready, UiSink ui_sink,
                        EngineReceiver rx, std::shared_ptr<TabSource> tabs,
                        std::shared_ptr<SharedSettings> settings, OpenMediaSessions open_sessions,
                        std::shared_ptr<DesktopPort> desktop, AudioPorts audio);

}  // namespace tunedock
