/*
 * Reads a variable with getenv and returns it only when its bytes are valid UTF-8.
 */
#include "platform/environment.hpp"

#include <cstdlib>

#include "velmora/text.hpp"

namespace tabferry {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  std::string s(v);
  if (!velmora::is_valid_utf8(s)) return std::nullopt;
  return s;
}

}  // namespace tabferry
