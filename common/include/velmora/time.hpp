#pragma once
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

}  // namespace velmora
