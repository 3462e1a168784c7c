// The whole-text UTF-8 check through simdjson's validator (many gigabytes per second).
#include <simdjson.h>

#include "json_internal.hpp"
#include "velmora/text.hpp"

namespace velmora::json {

bool valid_utf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

}  // namespace velmora::json

namespace velmora {

bool is_valid_utf8_wide(std::string_view s) {
  return simdjson::validate_utf8(s.data(), s.size());
}

}  // namespace velmora
