#pragma once
#include <string>

namespace velmora {

// The operating system's error text: "{message} (os error {code})". The code is an
// errno value, on Windows a system error code (GetLastError).
std::string os_error_text(int code);
// The same for the calling thread's last error (errno; GetLastError on Windows).
std::string last_os_error_text();

}  // namespace velmora
