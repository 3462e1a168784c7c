#pragma once
#include <filesystem>
#include <string>

#include "velmora/expected.hpp"

namespace tunedock::platform {

// The running executable's full path.
velmora::Expected<std::filesystem::path> current_exe();

// The bridge program's file name, as shipped beside tunedock.
std::string bridge_program_file_name();

}  // namespace tunedock::platform
