#include "velmora/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace velmora {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace velmora
