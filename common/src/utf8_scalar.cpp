// The whole-text UTF-8 check a sequence at a time, for builds without simdjson (Debian has
// no mingw build of it).
#include "json_scan.hpp"

namespace velmora::json::scan {

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t n = utf8_len(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace velmora::json::scan
