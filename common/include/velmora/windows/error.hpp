#pragma once
// The system's words for a failed call.

#include <windows.h>

#include <string>

#include "velmora/platform_error.hpp"

namespace velmora::win {

// The system's message for an error code, without its closing line break; empty when the
// system has none.
std::string system_message(DWORD code);

// The error of a failed call that returned `hr`: the system's message for it.
PlatformError hresult_error(HRESULT hr);
// The same for a Win32 error code (as HRESULT_FROM_WIN32).
PlatformError win32_error(DWORD code);
// The same for the calling thread's last error.
PlatformError last_error();

}  // namespace velmora::win
