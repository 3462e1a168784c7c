/*
 * Serialises JSON values as two-space indented or single-line text, with invalid UTF-8 replaced by
 * U+FFFD instead of throwing. It also converts numbers into values JSON can hold.
 */
#include "velmora/json_write.hpp"

#include <charconv>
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

// JSON has no NaN or infinity, so those become null.
nlohmann::ordered_json finite_or_null(double d) {
  if (!std::isfinite(d)) return nullptr;
  return d;
}

// to_chars gives the shortest text that reads back as the same float. So 0.1f becomes the double
// 0.1, not 0.100000001490116.
double shortest_double(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace velmora::json
