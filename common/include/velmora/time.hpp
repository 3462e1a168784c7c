#pragma once
#include <chrono>
#include <cstdint>

namespace velmora {

// Ticks of 100 ns between 1601-01-01 and 1970-01-01 (the platform's file-time epoch).
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116'444'736'000'000'000ULL;

// A file time (100 ns ticks since 1601) as whole Unix milliseconds; 0 before 1970.
constexpr std::uint64_t unix_ms_from_file_time(std::uint64_t ticks) {
  return ticks < kFileTimeUnixEpoch ? 0 : (ticks - kFileTimeUnixEpoch) / 10'000;
}

// The system time as whole Unix milliseconds; 0 for any time before 1970.
std::uint64_t unix_now_ms();

// A moment as the calendar and the clock show it in UTC, to the second.
struct UtcTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const UtcTime&) const = default;
};

// The UTC date and time of `when`, from the system's calendar (platform/). A moment before
// 1970 or beyond what the system's calendar holds reads 1970-01-01 00:00:00.
UtcTime utc_time(std::chrono::system_clock::time_point when);

}  // namespace velmora
