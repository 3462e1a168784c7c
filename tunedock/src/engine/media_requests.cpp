// The now-playing request and the volume keys at the engine's edge: one listing, the
// pure decisions, then the one platform call the decision asks for.

#include <fmt/format.h>

#include "engine/app_info.hpp"
#include "engine/media_lists.hpp"
#include "engine/now_playing_list.hpp"
#include "engine/volume_keys.hpp"
#include "velmora/log.hpp"

namespace tunedock {

namespace {

// Built once, on the first call, and shared by every later volume key.
const velmora::log::Logger& platform_lg() {
  static const auto l = velmora::log::target("tunedock_lib::platform::windows");
  return l;
}

// Returns the text shown to the user. Every failure becomes "Volume change failed: …", and the
// platform calls stop at the first one.
std::string volume_change(const AudioPorts& ports, const sessions::AudioApp& app,
                          VolumeKeyKind kind, std::uint32_t step) {
  auto failed = [](const velmora::Status& s) {
    return fmt::format("Volume change failed: {}", s.error());
  };
  if (!ports.audio) return failed(velmora::make_error("no audio sessions facility"));
  auto& audio = *ports.audio;
  if (kind == VolumeKeyKind::Mute) {
    // Toggles mute, and the text reflects the state before the toggle: an app that was muted
    // reports "Unmuted".
    const auto r = sessions::mute_audio_sessions(audio, app.id, !app.muted);
    if (!r) return failed(r);
    return app.muted ? "Unmuted" : "Muted";
  }
  // The new level is computed as a whole percent from the app's current volume, the step and the
  // direction.
  const std::int32_t next = stepped_percent(volume_percent(app.volume), step, kind);
  if (kind == VolumeKeyKind::Up && app.muted) {
    // Raising a muted application's volume would change nothing the user can hear.
    if (const auto r = sessions::mute_audio_sessions(audio, app.id, false); !r) return failed(r);
  }
  // The platform takes a fraction, so 35 % is passed as 0.35f.
  const auto r = sessions::set_audio_volume(audio, app.id, static_cast<float>(next) / 100.0f);
  if (!r) return failed(r);
  return fmt::format("Volume {}%", next);
}

}  // namespace

std::vector<NowPlayingSession> now_playing(Engine& e, Instant now) {
  auto list = list_sessions(e, now);
  const auto seen = seen_of(list);
  e.play_history = rebuild_history(e.play_history, seen, now);
  apply_pin_expiry(e.pin, seen, now);
  update_dismissals(e.dismissed, list);
  drop_dismissed(list, e.dismissed);
  // The settings are copied under the shared lock, so the lock is not held while the jump lengths
  // are applied or the list is sorted.
  Settings settings;
  {
    std::shared_lock lk(e.settings->mu);
    settings = e.settings->value;
  }
  apply_jump_lengths(list, settings);
  sort_now_playing(list, e.play_history, now);
  filter_idle(list, e.play_history, now);
  mark_key_target(list, e.play_history, e.pin.pinned);
  return list;
}

void volume_key(Engine& e, VolumeKeyKind kind, Instant now) {
  auto listed = list_audio_apps(e.ports.audio);
  if (!listed) platform_lg()->warn("listing audio sessions failed: {}", listed.error());
  const std::vector<sessions::AudioApp> apps =
      listed ? std::move(*listed) : std::vector<sessions::AudioApp>{};

  // The app that took the last volume key is tried first. Failing that, the first playing target
  // in the list's order with a matching audio app is used, then the loudest app.
  auto chosen = reused_volume_app(apps, e.last_volume_app, now);
  if (!chosen) {
    auto refreshed = refresh_targets(e, now);
    std::vector<MediaTarget> playing;
    for (auto& t : refreshed.targets)
      if (t.playing) playing.push_back(std::move(t));
    // Sorting matters only when two or more targets play; with one, the order cannot change the
    // choice.
    if (playing.size() >= 2) sort_targets(playing, e.play_history, e.pin.pinned);
    chosen = volume_app_of_targets(apps, playing);
    if (!chosen) chosen = loudest_volume_app(apps);
  }
  // When no audio app can be chosen, the key is handed on through the desktop as a marked key
  // instead of being acted on here.
  if (!chosen) {
    e.ports.desktop->send_marked_key(volume_vk(kind));
    return;
  }
  const sessions::AudioApp& app = apps[*chosen];
  std::uint32_t step = 0;
  {
    std::shared_lock lk(e.settings->mu);
    step = e.settings->value.volume_step;
  }
  std::string summary = volume_change(e.ports.audio, app, kind, step);
  // Recorded after the change, even a failed one, so a quick next press can reuse the same app.
  e.last_volume_app = LastVolumeApp{app.id, now};
  notify(e, app.exe, app.name, std::move(summary));
}

}  // namespace tunedock
