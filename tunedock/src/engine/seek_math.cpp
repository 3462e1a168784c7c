/*
 * Computes where relative and absolute seeks land, in milliseconds, and the short texts shown
 * after actions. seek_base picks the starting point, relative_position adds the jump with
 * saturating arithmetic and caps it near the end, and position_text and relative_seek_summary
 * format the result.
 */
#include "engine/seek_math.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "velmora/saturating.hpp"

namespace tunedock::engine {

std::optional<std::uint64_t> seek_base(const MediaTarget& target,
                                       const std::optional<LastSeek>& last, Instant now) {
  if (!target.can_seek) return std::nullopt;
  if (last && last->target_id == target.id) {
    const auto passed = now > last->at ? now - last->at : Instant::duration(0);
    // A seek on the same target shortly after the last one starts from where that seek asked to
    // go, plus the time since when playing. Example: the last seek asked for 60000 ms while
    // playing 1200 ms ago, so the base is 61200. Two quick +30 s presses then add up instead of
    // both starting from the position the target reported.
    if (passed < kSeekAccumulation) {
      auto base = static_cast<std::uint64_t>(std::max<std::int64_t>(0, last->position.count()));
      if (last->playing) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(passed).count();
        base = velmora::sat_add(base, static_cast<std::uint64_t>(ms));
      }
      return base;
    }
  }
  return target.position_ms;
}

std::uint64_t capped_position(std::uint64_t position_ms, std::optional<std::uint64_t> duration_ms) {
  if (!duration_ms) return position_ms;
  // The cap is one second before the end: a duration of 90000 allows at most 89000, and a duration
  // under 1000 caps at 0.
  const std::uint64_t last = *duration_ms >= 1000 ? *duration_ms - 1000 : 0;
  return std::min(position_ms, last);
}

std::uint64_t relative_position(std::uint64_t base, bool back, std::uint32_t seconds,
                                std::optional<std::uint64_t> duration_ms) {
  const std::uint64_t jump = std::uint64_t{seconds} * 1000;
  const std::uint64_t pos = back ? velmora::sat_sub(base, jump) : velmora::sat_add(base, jump);
  // A duration of 0 is treated like an unknown one and leaves the position uncapped.
  if (duration_ms && *duration_ms > 0) return capped_position(pos, duration_ms);
  return pos;
}

std::string position_text(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  if (ms < 3'600'000) return fmt::format("{}:{:02}", s / 60, s % 60);
  // 3723000 ms gives "1:02:03".
  return fmt::format("{}:{:02}:{:02}", ms / 3'600'000, (ms / 60'000) % 60, s % 60);
}

std::string relative_seek_summary(bool back, std::uint32_t seconds, std::uint64_t position_ms) {
  return fmt::format("{}{} s \u2192 {}", back ? "\u2212" : "+", seconds,
                     position_text(position_ms));
}

std::int64_t ms_to_ticks(std::uint64_t ms) {
  return velmora::sat_mul(velmora::sat_cast<std::int64_t>(ms), std::int64_t{10'000});
}

std::string format_speed(double rate) {
  std::string s = fmt::format("{:.2f}", rate);
  while (s.find('.') != std::string::npos && s.ends_with('0')) s.pop_back();
  if (s.ends_with('.')) s.pop_back();
  return s;
}

std::string explain_tab_error(const std::string& error, std::string_view action) {
  if (error.find("discriminator") != std::string::npos ||
      error.find("ZodError") != std::string::npos)
    return fmt::format("the Brisko extension is too old to {}", action);
  return error;
}

}  // namespace tunedock::engine
