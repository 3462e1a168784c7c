/*
 * Finds the name and icon the mixer shows for an app id. app_display_info tries the caller's
 * cache, then the audio sessions, then the desktop's Apps folder item, and caches only hits. The
 * sessions are listed lazily into an AudioSlot that the caller keeps, so one batch lists them
 * once. look_up_names runs this over a list of ids with a throwaway cache and one shared slot.
 */
#include "engine/app_info.hpp"

#include "app_media/icon_png.hpp"
#include "velmora/app_names.hpp"
#include "velmora/text.hpp"

namespace tunedock::engine {

velmora::Expected<std::vector<app_media::AudioApp>> list_audio_apps(const AudioPorts& ports) {
  if (!ports.audio || !ports.desktop) return velmora::make_error("no audio sessions facility");
  // A null info_cache selects the process-wide cache.
  auto& cache = ports.info_cache ? *ports.info_cache : app_media::audio_app_info_cache();
  return app_media::list_audio_sessions(*ports.audio, *ports.desktop, cache);
}

std::string audio_app_match_name(const app_media::AudioApp& app) {
  return velmora::exe_stem(app.exe);
}

namespace {

std::optional<AppInfo> from_audio_apps(const std::string& app_id, AudioSlot& slot,
                                       const AudioPorts& ports) {
  if (!slot) {
    auto apps = list_audio_apps(ports);
    // A listing failure is stored as an empty list, so the slot counts as filled and is not
    // retried within the same batch.
    slot = apps ? std::move(*apps) : std::vector<app_media::AudioApp>{};
  }
  for (const auto& app : *slot) {
    // The "system" entry never supplies a name.
    if (app.id == "system") continue;
    if (velmora::id_matches_name(app_id, audio_app_match_name(app)))
      return AppInfo{app.name,
                     app.icon ? std::make_shared<const std::string>(*app.icon) : SharedIcon{}};
  }
  return std::nullopt;
}

std::optional<AppInfo> from_apps_folder(const std::string& app_id, const AudioPorts& ports) {
  if (!ports.desktop) return std::nullopt;
  auto item = ports.desktop->apps_folder_item(app_id);
  // A name that did not decode cleanly is no name: it would reach the mixer garbled.
  if (!item || !velmora::is_valid_utf8(item->display_name)) return std::nullopt;
  AppInfo info{std::move(item->display_name), nullptr};
  if (item->icon) {
    // The icon bytes are converted to a PNG data URL; if that fails, the icon stays null but the
    // name is kept.
    auto url = app_media::icon_png_data_url(
        std::vector<std::uint8_t>(item->icon->begin(), item->icon->end()));
    if (url) info.icon = std::make_shared<const std::string>(std::move(*url));
  }
  return info;
}

}  // namespace

std::optional<AppInfo> app_display_info(AppInfoCache& cache, const std::string& app_id,
                                        AudioSlot& slot, const AudioPorts& ports) {
  if (auto it = cache.find(app_id); it != cache.end()) return it->second;
  auto info = from_audio_apps(app_id, slot, ports);
  // The Apps folder is consulted only when the audio sessions found nothing.
  if (!info) info = from_apps_folder(app_id, ports);
  if (info) cache.emplace(app_id, *info);
  return info;
}

FoundNames look_up_names(const std::vector<std::string>& ids, const AudioPorts& ports) {
  FoundNames found;
  // A fresh, empty cache each call, so nothing found here persists between calls.
  AppInfoCache none;
  AudioSlot slot;
  for (const auto& id : ids)
    if (auto info = app_display_info(none, id, slot, ports)) found.emplace_back(id, *info);
  return found;
}

}  // namespace tunedock::engine
