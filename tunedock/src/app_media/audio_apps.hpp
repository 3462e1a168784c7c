#pragma once
// Applications that play audio, one entry per executable image, as the mixer's volume
// list and the volume keys see them.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_sessions.hpp"
#include "platform/desktop.hpp"
#include "velmora/expected.hpp"

namespace tunedock::app_media {

struct AudioApp {
  std::string id;                   // the lower-cased image path, or "system"
  std::string name;                 // display name
  std::string exe;                  // last component of id
  std::optional<std::string> icon;  // PNG data URL
  float volume = 0;                 // largest of the sessions, rounded to two decimals
  bool muted = false;               // every session muted
  float peak = 0;                   // largest of the sessions

  bool operator==(const AudioApp&) const = default;
};

// The last component of an id: after its last backslash or slash.
std::string exe_of(std::string_view id);

nlohmann::ordered_json audio_app_json(const AudioApp& a);

// a comes before b: audible first, "system" after the others, then by lower-cased name.
bool audio_app_order(const AudioApp& a, const AudioApp& b);

// Names and icons of executables, made once per image path for the life of the process.
class AudioAppInfoCache {
 public:
  struct Info {
    std::string name;
    std::optional<std::string> icon;
  };
  // The cached info of `id`, or made from the desktop facility and stored.
  Info get(const std::string& id, platform::Desktop& desktop);

 private:
  std::mutex mu_;
  std::map<std::string, Info> map_;
};
AudioAppInfoCache& audio_app_info_cache();

// Every application with a live audio session, merged by id, rounded and sorted.
velmora::Expected<std::vector<AudioApp>> list_audio_sessions(
    platform::AudioSessions& audio, platform::Desktop& desktop,
    AudioAppInfoCache& cache = audio_app_info_cache());

// Sets the volume (clamped to 0..1) / mute state of every session of the application.
velmora::Status set_audio_volume(platform::AudioSessions& audio, const std::string& id,
                                 float volume);
velmora::Status mute_audio_sessions(platform::AudioSessions& audio, const std::string& id,
                                    bool muted);

}  // namespace tunedock::app_media
