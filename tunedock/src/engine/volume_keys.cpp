/*
 * Handles a volume key by stepping, muting or unmuting one application's audio sessions, or passes
 * the key on when no application fits. The choice tries the app used within VOLUME_APP_REUSE, then
 * the app matching the best-ranked playing target, then the loudest app above PEAK_THRESHOLD.
 * Listing and changing run on the audio worker, and the summary goes to notify.
 */
#include "engine/volume_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/app_info.hpp"
#include "engine/engine_state.hpp"
#include "velmora/app_names.hpp"
#include "velmora/log.hpp"

namespace tunedock::engine {

namespace {

// The "system" entry never gets a per-application change; both the target matching and the
// loudness choice skip it.
bool candidate(const app_media::AudioApp& app) {
  return app.id != "system";
}

// Integer division truncates toward zero, so a negative remainder moves the quotient down one:
// floor_div(-7, 5) is -1 - 1 = -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

}  // namespace

// Rounds the 0..1 scalar to a whole percent, so 0.474 gives 47; NaN reads as 0, and values beyond
// int32 saturate.
std::int32_t volume_percent(float volume) {
  if (std::isnan(volume)) return 0;
  const double v = std::round(static_cast<double>(volume) * 100.0);
  if (v <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (v >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Moves to the next multiple of the step strictly above or below: with step 5, 47 goes to 50 or
// 45, and 50 goes to 55 or 45. A step of 0 counts as 1, 64-bit math avoids overflow, and the
// result is clamped to 0..100.
std::int32_t stepped_percent(std::int32_t v, std::uint32_t step, VolumeKeyKind kind) {
  const std::int64_t s = std::max<std::uint32_t>(step, 1);
  const std::int64_t next =
      kind == VolumeKeyKind::Up ? (floor_div(v, s) + 1) * s : (ceil_div(v, s) - 1) * s;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(next, 0, 100));
}

std::optional<std::size_t> reused_volume_app(const std::vector<app_media::AudioApp>& apps,
                                             const std::optional<LastVolumeApp>& last,
                                             Instant now) {
  if (!last) return std::nullopt;
  // A reading taken at or before the remembered instant still counts as inside the reuse window.
  if (now > last->at && now - last->at >= VOLUME_APP_REUSE) return std::nullopt;
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (apps[i].id == last->id) return i;
  return std::nullopt;
}

std::optional<std::size_t> volume_app_of_targets(const std::vector<app_media::AudioApp>& apps,
                                                 const std::vector<MediaTarget>& playing) {
  std::vector<std::string> names;
  names.reserve(apps.size());
  for (const auto& a : apps) names.push_back(audio_app_match_name(a));
  // Targets are tried in their given order first, so the best-ranked playing target decides; among
  // apps, the first listed match wins.
  for (const auto& t : playing)
    for (std::size_t i = 0; i < apps.size(); ++i)
      if (candidate(apps[i]) && velmora::id_matches_name(t.id, names[i])) return i;
  return std::nullopt;
}

std::optional<std::size_t> loudest_volume_app(const std::vector<app_media::AudioApp>& apps) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    // The negated comparison also skips a NaN peak; with >=, an equal peak later in the list
    // replaces the earlier one.
    if (!candidate(apps[i]) || !(apps[i].peak > PEAK_THRESHOLD)) continue;
    if (!best || apps[i].peak >= apps[*best].peak) best = i;
  }
  return best;
}

unsigned volume_vk(VolumeKeyKind kind) {
  switch (kind) {
    case VolumeKeyKind::Up:
      return kVkVolumeUp;
    case VolumeKeyKind::Down:
      return kVkVolumeDown;
    case VolumeKeyKind::Mute:
      break;
  }
  return kVkVolumeMute;
}

namespace {

const velmora::log::Logger& platform_lg() {
  static const auto l = velmora::log::target("tunedock_lib::platform::windows");
  return l;
}

std::string volume_change(const AudioPorts& ports, const app_media::AudioApp& app,
                          VolumeKeyKind kind, std::uint32_t step) {
  auto failed = [](const velmora::Status& s) {
    return fmt::format("Volume change failed: {}", s.error());
  };
  if (!ports.audio) return failed(velmora::make_error("no audio sessions facility"));
  auto& audio = *ports.audio;
  if (kind == VolumeKeyKind::Mute) {
    const auto r = app_media::mute_audio_sessions(audio, app.id, !app.muted);
    if (!r) return failed(r);
    // The summary follows the toggle: a muted app gets unmuted and reads "Unmuted".
    return app.muted ? "Unmuted" : "Muted";
  }
  const std::int32_t next = stepped_percent(volume_percent(app.volume), step, kind);
  if (kind == VolumeKeyKind::Up && app.muted) {
    // Raising a muted application's volume would change nothing the user can hear.
    if (const auto r = app_media::mute_audio_sessions(audio, app.id, false); !r) return failed(r);
  }
  const auto r = app_media::set_audio_volume(audio, app.id, static_cast<float>(next) / 100.0f);
  if (!r) return failed(r);
  return fmt::format("Volume {}%", next);
}

}  // namespace

void volume_key(Engine& e, VolumeKeyKind kind, Instant now) {
  auto listed = e.audio_worker->run<std::vector<app_media::AudioApp>>(
      [ports = e.ports.audio] { return list_audio_apps(ports); }, e.audio_limit);
  if (!listed) platform_lg()->warn("listing audio sessions failed: {}", listed.error());
  // A failed listing is logged and treated as no applications, so the key ends up being passed on.
  const std::vector<app_media::AudioApp> apps =
      listed ? std::move(*listed) : std::vector<app_media::AudioApp>{};

  auto chosen = reused_volume_app(apps, e.last_volume_app, now);
  if (!chosen) {
    auto refreshed = refresh_targets(e, now);
    std::vector<MediaTarget> playing;
    for (auto& t : refreshed.targets)
      if (t.playing) playing.push_back(std::move(t));
    // Sorting matters only with two or more playing, and it puts pinned and recently started
    // targets first for the matching.
    if (playing.size() >= 2) sort_targets(playing, e.play_history, e.pin.pinned);
    chosen = volume_app_of_targets(apps, playing);
    if (!chosen) chosen = loudest_volume_app(apps);
  }
  if (!chosen) {
    send_marked_key(e, volume_vk(kind));
    return;
  }
  const app_media::AudioApp& app = apps[*chosen];
  const std::uint32_t step = e.settings->snapshot()->value.volume_step;
  auto changed = e.audio_worker->run<std::string>(
      [ports = e.ports.audio, app, kind, step]() -> velmora::Expected<std::string> {
        return volume_change(ports, app, kind, step);
      },
      e.audio_limit);
  std::string summary =
      changed ? std::move(*changed) : fmt::format("Volume change failed: {}", changed.error());
  // Recorded even when the change failed, so the next press within the reuse window goes to the
  // same app.
  e.last_volume_app = LastVolumeApp{app.id, now};
  notify(e, app.exe, app.name, std::move(summary));
}

}  // namespace tunedock::engine
