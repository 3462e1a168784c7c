/*
 * Formats an error as its message and, in parentheses, the code as 0x and eight upper-case hex
 * digits; an empty message gives the hex alone.
 */
#include "velmora/platform_error.hpp"

#include <cstdio>

namespace velmora {

std::string hresult_hex(std::uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", code);
  return buf;
}

std::string platform_error_text(std::string_view message, std::uint32_t code) {
  if (message.empty()) return hresult_hex(code);
  return std::string(message) + " (" + hresult_hex(code) + ")";
}

std::string PlatformError::text() const {
  return platform_error_text(message, code);
}

}  // namespace velmora
