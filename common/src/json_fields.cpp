/*
 * Fails on the first key, in the object's order, that is not in `known`; listed keys may be
 * absent.
 */
#include "velmora/json_fields.hpp"

#include <algorithm>
#include <string>

namespace velmora::json {

Status only_fields(const nlohmann::ordered_json& object,
                   std::initializer_list<std::string_view> known) {
  for (const auto& [k, v] : object.items())
    if (std::find(known.begin(), known.end(), k) == known.end())
      return Error{"unknown field `" + k + "`"};
  return {};
}

}  // namespace velmora::json
