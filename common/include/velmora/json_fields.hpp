#pragma once
// Checking the fields of a JSON object that comes from outside.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "velmora/expected.hpp"

namespace velmora::json {

// Refuses a field that is not in `known` ("unknown field `{key}`"), so that a typo is
// not silently ignored.
Status only_fields(const nlohmann::ordered_json& object,
                   std::initializer_list<std::string_view> known);

}  // namespace velmora::json
