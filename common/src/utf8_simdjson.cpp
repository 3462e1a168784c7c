// The whole-text UTF-8 check through simdjson's validator (many gigabytes per second).
#include <simdjson.h>

#include "json_internal.hpp"

namespace velmora::json {

bool valid_utf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

}  // namespace velmora::json
