#pragma once
// Which shell this run gets: TUNEDOCK_SHELL names it ("gtk" or "headless"); without it,
// the GTK shell when a display is available, else the headless one.

#include <filesystem>
#include <memory>

#include "shell/shell_host.hpp"
#include "velmora/expected.hpp"

namespace tunedock::shell {

struct ShellFolders {
  std::filesystem::path web_data;  // what the pages store
  std::filesystem::path web_cache;
};

velmora::Expected<std::unique_ptr<ShellHost>> open_shell(const ShellFolders& folders);

}  // namespace tunedock::shell
