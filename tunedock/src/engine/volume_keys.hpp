#pragma once
// The volume keys: which application a key goes to and the volume it sets, as plain
// functions over the audio applications of one listing, and the key's action.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_media/audio_apps.hpp"
#include "engine/engine_message.hpp"
#include "engine/types.hpp"

namespace tunedock::engine {

// A key within this long of the previous one goes to the same application.
inline constexpr std::chrono::seconds VOLUME_APP_REUSE{2};
// Above this peak an application counts as sounding.
inline constexpr float PEAK_THRESHOLD = 0.001f;

struct LastVolumeApp {
  std::string id;
  Instant at{};
};

// A volume as a whole percentage, halves away from zero; not-a-number reads 0 and values
// beyond the 32-bit range stop at its ends.
std::int32_t volume_percent(float volume);

// The percentage an Up or Down key sets: the next multiple of `step` above (Up) or below
// (Down) `v`, kept within 0..100. A step of 0 counts as 1.
std::int32_t stepped_percent(std::int32_t v, std::uint32_t step, VolumeKeyKind kind);

// The application of the previous key when that was under VOLUME_APP_REUSE ago (or in the
// future) and it is still listed.
std::optional<std::size_t> reused_volume_app(const std::vector<app_media::AudioApp>& apps,
                                             const std::optional<LastVolumeApp>& last, Instant now);

// The first application (not "system") whose executable a playing target's id names,
// trying the targets in the order given.
std::optional<std::size_t> volume_app_of_targets(const std::vector<app_media::AudioApp>& apps,
                                                 const std::vector<MediaTarget>& playing);

// The loudest application above PEAK_THRESHOLD (not "system"); the later of equal peaks.
std::optional<std::size_t> loudest_volume_app(const std::vector<app_media::AudioApp>& apps);

// The key's own virtual-key code, for passing it on.
unsigned volume_vk(VolumeKeyKind kind);

struct Engine;

// A volume key at the engine's edge: one listing of the audio applications, the choice
// above, then the one platform call it asks for; without an application the key passes on.
void volume_key(Engine& e, VolumeKeyKind kind, Instant now);

}  // namespace tunedock::engine
