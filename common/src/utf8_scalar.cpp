// The whole-text UTF-8 check a sequence at a time, for builds without simdjson (Debian has
// no mingw build of it).
#include "json_internal.hpp"
#include "velmora/text.hpp"

namespace velmora::json {

bool valid_utf8(std::string_view text) {
  return velmora::is_valid_utf8(text);
}

}  // namespace velmora::json
