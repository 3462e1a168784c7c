#pragma once
// The engine's state and the ports it reaches outside itself: what every engine action
// works on, on the engine thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app_media/artwork.hpp"
#include "engine/app_info.hpp"
#include "engine/audio_worker.hpp"
#include "engine/desktop_windows.hpp"
#include "engine/engine_backlog.hpp"
#include "engine/engine_clock.hpp"
#include "engine/engine_message.hpp"
#include "engine/key_press.hpp"
#include "engine/platform_wait.hpp"
#include "engine/rules.hpp"
#include "engine/seek_math.hpp"
#include "engine/tab_source.hpp"
#include "engine/targets.hpp"
#include "engine/types.hpp"
#include "engine/volume_keys.hpp"
#include "platform/keyboard.hpp"
#include "platform/media_sessions.hpp"
#include "settings/settings.hpp"
#include "velmora/expected.hpp"

namespace tunedock::engine {

// How long a listing waits for the names and icons it does not know yet; after that it
// answers with the ids' short names, and the names found later serve the next listing.
inline constexpr std::chrono::milliseconds kNameWaitLimit{500};

// A now-playing list of at least this many cards followed by one of less than half its
// size hands the memory freed with it back to the system.
inline constexpr std::size_t kReturnMemoryAfterCards = 1000;

// Where every MediaAction goes. Called on the engine thread; must return promptly and
// never call back into the engine.
using UiSink = std::function<void(MediaAction)>;

// Everything the engine reaches outside itself.
struct EnginePorts {
  std::shared_ptr<platform::MediaSessions> sessions;
  std::shared_ptr<TabSource> tabs;
  // Windows, the foreground and activation; the same facility as `audio.desktop`.
  std::shared_ptr<platform::Desktop> desktop;
  platform::Keyboard* keyboard = nullptr;  // passes keys on; outlives the engine
  AudioPorts audio;
};

struct Engine {
  Engine(EnginePorts p, std::shared_ptr<settings::SharedSettings> s, UiSink sink, Instant now)
      : ports(std::move(p)), settings(std::move(s)), ui_sink(std::move(sink)), next_tick(now) {}

  EnginePorts ports;
  std::shared_ptr<settings::SharedSettings> settings;
  UiSink ui_sink;
  std::chrono::milliseconds platform_limit = kPlatformCallLimit;
  EngineClock* clock = &steady_engine_clock();  // outlives the engine

  Instant next_tick;
  EngineBacklog backlog;  // taken off the channel, waiting to be served
  bool refusing = false;  // the backlog was full at the last request; warned once
  KeyPress press;
  Pin pin;
  PlayHistoryMap play_history;
  std::unordered_map<std::string, bool> dismissed;  // id -> seen stopped
  std::optional<LastSeek> last_seek;
  app_media::ArtStore art;  // thumbnail keys and the images behind art ids
  AppInfoCache app_info;
  // Audio calls and name look-ups, off the engine thread; a look-up that outlived its wait
  // stays here until it returns, and no other starts meanwhile.
  std::unique_ptr<AudioWorker> audio_worker = std::make_unique<AudioWorker>();
  std::optional<velmora::SharedResult<FoundNames>> names_under_way;
  std::chrono::milliseconds audio_limit = kAudioCallLimit;
  std::chrono::milliseconds name_wait_limit = kNameWaitLimit;
  std::optional<LastVolumeApp> last_volume_app;
  bool listing_failure_logged = false;  // until a listing works again
  std::size_t last_listing_size = 0;    // sessions and tabs of the last now-playing list
};

// Sends one press of the key on to the system, carrying the program's injected-key marker.
void send_marked_key(Engine& e, std::uint32_t vk);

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

}  // namespace tunedock::engine
