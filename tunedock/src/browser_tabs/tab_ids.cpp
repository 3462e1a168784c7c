/*
 * Formats request ids from a counter: 7 becomes "media-7".
 */
#include "browser_tabs/tab_ids.hpp"

#include <fmt/format.h>

namespace tunedock::browser_tabs {

std::string tab_request_id(std::uint64_t n) {
  return fmt::format("media-{}", n);
}

}  // namespace tunedock::browser_tabs
