#pragma once
#include <string>
#include <system_error>

namespace velmora {

// The operating system's error text: "{message} (os error {code})". The code is an
// errno value, on Windows a system error code (GetLastError).
std::string os_error_text(int code);
// The same for the calling thread's last error (errno; GetLastError on Windows).
std::string last_os_error_text();
// The text of an error code in its own category: the system's text for a code of the
// system category, else the category's message with the number in the same form. (On
// Windows std::filesystem reports errno values in the generic category, which the
// system's messages would misread as Windows error codes.)
std::string error_code_text(const std::error_code& ec);

}  // namespace velmora
