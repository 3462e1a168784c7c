#include "engine/volume_keys.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/app_info.hpp"
#include "velmora/app_names.hpp"

namespace tunedock {

namespace {

bool candidate(const sessions::AudioApp& app) {
  return app.id != "system";
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

}  // namespace

std::int32_t volume_percent(float volume) {
  if (std::isnan(volume)) return 0;
  const double v = std::round(static_cast<double>(volume) * 100.0);
  if (v <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (v >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::int32_t stepped_percent(std::int32_t v, std::uint32_t step, VolumeKeyKind kind) {
  const std::int64_t s = std::max<std::uint32_t>(step, 1);
  const std::int64_t next =
      kind == VolumeKeyKind::Up ? (floor_div(v, s) + 1) * s : (ceil_div(v, s) - 1) * s;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(next, 0, 100));
}

std::optional<std::size_t> reused_volume_app(const std::vector<sessions::AudioApp>& apps,
                                             const std::optional<LastVolumeApp>& last,
                                             Instant now) {
  if (!last) return std::nullopt;
  if (now > last->at && now - last->at >= VOLUME_APP_REUSE) return std::nullopt;
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (apps[i].id == last->id) return i;
  return std::nullopt;
}

std::optional<std::size_t> volume_app_of_targets(const std::vector<sessions::AudioApp>& apps,
                                                 const std::vector<MediaTarget>& playing) {
  std::vector<std::string> names;
  names.reserve(apps.size());
  for (const auto& a : apps) names.push_back(audio_app_match_name(a));
  for (const auto& t : playing)
    for (std::size_t i = 0; i < apps.size(); ++i)
      if (candidate(apps[i]) && velmora::id_matches_name(t.id, names[i])) return i;
  return std::nullopt;
}

std::optional<std::size_t> loudest_volume_app(const std::vector<sessions::AudioApp>& apps) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < apps.size(); ++i) {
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

}  // namespace tunedock
