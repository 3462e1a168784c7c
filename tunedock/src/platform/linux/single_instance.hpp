#pragma once
// The Linux side of the single-instance guard: the lock file and the UNIX socket live in
// a folder only this user can enter.

#include <filesystem>
#include <string>

#include "velmora/expected.hpp"

namespace tunedock::platform {

// $XDG_RUNTIME_DIR/{identifier}, else {temp}/{identifier}-{uid}; created 0700 when
// missing, refused when it is not a plain folder of this user that no one else may enter.
velmora::Expected<std::filesystem::path> instance_dir(const std::string& identifier);

}  // namespace tunedock::platform
