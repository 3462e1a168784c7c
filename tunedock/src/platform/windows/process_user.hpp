#pragma once
// Which user a process runs as: the user of its access token, as the bytes of its SID.

#include <windows.h>

#include <optional>
#include <string>

namespace tunedock::platform::win {

// The SID of the process's token user; nothing when the process or its token cannot be
// opened (another user's process usually cannot).
std::optional<std::string> process_user_sid(DWORD pid);

// The SID of this process's own user.
std::optional<std::string> own_user_sid();

// Whether process `pid` runs as this process's user; false when that cannot be told.
bool runs_as_us(DWORD pid);

}  // namespace tunedock::platform::win
