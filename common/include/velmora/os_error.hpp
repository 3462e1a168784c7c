#pragma once
#include <string>

namespace velmora {

// The operating system's error text: "{message} (os error {code})".
std::string os_error_text(int code);
// The same for the current errno.
std::string last_os_error_text();

}  // namespace velmora
