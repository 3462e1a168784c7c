/*
 * Formats a Win32 error code as a debug string holding its HRESULT and its system message.
 */
#include "platform/windows/error_description.hpp"

#include <windows.h>

#include <cstdint>

#include "velmora/platform_error.hpp"
#include "velmora/windows/error.hpp"

namespace tabferry::win {

// A code at or below zero as a LONG passes through unchanged; a positive one such as 5 becomes
// 0x80070005.
std::string error_description(unsigned long code) {
  // HRESULT_FROM_WIN32
  const std::uint32_t hr = static_cast<LONG>(code) <= 0
                               ? static_cast<std::uint32_t>(code)
                               : (code & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u;
  std::string msg;
  for (char c : velmora::win::system_message(code)) {
    // Escaped so the message stays one quoted string.
    if (c == '"' || c == '\\') msg.push_back('\\');
    msg.push_back(c);
  }
  return "Error { code: HRESULT(" + velmora::hresult_hex(hr) + "), message: \"" + msg + "\" }";
}

}  // namespace tabferry::win
