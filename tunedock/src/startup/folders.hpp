#pragma once
#include <filesystem>

#include "velmora/expected.hpp"

namespace tunedock::app {

// The configuration folder: roaming application data / com.velmora.tunedock.
velmora::Expected<std::filesystem::path> config_dir();
// The data folder (the same folder; holds the bridge program's `sidecar` folder).
velmora::Expected<std::filesystem::path> data_dir();
// The local data folder: local application data / com.velmora.tunedock (the web views'
// storage lives here).
velmora::Expected<std::filesystem::path> local_data_dir();
// The log folder: local application data / com.velmora.tunedock / logs.
velmora::Expected<std::filesystem::path> log_dir();

}  // namespace tunedock::app
