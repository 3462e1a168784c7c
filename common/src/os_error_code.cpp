/*
 * System codes read like errno errors; others give their category message and number.
 */
#include "velmora/os_error.hpp"

namespace velmora {

std::string error_code_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return os_error_text(ec.value());
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace velmora
