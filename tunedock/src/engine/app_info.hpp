#pragma once
// Display names and icons of applications as the mixer shows them, looked up by app id:
// first among the applications playing audio, then in the shell's Apps folder.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_media/audio_apps.hpp"
#include "engine/types.hpp"
#include "platform/audio_sessions.hpp"
#include "platform/desktop.hpp"
#include "velmora/expected.hpp"

namespace tunedock::engine {

// The audio side of the engine: the audio sessions, and the desktop facility for the
// names and icons of programs. Either may be missing; what needs it then finds nothing.
struct AudioPorts {
  std::shared_ptr<platform::AudioSessions> audio;
  std::shared_ptr<platform::Desktop> desktop;
  // The names and icons of executables; null means the process-wide cache.
  app_media::AudioAppInfoCache* info_cache = nullptr;
};

struct AppInfo {
  std::string name;
  SharedIcon icon;  // PNG data URL, or null
  bool operator==(const AppInfo&) const = default;
};

// Found names and icons by exact app id; never pruned, so a name found once stays.
using AppInfoCache = std::unordered_map<std::string, AppInfo>;

// The audio applications of one listing, listed at most once however many ids it names.
using AudioSlot = std::optional<std::vector<app_media::AudioApp>>;

// Every application with a live audio session; an error when they cannot be listed.
velmora::Expected<std::vector<app_media::AudioApp>> list_audio_apps(const AudioPorts& ports);

// The executable name of an audio application as ids are matched against it: its `exe`
// lower-cased, without one trailing ".exe".
std::string audio_app_match_name(const app_media::AudioApp& app);

// The name and icon of an app id: from the cache, else from the audio application whose
// executable the id names (not "system"), else from the Apps folder. Only a found answer
// is cached, so an unknown id is looked up again next time.
std::optional<AppInfo> app_display_info(AppInfoCache& cache, const std::string& app_id,
                                        AudioSlot& slot, const AudioPorts& ports);

// The names and icons that one look-up finds for `ids`, the audio applications listed at
// most once; an id that found nothing is left out. Runs off the engine thread.
using FoundNames = std::vector<std::pair<std::string, AppInfo>>;
FoundNames look_up_names(const std::vector<std::string>& ids, const AudioPorts& ports);

}  // namespace tunedock::engine
