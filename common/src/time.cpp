/*
 * Reads the system clock as milliseconds since the Unix epoch; a time before the epoch gives zero.
 */
#include "velmora/time.hpp"

#include <chrono>

namespace velmora {

std::uint64_t unix_now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace velmora
