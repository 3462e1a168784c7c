#include "velmora/json_write.hpp"

#include <cmath>

namespace velmora::json {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}

std::string pretty(const nlohmann::ordered_json& v) {
  return v.dump(2, ' ', false, kReplace);
}
std::string pretty(const nlohmann::json& v) {
  return v.dump(2, ' ', false, kReplace);
}
std::string compact(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', false, kReplace);
}
std::string compact(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, kReplace);
}

nlohmann::ordered_json finite_or_null(double d) {
  if (!std::isfinite(d)) return nullptr;
  return d;
}

}  // namespace velmora::json
