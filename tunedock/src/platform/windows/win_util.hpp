#pragma once
// What the Windows facilities share: UTF-8 <-> UTF-16 at the system's boundary, the
// platform error of a failed call, and COM on the calling thread.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "velmora/platform_error.hpp"

namespace tunedock::platform::win {

// UTF-8 to UTF-16 for the system (ill-formed bytes become U+FFFD).
std::wstring wide(std::string_view s);
// UTF-16 from the system to UTF-8; an unpaired surrogate becomes U+FFFD and makes
// `clean` (when given) false.
std::string narrow(std::wstring_view w, bool* clean = nullptr);

// The error of a failed call that returned `hr`: the system's message for it.
velmora::PlatformError hresult_error(HRESULT hr);
// The same for a Win32 error code (as HRESULT_FROM_WIN32).
velmora::PlatformError win32_error(DWORD code);
// The same for the calling thread's last error.
velmora::PlatformError last_error();

// The full image path of process `pid` in the Win32 form; nothing when the process cannot
// be opened for a limited query or its path cannot be read.
std::optional<std::string> process_image_path(DWORD pid);

// Joins the calling thread to the multithreaded COM apartment once; the result is not
// examined (a thread already in an apartment simply goes on) and COM is never left.
void ensure_com();

}  // namespace tunedock::platform::win
