#include "velmora/os_error.hpp"

#include <windows.h>

#include <string>

#include "velmora/windows/error.hpp"

namespace velmora {

std::string os_error_text(int code) {
  std::string text = win::system_message(static_cast<DWORD>(code));
  // The system's texts end with ".\r\n"; one log line wants neither the line break nor
  // the full stop before our own suffix.
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() {
  return os_error_text(static_cast<int>(GetLastError()));
}

}  // namespace velmora
