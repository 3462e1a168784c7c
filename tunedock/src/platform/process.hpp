#pragma once
#include <string>

namespace tunedock::platform {

// The bridge program's file name, as shipped beside tunedock.
std::string bridge_program_file_name();

}  // namespace tunedock::platform
