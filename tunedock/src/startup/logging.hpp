#pragma once
#include <cstddef>
#include <filesystem>

#include "velmora/expected.hpp"

namespace tunedock::app {

inline constexpr std::size_t kLogFileMaxBytes = 40000;

// The log file's path in the log folder: "<product name>.log".
std::filesystem::path log_file_path(const std::filesystem::path& log_dir);

// Installs the log: standard output and the log file, threshold info. Fails when the
// folder cannot be created or the file cannot be opened or started anew.
velmora::Status install_logging(const std::filesystem::path& log_dir);

}  // namespace tunedock::app
