#pragma once
#include <filesystem>

#include "velmora/expected.hpp"

namespace tunedock::platform {

enum class KnownFolder {
  RoamingAppData,  // configuration and data (Linux: $XDG_CONFIG_HOME, else ~/.config)
  LocalAppData,    // logs (Linux: $XDG_STATE_HOME, else ~/.local/state)
};

// The user's known folder as an absolute path, or an error text when it cannot be had.
velmora::Expected<std::filesystem::path> known_folder(KnownFolder which);

}  // namespace tunedock::platform
