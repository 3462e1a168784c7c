#pragma once
// Text of a failed platform call: the error's message, a blank and the result code in
// parentheses as "0x" and eight upper-case hex digits ("Element not found. (0x80070490)");
// without a message, the code alone ("0x80070490").

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

struct PlatformError {
  std::uint32_t code = 0;  // HRESULT
  std::string message;     // may be empty

  std::string text() const;
};

std::string hresult_hex(std::uint32_t code);
std::string platform_error_text(std::string_view message, std::uint32_t code);

}  // namespace velmora
