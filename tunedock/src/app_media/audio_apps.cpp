/*
 * Turns the platform's audio sessions into one AudioApp per session name, and applies volume and
 * mute changes back to every session with that name. list_audio_sessions merges sessions by name,
 * fills in names and icons from AudioAppInfoCache, rounds volumes and sorts with audio_app_order.
 * The cache is shared across threads behind a mutex; it is looked up under the lock and filled
 * outside it. The setters list the sessions again on each call and match them by the same name
 * used as the app's id.
 */
#include "app_media/audio_apps.hpp"

#include <algorithm>
#include <cmath>

#include "app_media/icon_png.hpp"
#include "velmora/app_names.hpp"
#include "velmora/json_write.hpp"

namespace tunedock::app_media {

namespace {

// Peaks above this count as audible when sorting; 0.001 or less sorts with the silent apps.
constexpr float kAudiblePeak = 0.001f;

std::string stem_of(std::string file) {
  // Strips every trailing ".exe", so "a.exe.exe" becomes "a"; the test is case-sensitive.
  while (file.size() >= 4 && file.compare(file.size() - 4, 4, ".exe") == 0)
    file.resize(file.size() - 4);
  return file;
}

float round2(float v) {
  // Rounds through double to two decimals, so 0.456 becomes 0.46.
  return static_cast<float>(std::round(static_cast<double>(v) * 100.0) / 100.0);
}

}  // namespace

std::string exe_of(std::string_view id) {
  auto p = id.find_last_of("\\/");
  return std::string(p == std::string_view::npos ? id : id.substr(p + 1));
}

nlohmann::ordered_json audio_app_json(const AudioApp& a) {
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["name"] = a.name;
  j["exe"] = a.exe;
  j["icon"] = a.icon ? nlohmann::ordered_json(*a.icon) : nlohmann::ordered_json(nullptr);
  j["volume"] = velmora::json::shortest_double(a.volume);
  j["muted"] = a.muted;
  j["peak"] = velmora::json::shortest_double(a.peak);
  return j;
}

bool audio_app_order(const AudioApp& a, const AudioApp& b) {
  bool a_loud = a.peak > kAudiblePeak, b_loud = b.peak > kAudiblePeak;
  // Audible apps sort first; among apps equally audible, "system" goes last, then names compare by
  // lower-cased text.
  if (a_loud != b_loud) return a_loud;
  bool a_sys = a.id == "system", b_sys = b.id == "system";
  if (a_sys != b_sys) return b_sys;
  return velmora::unicode_lower(a.name) < velmora::unicode_lower(b.name);
}

AudioAppInfoCache::Info AudioAppInfoCache::get(const std::string& id, platform::Desktop& desktop) {
  {
    std::lock_guard lk(mu_);
    if (auto it = map_.find(id); it != map_.end()) return it->second;
  }
  // Made without the lock: reading version resources and icons is slow, and two threads
  // making the same entry at once only store the same thing twice.
  Info info;
  if (id == "system") {
    info.name = "System sounds";
  } else {
    auto name = desktop.file_display_name(id);
    // An empty display name counts as missing and falls back to the file name without ".exe".
    info.name = name && !name->empty() ? *name : stem_of(exe_of(id));
    if (auto px = desktop.file_icon(id)) {
      // icon_png_data_url gives nullopt unless there are exactly 48 x 48 x 4 bytes, leaving the
      // icon empty.
      std::vector<std::uint8_t> rgba(px->begin(), px->end());
      info.icon = icon_png_data_url(rgba);
    }
  }
  std::lock_guard lk(mu_);
  map_[id] = info;
  return info;
}

AudioAppInfoCache& audio_app_info_cache() {
  // Never deleted, so it stays usable during static destruction.
  static AudioAppInfoCache* cache = new AudioAppInfoCache;
  return *cache;
}

velmora::Expected<std::vector<AudioApp>> list_audio_sessions(platform::AudioSessions& audio,
                                                             platform::Desktop& desktop,
                                                             AudioAppInfoCache& cache) {
  auto sessions = audio.list_sessions();
  if (!sessions) return velmora::Error{sessions.error()};
  std::vector<AudioApp> apps;
  for (const auto& s : *sessions) {
    // Sessions that report no volume or no mute state are left out entirely.
    if (!s.volume || !s.muted) continue;
    float peak = s.peak.value_or(0.0f);
    auto same =
        std::find_if(apps.begin(), apps.end(), [&](const AudioApp& a) { return a.id == s.name; });
    if (same != apps.end()) {
      // Merged so that the app is muted only if all its sessions are, and the loudest volume and
      // peak win; sessions at 0.3 muted and 0.8 unmuted give 0.8 unmuted.
      same->muted = same->muted && *s.muted;
      same->volume = std::max(same->volume, *s.volume);
      same->peak = std::max(same->peak, peak);
      continue;
    }
    auto info = cache.get(s.name, desktop);
    apps.push_back(
        AudioApp{s.name, info.name, exe_of(s.name), info.icon, *s.volume, *s.muted, peak});
  }
  // Rounded after merging, so the maximum is taken over the exact values.
  for (auto& a : apps) a.volume = round2(a.volume);
  // stable_sort keeps the platform's order among apps that compare equal.
  std::stable_sort(apps.begin(), apps.end(), audio_app_order);
  return apps;
}

namespace {

template <class Set>
velmora::Status for_each_session_of(platform::AudioSessions& audio, const std::string& id,
                                    Set set) {
  auto sessions = audio.list_sessions();
  if (!sessions) return velmora::Error{sessions.error()};
  bool matched = false;
  for (const auto& s : *sessions) {
    if (s.name != id) continue;
    matched = true;
    // The first failing session stops the loop; sessions handled before it keep the new value.
    if (auto st = set(s.handle); !st) return st;
  }
  // Finding no session with that id is an error too, worded for the user.
  if (!matched) return velmora::Error{exe_of(id) + " isn't playing audio anymore"};
  return {};
}

}  // namespace

velmora::Status set_audio_volume(platform::AudioSessions& audio, const std::string& id,
                                 float volume) {
  // NaN is turned into 0 first, since it would pass clamp unchanged; 1.5 becomes 1.
  float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  return for_each_session_of(audio, id, [&](std::uint64_t h) { return audio.set_volume(h, v); });
}

velmora::Status mute_audio_sessions(platform::AudioSessions& audio, const std::string& id,
                                    bool muted) {
  return for_each_session_of(audio, id, [&](std::uint64_t h) { return audio.set_mute(h, muted); });
}

}  // namespace tunedock::app_media
