#pragma once
// Seek arithmetic and the texts of actions. All positions are milliseconds; everything
// saturates at the edges rather than wrapping.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_message.hpp"
#include "engine/types.hpp"

namespace tunedock::engine {

// Relative seeks within this time of the last one start from where it asked to go.
inline constexpr std::chrono::milliseconds kSeekAccumulation{2500};

struct LastSeek {
  std::string target_id;
  std::chrono::milliseconds position{0};
  Instant at{};
  bool playing = false;
};

// Where a relative seek starts, or nullopt when the target cannot be sought.
std::optional<std::uint64_t> seek_base(const MediaTarget& target,
                                       const std::optional<LastSeek>& last, Instant now);

// The position a relative seek goes to: never below 0, and at most a second before the
// end when the length is known.
std::uint64_t relative_position(std::uint64_t base, bool back, std::uint32_t seconds,
                                std::optional<std::uint64_t> duration_ms);

// The position a seek to an absolute position goes to (same cap at the end).
std::uint64_t capped_position(std::uint64_t position_ms, std::optional<std::uint64_t> duration_ms);

// "m:ss" below an hour, "h:mm:ss" from an hour on.
std::string position_text(std::uint64_t ms);

// "+30 s → 1:30" or "−15 s → 0:00".
std::string relative_seek_summary(bool back, std::uint32_t seconds, std::uint64_t position_ms);

// Milliseconds as the system's 100 ns ticks.
std::int64_t ms_to_ticks(std::uint64_t ms);

inline constexpr double kMinRate = 0.5;
inline constexpr double kMaxRate = 3.0;

// The rate with two decimals, trailing zeros and point removed: 1.0 gives "1".
std::string format_speed(double rate);

// A tab's answer that shows the extension predates the action, as the text to show.
std::string explain_tab_error(const std::string& error, std::string_view action);

}  // namespace tunedock::engine
