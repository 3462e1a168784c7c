// The whole-text UTF-8 check a sequence at a time, for builds without simdjson (Debian has
// no mingw build of it).
#include "json_scan.hpp"
#include "velmora/text.hpp"

namespace velmora::json::scan {

bool valid_utf8(std::string_view text) {
  return velmora::is_valid_utf8(text);
}

}  // namespace velmora::json::scan
