/*
 * Converts a time point to UTC calendar fields. Times before 1970, or a failed conversion, give a
 * default UtcTime.
 */
#include <time.h>

#include "velmora/time.hpp"

namespace velmora {

UtcTime utc_time(std::chrono::system_clock::time_point when) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  if (secs < 0 || !gmtime_r(&secs, &tm)) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace velmora
