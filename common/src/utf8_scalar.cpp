// The whole-text UTF-8 check a sequence at a time, for builds without simdjson (Debian has
// no mingw build of it).
#include <cstdint>
#include <cstring>

#include "json_internal.hpp"
#include "velmora/text.hpp"

namespace velmora::json {

bool valid_utf8(std::string_view text) {
  return velmora::is_valid_utf8(text);
}

}  // namespace velmora::json

namespace velmora {

bool is_valid_utf8_wide(std::string_view s) {
  // Eight bytes at a time while they are ASCII, which most texts are throughout.
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & highs) break;
  }
  return is_valid_utf8(s.substr(i));
}

}  // namespace velmora
