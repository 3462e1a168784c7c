#pragma once
// What the Windows facilities share: the helper layer of every program (text at the
// system's boundary, the platform error of a failed call, owned handles), and COM on the
// calling thread.

#include <windows.h>

#include <optional>
#include <string>

#include "velmora/windows/error.hpp"
#include "velmora/windows/handle.hpp"
#include "velmora/windows/text.hpp"

namespace tunedock::platform::win {

using namespace velmora::win;

// The full image path of process `pid` in the Win32 form; nothing when the process cannot
// be opened for a limited query or its path cannot be read.
std::optional<std::string> process_image_path(DWORD pid);

// Joins the calling thread to the multithreaded COM apartment once; the result is not
// examined (a thread already in an apartment simply goes on) and COM is never left.
void ensure_com();

}  // namespace tunedock::platform::win
