#pragma once
// The JSON writers: pretty (two-space indent, "key": value, empty containers as [] and {},
// no final line break) and compact (no whitespace). Key order is the value's own:
// nlohmann::ordered_json keeps insertion order (records), nlohmann::json sorts keys by
// their bytes. Non-finite floats are written as null; invalid UTF-8 in strings is
// replaced rather than aborting the write.

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::json {

std::string pretty(const nlohmann::ordered_json& v);
std::string pretty(const nlohmann::json& v);
std::string compact(const nlohmann::ordered_json& v);
std::string compact(const nlohmann::json& v);

// A float for an answer: the number, or null when it is not finite.
nlohmann::ordered_json finite_or_null(double d);

// A 32-bit float as the double that is written as the float's shortest decimal form
// (0.45f -> 0.45, not 0.44999998807907104). Not finite: the same value.
double shortest_double(float f);

}  // namespace velmora::json
